/*
 * Gathers targets and errors in two separate lists while the benchmarks run and prints both at the
 * end with totals. A missed target shows in the list and the counts, but print() gives false for
 * errors alone. The free functions make the short strings, headings and key labels that the
 * benchmark groups put in their tables and messages.
 */
#include "report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace bench {

void Report::judge(std::string what, bool pass, std::string figure) {
  targets.push_back({std::move(what), std::move(figure),
                     pass ? Verdict::Pass : Verdict::Miss});
}

void Report::skip(std::string what, std::string why) {
  targets.push_back({std::move(what), std::move(why), Verdict::Skip});
}

void Report::figure(std::string what, std::string value) {
  targets.push_back({std::move(what), std::move(value), Verdict::Figure});
}

void Report::error(std::string text) {
  // Flushed at once, so the message is out even if the run ends early. Printing comes before the
  // move, which leaves text unusable.
  std::printf("  ERROR: %s\n", text.c_str());
  std::fflush(stdout);
  errors.push_back(std::move(text));
}

bool Report::print() const {
  printHeading("Targets");
  const auto count = [&](Verdict v) {
    return std::count_if(targets.begin(), targets.end(),
                         [v](const Target& t) { return t.verdict == v; });
  };
  for (const Target& t : targets) {
    const char* mark = t.verdict == Verdict::Pass   ? "PASS"
                       : t.verdict == Verdict::Miss ? "MISS"
                       : t.verdict == Verdict::Skip ? "SKIP"
                                                    : "INFO";
    std::printf("  %s  %-66s %s\n", mark, t.what.c_str(), t.figure.c_str());
  }
  // Figure entries are listed as INFO but enter none of these counts.
  std::printf("\n  %ld targets passed, %ld missed, %ld skipped; %zu errors\n",
              static_cast<long>(count(Verdict::Pass)),
              static_cast<long>(count(Verdict::Miss)),
              static_cast<long>(count(Verdict::Skip)), errors.size());
  for (const std::string& e : errors) std::printf("  ERROR: %s\n", e.c_str());
  return errors.empty();
}

std::string format(const char* fmt, ...) {
  // A longer result is cut to 511 characters and stays null-terminated, so long messages lose
  // their end.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

void printHeading(const char* title) {
  std::printf("\n== %s\n", title);
  std::fflush(stdout);
}

std::string keysLabel(std::size_t keys) {
  // Only exact multiples are shortened, so different counts keep different labels, which file
  // names rely on: 1500000 gives "1500k" and 1500 stays "1500".
  if (keys >= 1000000 && keys % 1000000 == 0)
    return std::to_string(keys / 1000000) + "M";
  if (keys >= 1000 && keys % 1000 == 0)
    return std::to_string(keys / 1000) + "k";
  return std::to_string(keys);
}

}  // namespace bench
