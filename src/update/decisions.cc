#include "update/decisions.h"

#include <algorithm>
#include <utility>

#include "base/huge_pages.h"

namespace update {

void orderDecisions(std::vector<Decision>& decisions) {
  const auto group = [](const Decision& d) {
    if (d.kind == Decision::Kind::NotAdded) return 2;
    return d.position == Decision::npos ? 1 : 0;
  };
  struct Place {
    int group;
    std::size_t position;  // within group 0 only
    std::size_t index;
  };
  std::vector<Place> places;
  places.reserve(decisions.size());
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const int g = group(decisions[i]);
    places.push_back({g, g == 0 ? decisions[i].position : 0, i});
  }
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) {
                     if (a.group != b.group) return a.group < b.group;
                     return a.position < b.position;
                   });
  std::vector<Decision> ordered;
  ordered.reserve(decisions.size());
  base::adviseHugePages(ordered.data(), ordered.capacity() * sizeof(Decision));
  for (const Place& place : places) {
    ordered.push_back(std::move(decisions[place.index]));
  }
  decisions = std::move(ordered);
}

}  // namespace update
