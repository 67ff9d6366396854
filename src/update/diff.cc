#include "update/diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <dtl/dtl.hpp>

namespace update {
namespace {

constexpr std::ptrdiff_t context = 3;

// The lines of text, each with its line feed; the last may lack one.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length =
        end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// One line of the edit script: ' ', '-' or '+' and the line.
struct Edit {
  char mark;
  std::string_view line;
};

// diff -u writes a range of one line as its number alone, and an empty one
// as the number of the line before it.
std::string range(std::size_t firstLine, std::size_t count) {
  if (count == 1) return std::to_string(firstLine + 1);
  return std::to_string(count == 0 ? firstLine : firstLine + 1) + "," +
         std::to_string(count);
}

void appendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (!line.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeLabel,
                        std::string_view afterLabel) {
  if (before == after) return {};
  const std::vector<std::string_view> a = splitLines(before);
  const std::vector<std::string_view> b = splitLines(after);
  dtl::Diff<std::string_view, std::vector<std::string_view>> diff(a, b);
  // Keeps the memory of the search linear for files of many lines.
  if (a.size() + b.size() > 100000) diff.onHuge();
  diff.compose();

  // The script with each run of changes as its removals, then its additions.
  std::vector<Edit> edits;
  std::vector<Edit> added;
  for (const auto& [line, info] : diff.getSes().getSequence()) {
    if (info.type == dtl::SES_ADD) {
      added.push_back({'+', line});
      continue;
    }
    if (info.type == dtl::SES_COMMON) {
      edits.insert(edits.end(), added.begin(), added.end());
      added.clear();
    }
    edits.push_back({info.type == dtl::SES_DELETE ? '-' : ' ', line});
  }
  edits.insert(edits.end(), added.begin(), added.end());

  std::string out = "--- " + std::string(beforeLabel) + "\n+++ " +
                    std::string(afterLabel) + "\n";
  const auto n = static_cast<std::ptrdiff_t>(edits.size());
  std::size_t oldLine = 0, newLine = 0;  // lines consumed before edits[i]
  std::ptrdiff_t i = 0;
  while (i < n) {
    // The next change, and the hunk around it: changes closer than twice
    // the context share one hunk.
    std::ptrdiff_t first = i;
    while (first < n && edits[first].mark == ' ') ++first;
    if (first == n) break;
    const std::ptrdiff_t start = std::max(i, first - context);
    std::ptrdiff_t last = first;
    for (std::ptrdiff_t j = first; j < n; ++j) {
      if (edits[j].mark == ' ') continue;
      if (j - last - 1 > 2 * context) break;
      last = j;
    }
    const std::ptrdiff_t end = std::min(n, last + 1 + context);

    for (std::ptrdiff_t j = i; j < start; ++j) ++oldLine, ++newLine;
    std::size_t oldCount = 0, newCount = 0;
    for (std::ptrdiff_t j = start; j < end; ++j) {
      oldCount += edits[j].mark != '+';
      newCount += edits[j].mark != '-';
    }
    out += "@@ -" + range(oldLine, oldCount) + " +" + range(newLine, newCount) +
           " @@\n";
    for (std::ptrdiff_t j = start; j < end; ++j) {
      appendLine(out, edits[j].mark, edits[j].line);
    }
    oldLine += oldCount;
    newLine += newCount;
    i = end;
  }
  return out;
}

}  // namespace update
