#ifndef OPTS_INIDOC_KEY_LOOKUPS_H_
#define OPTS_INIDOC_KEY_LOOKUPS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "inidoc/file.h"

namespace inidoc {

// The keys that section.GetKey gives for the names of a list of keys, handed
// out in the list's order, one per next(): null where GetKey fails. The
// names are looked up a batch at a time, under one shared hold of the lock
// per batch, without error texts, and a few names ahead, so that the waits
// for memory of many lookups overlap: for many names, far faster than
// GetKey. No lock is held between calls, so the caller may change the
// document meanwhile; a batch reflects the document when it was looked up.
// named must outlive this object.
class KeyLookups {
 public:
  KeyLookups(inidoc::Section& searched, const std::vector<Key*>& names)
      : section(searched), named(names) {}

  // The key for the next entry of named; at most named.size() calls.
  Key* next() {
    if (cursor == batchEnd) lookUpBatch();
    return found[cursor++ - batchBegin];
  }

 private:
  static constexpr std::size_t batchSize = 256;
  void lookUpBatch();

  inidoc::Section& section;
  const std::vector<Key*>& named;
  std::size_t batchBegin = 0, batchEnd = 0, cursor = 0;
  Key* found[batchSize];
};

// KeyLookups for long lists, in several sections at once: the names are
// looked up a window at a time, each window split among threads that look
// up under shared holds of the lock together, so that the waits for memory
// of many lookups overlap across cores. For the rules of a million-key
// update (four million lookups) that took 330-400 ms down to about 100 ms
// on a 15-core machine. Short lists stay on the caller's thread. Between
// windows, as between KeyLookups' batches, the caller may change the
// documents; a window reflects them when it was looked up.
class ParallelKeyLookups {
 public:
  // What a caller decides about one entry from its name's key and the keys
  // found for it (one per section): judged on the looking-up threads, so
  // it may only read the documents.
  using Judge =
      std::function<std::uint8_t(const Key& named, Key* const* found)>;

  // With judge, verdict() gives its answer for each entry: the rules'
  // comparisons of a long list then run on the same threads, and the
  // caller only visits the keys it must change.
  ParallelKeyLookups(std::vector<Section*> searched,
                     const std::vector<Key*>& names, Judge judge = nullptr);

  // Moves on to the next entry of named; at most named.size() calls, each
  // before the lookups of that entry.
  void advance() {
    if (++cursor == windowEnd) lookUpWindow();
  }
  // The key that sections[s] gives for the current entry, or null.
  Key* in(std::size_t s) const {
    return found[(cursor - windowBegin) * sections.size() + s];
  }
  std::uint8_t verdict() const { return verdicts[cursor - windowBegin]; }

 private:
  static constexpr std::size_t windowSize = 256 * 1024;
  void lookUpWindow();

  std::vector<Section*> sections;
  const std::vector<Key*>& named;
  std::size_t threads = 1;
  // cursor starts one before the first entry: advance() looks it up.
  std::size_t windowBegin = 0, windowEnd = 0, cursor = std::size_t(-1);
  const Judge judge;
  // Entry by entry, the keys found in each section.
  std::vector<Key*> found;
  std::vector<std::uint8_t> verdicts;
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_KEY_LOOKUPS_H_
