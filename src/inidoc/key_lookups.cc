/*
 * Looks up the names of a list of keys in sections, in batches on the caller's thread or in
 * windows split among several. Both ways go through lookUpInto, which fills only the null entries
 * of its results and hands them on to the parent section while some are missing, so the nearest
 * section wins. Results must therefore be nulled before each new lookup.
 */
#include "inidoc/key_lookups.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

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
    // Finishes the lookups still pending, while the lock is held and before isAnyMissing is read.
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

namespace {

// Below this many names a thread, starting it costs more than it saves.
constexpr std::size_t namesPerThread = 16 * 1024;
constexpr std::size_t mostThreads = 8;

}  // namespace

ParallelKeyLookups::ParallelKeyLookups(std::vector<Section*> searched,
                                       const std::vector<Key*>& names,
                                       Judge judging)
    : sections(std::move(searched)), named(names), judge(std::move(judging)) {
  // Rounds down: 40,000 names make 2 shares, but 32,767 make 1 and stay on the caller's thread.
  const std::size_t shares =
      std::min(names.size(), windowSize) / namesPerThread;
  // Asking for the cores reads a file; a short list need not.
  if (shares < 2) return;
  const std::size_t cores =
      std::max<std::size_t>(1, std::thread::hardware_concurrency());
  threads = std::min({shares, cores, mostThreads});
}

void ParallelKeyLookups::lookUpWindow() {
  windowBegin = windowEnd;
  windowEnd = std::min(named.size(), windowBegin + windowSize);
  const std::size_t count = windowEnd - windowBegin;
  const std::size_t width = sections.size();
  found.assign(count * width, nullptr);
  verdicts.assign(judge ? count : 0, 0);
  // Rounded up to cover the whole window: 10 entries on 4 threads split 3, 3, 3, 1. With 5 entries
  // the share is 2, and the fourth part, beginning at 6, has nothing to do.
  const std::size_t share = (count + threads - 1) / threads;
  const auto lookUpShare = [&](std::size_t part) {
    const std::size_t begin = part * share;
    if (begin >= count) return;
    const std::size_t n = std::min(share, count - begin);
    const auto names = std::span(named).subspan(windowBegin + begin, n);
    // One section's results in a row, as lookUpInto fills them; found interleaves the sections.
    // Parts write disjoint rows, so found needs no lock.
    std::vector<Key*> keys(n);
    for (std::size_t s = 0; s < width; ++s) {
      std::fill(keys.begin(), keys.end(), nullptr);
      sections[s]->lookUpInto(names, keys);
      for (std::size_t i = 0; i < n; ++i) {
        found[(begin + i) * width + s] = keys[i];
      }
    }
    if (!judge) return;
    for (std::size_t i = 0; i < n; ++i) {
      verdicts[begin + i] = judge(*names[i], &found[(begin + i) * width]);
    }
  };
  // Destroyed first on return, which joins the threads while the locals they refer to still exist.
  std::vector<std::jthread> helpers;
  for (std::size_t part = 1; part < threads; ++part) {
    try {
      helpers.emplace_back(lookUpShare, part);
    } catch (const std::system_error&) {
      lookUpShare(part);  // no thread to be had: this one looks up
    }
  }
  lookUpShare(0);
}

}  // namespace inidoc
