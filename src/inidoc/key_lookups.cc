#include "inidoc/key_lookups.h"

#include <algorithm>

#include "inidoc/look_ahead.h"

namespace inidoc {

void Section::lookUpInto(std::span<inidoc::Key* const> named,
                         std::span<inidoc::Key*> found) {
  struct Pending {
    std::size_t i;
    std::uint64_t hash;
  };
  bool isAnyMissing = false;
  {
    SharedHold hold(*f);
    const auto lookUp = [&](const Pending& p) {
      found[p.i] = index.find(named[p.i]->name(), p.hash);
      isAnyMissing = isAnyMissing || found[p.i] == nullptr;
    };
    LookAhead<Pending, 8> ahead;
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (found[i] != nullptr) continue;
      const std::uint64_t hash = KeyIndex::hash(named[i]->name());
      index.prefetch(hash);
      ahead.push({i, hash}, lookUp);
    }
    ahead.drain(lookUp);
  }
  if (!isAnyMissing) return;
  if (inidoc::Section* parent = parentSection()) {
    parent->lookUpInto(named, found);
  }
}

void KeyLookups::lookUpBatch() {
  batchBegin = batchEnd;
  batchEnd = std::min(named.size(), batchBegin + batchSize);
  const std::size_t count = batchEnd - batchBegin;
  std::fill_n(found, count, nullptr);
  section.lookUpInto(std::span(named).subspan(batchBegin, count),
                     std::span(found, count));
}

}  // namespace inidoc
