#include "update/decisions.h"

#include <algorithm>

namespace update {

void orderDecisions(std::vector<Decision>& decisions) {
  const auto group = [](const Decision& d) {
    if (d.kind == Decision::Kind::NotAdded) return 2;
    return d.position == Decision::npos ? 1 : 0;
  };
  std::stable_sort(decisions.begin(), decisions.end(),
                   [&](const Decision& a, const Decision& b) {
                     const int ga = group(a), gb = group(b);
                     if (ga != gb) return ga < gb;
                     return ga == 0 && a.position < b.position;
                   });
}

}  // namespace update
