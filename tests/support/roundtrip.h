#ifndef OPTS_TESTS_SUPPORT_ROUNDTRIP_H_
#define OPTS_TESTS_SUPPORT_ROUNDTRIP_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "inidoc/file.h"
#include "inidoc/reader.h"
#include "inidoc/writer.h"

// The round-trip property of the writer, shared by the property test and the
// reader's fuzz target: a document that loads, written in either layout and
// read again, gives the same sections, keys and values and the same comment
// lines, and writing that one gives the same text. A document holding a
// value no form gives PHP is refused by the writer and proves nothing.
// Header-only, because the fuzz build has no test support library.
namespace testsupport {

// What must survive of a comment that is written and read again: its lines,
// each as its first byte (the comment character) and the rest without white
// space at its ends. The writer may change the spacing and the line endings,
// and may put "; " before a "#" line (which PHP reads as a key or refuses
// where it holds certain characters), so a ";" line whose text begins with
// "#" counts as that "#" line; the exact form it gives is stated case by
// case in roundtrip_test.cc.
inline std::vector<std::pair<char, std::string>> commentLines(
    std::string_view comment) {
  std::vector<std::pair<char, std::string>> lines;
  while (!comment.empty()) {
    const std::size_t end = comment.find('\n');
    std::string_view line = comment.substr(0, end);
    comment = end == std::string_view::npos ? std::string_view()
                                            : comment.substr(end + 1);
    if (line.starts_with(';') && base::trim(line.substr(1)).starts_with('#')) {
      line = base::trim(line.substr(1));
    }
    lines.emplace_back(line.empty() ? '\0' : line.front(),
                       line.empty() ? "" : base::trim(line.substr(1)));
  }
  return lines;
}

struct KeyShape {
  std::string name, value, comment;
};
struct SectionShape {
  std::string name, comment;
  std::vector<KeyShape> keys;
};

inline std::vector<SectionShape> shapeOf(inidoc::File& file) {
  std::vector<SectionShape> shape;
  for (std::string_view name : file.sectionList()) {
    const inidoc::Section& section = file.Section(name);
    SectionShape& s = shape.emplace_back();
    s.name = section.name();
    s.comment = section.Comment();
    // A key of several values stands for one line each.
    section.forEachKey([&](const inidoc::Key& key) {
      for (const inidoc::Key* line : key.occurrences()) {
        s.keys.push_back({std::string(line->name()), std::string(line->value()),
                          std::string(line->Comment())});
      }
    });
  }
  return shape;
}

inline std::string joinedComments(const std::string& first,
                                  const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\n" + second;
}

// What the written text of a loaded document reads back as. The default
// section stands first without its header, so its comment passes to its
// first key, or, without keys, to the next section's header; with neither it
// stays, under a header written for it.
inline std::vector<SectionShape> expectedAfterWrite(inidoc::File& file) {
  std::vector<SectionShape> shape = shapeOf(file);
  if (!shape.empty() && shape[0].name == inidoc::DefaultSectionName &&
      !shape[0].comment.empty()) {
    if (!shape[0].keys.empty()) {
      shape[0].keys[0].comment =
          joinedComments(shape[0].comment, shape[0].keys[0].comment);
      shape[0].comment.clear();
    } else if (shape.size() > 1) {
      shape[1].comment = joinedComments(shape[0].comment, shape[1].comment);
      shape[0].comment.clear();
    }
  }
  return shape;
}

// The first difference between two shapes, or "" when they agree.
inline std::string differenceOf(const std::vector<SectionShape>& expected,
                                const std::vector<SectionShape>& actual) {
  if (expected.size() != actual.size()) {
    return "section count " + std::to_string(expected.size()) + " became " +
           std::to_string(actual.size());
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SectionShape& e = expected[i];
    const SectionShape& a = actual[i];
    const std::string where = "section " + base::quote(e.name);
    if (e.name != a.name) return where + " became " + base::quote(a.name);
    if (commentLines(e.comment) != commentLines(a.comment)) {
      return where + ": comment " + base::quote(e.comment) + " became " +
             base::quote(a.comment);
    }
    if (e.keys.size() != a.keys.size()) {
      return where + ": key count " + std::to_string(e.keys.size()) +
             " became " + std::to_string(a.keys.size());
    }
    for (std::size_t j = 0; j < e.keys.size(); ++j) {
      const KeyShape& ek = e.keys[j];
      const KeyShape& ak = a.keys[j];
      const std::string key = where + ", key " + base::quote(ek.name);
      if (ek.name != ak.name) return key + " became " + base::quote(ak.name);
      if (ek.value != ak.value) {
        return key + ": value " + base::quote(ek.value) + " became " +
               base::quote(ak.value);
      }
      if (commentLines(ek.comment) != commentLines(ak.comment)) {
        return key + ": comment " + base::quote(ek.comment) + " became " +
               base::quote(ak.comment);
      }
    }
  }
  return "";
}

// Checks the property for one input. Gives "" when it holds or when the
// input does not load, else what went wrong with the texts involved.
inline std::string roundTripViolation(std::string_view input) {
  auto first = inidoc::LoadSources({}, inidoc::SourceData{std::string(input)});
  if (!first) return "";
  for (const bool aligned : {false, true}) {
    const inidoc::Layout written{.isAligned = aligned};
    const std::string layout = aligned ? "aligned: " : "compact: ";
    auto text = inidoc::writeToBuffer(**first, "", written);
    // A value that PHP can be given only in a form this reader reads
    // otherwise is refused on purpose.
    if (!text &&
        text.error().message.ends_with(": no quoting gives PHP this value")) {
      return "";
    }
    if (!text) return layout + "write failed: " + text.error().message;
    const std::string shown =
        "\ninput " + base::quote(input) + "\nwritten " + base::quote(*text);
    auto second = inidoc::LoadSources({}, inidoc::SourceData{*text});
    if (!second) {
      return layout + "written text does not load: " + second.error().message +
             shown;
    }
    const std::string difference =
        differenceOf(expectedAfterWrite(**first), shapeOf(**second));
    if (!difference.empty()) return layout + difference + shown;
    // The same text again: what the first write made of every comment is
    // already its final form.
    auto again = inidoc::writeToBuffer(**second, "", written);
    if (!again || *again != *text) {
      return layout + "second write differs: " +
             (again ? base::quote(*again) : again.error().message) + shown;
    }
  }
  return "";
}

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_ROUNDTRIP_H_
