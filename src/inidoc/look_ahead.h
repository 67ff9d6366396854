#ifndef OPTS_INIDOC_LOOK_AHEAD_H_
#define OPTS_INIDOC_LOOK_AHEAD_H_

#include <cstddef>

namespace inidoc {

// Holds the last N items of a stream of work, so that each is handled only
// after N later ones have been seen. A caller who starts loading what an
// item needs when it pushes the item (a prefetch) finds it arrived when the
// item comes out, and the waits for memory of N items overlap. Items come out
// in the order they went in.
template <class T, std::size_t N>
class LookAhead {
 public:
  // Adds item; when N items wait already, first hands the oldest to take.
  template <class Take>
  void push(const T& item, Take take) {
    if (count == N) {
      take(items[first]);
      items[first] = item;
      first = (first + 1) % N;
      return;
    }
    items[(first + count++) % N] = item;
  }

  // Hands every waiting item to take, oldest first.
  template <class Take>
  void drain(Take take) {
    for (; count > 0; --count) {
      take(items[first]);
      first = (first + 1) % N;
    }
  }

 private:
  T items[N];
  std::size_t first = 0, count = 0;
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_LOOK_AHEAD_H_
