#ifndef OPTS_INIDOC_KEY_LOOKUPS_H_
#define OPTS_INIDOC_KEY_LOOKUPS_H_

#include <cstddef>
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

}  // namespace inidoc

#endif  // OPTS_INIDOC_KEY_LOOKUPS_H_
