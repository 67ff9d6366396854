#ifndef OPTS_UPDATE_DECISIONS_H_
#define OPTS_UPDATE_DECISIONS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace update {

// What the update rules did, or chose not to do, with one key. Values are
// lists: one entry per line of a repeated directive, none for a key that a
// file lacks.
struct Decision {
  enum class Kind {
    Set,      // an untouched key took its new default: before -> after
    Kept,     // the administrator's value stayed, though the default moved
              // from oldDefault to newDefault
    Added,    // a key only the new defaults have was appended: after
    Removed,  // an untouched key the new defaults lack was removed: before
    NotAdded  // a key new in a section other than the default one
  };
  Kind kind;
  std::string key;
  std::string section;  // NotAdded: the section it is new in
  std::vector<std::string> before, after;
  std::vector<std::string> oldDefault, newDefault;  // Kept
  // How many lines the key had in the live file before the update: the
  // count of before, also where the values were not recorded.
  std::size_t lines = 0;
  // Where the key stood in the live default section before the update;
  // npos for a key it did not have.
  std::size_t position = npos;

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// Puts decisions in the order an operator reads them: the live file's keys
// in its order (a removed key at the place it had), then the added keys in
// the new defaults' order, then the keys not added. The order among keys of
// one group is otherwise kept. The decisions are sorted as small records
// and then put in place: a sort that moves them as it goes took 140 ms
// over a million keys.
void orderDecisions(std::vector<Decision>& decisions);

}  // namespace update

#endif  // OPTS_UPDATE_DECISIONS_H_
