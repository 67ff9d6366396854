#include "inidoc/writer.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/huge_pages.h"
#include "base/text.h"
#include "inidoc/php_reading.h"

namespace inidoc {

std::string LineEnding = "\n";
bool AlignedOutput = true;
bool SpacedDelimiter = false;
std::string DelimiterPadLeft, DelimiterPadRight;
bool BlankLineBetweenSections = true;
bool WriteDefaultHeader = false;

// The reader numbers "-" keys 1, 2, ... after each header (and at the start
// of the input), so "-" is written only where it gives the stored name back;
// any other "#N" is written as a quoted name.
Result<NameForm> chooseKeyNameForm(const Key& key, unsigned& counter,
                                   const ByteClasses& classes) {
  if (key.isAutoIncrement && isNumberedName(key.name(), counter)) {
    ++counter;
    return NameForm::Dash;
  }
  auto form = chooseNameForm(key.name(), classes);
  if (!form) {
    return base::plainError("cannot write key " + base::quote(key.name()) +
                            " in section " + base::quote(key.section().name()) +
                            ": " + form.error().message);
  }
  return form;
}

namespace {

// "KEY: REASON", with the path and line where the value was read.
Error refusedValue(const Key& line, std::string_view reason) {
  Error error =
      base::plainError(std::string(line.name()) + ": " + std::string(reason));
  const Key::ReadAt at = line.whereRead();
  error.path = at.path;
  error.line = at.line;
  return error;
}

}  // namespace

Result<ValueForm> chooseKeyValueForm(const Key& line,
                                     const ByteClasses& classes) {
  auto chosen = chooseValueForm(line.value(), line.valueQuote, classes);
  if (!chosen) return refusedValue(line, chosen.error().message);
  return chosen;
}

namespace {

class Composer {
 public:
  Composer(const File& file, std::string_view keyIndent, Layout chosen)
      : layout(std::move(chosen)),
        options(file.options()),
        classes(classesFor(options.KeyValueDelimiters)),
        indent(keyIndent),
        delimiter(layout.isAligned || layout.isSpacedDelimiter
                      ? " " + options.KeyValueDelimiterOnWrite + " "
                      : layout.delimiterPadLeft +
                            options.KeyValueDelimiterOnWrite +
                            layout.delimiterPadRight) {}

  // sections[i] is the section at position i of the section order.
  Result<std::string> compose(const std::vector<const Section*>& sections);

 private:
  struct SectionPlan {
    bool isHeaderWritten = false;
    std::size_t width = 0;
  };

  Status planSection(const Section& section, std::size_t position,
                     std::size_t count, SectionPlan& plan);
  Result<NameForm> nameFormOf(const Key& key, unsigned& counter);
  Status writeSection(const Section& section, std::size_t position,
                      std::size_t count, const SectionPlan& plan);
  Status writeKey(const Key& key, NameForm form, bool isIndented,
                  std::size_t width);
  // The line of one value of a key (the key or one of its shadows). Gives
  // false for a boolean key, whose name stands alone.
  Result<bool> writeKeyLine(const Key& line, NameForm form, std::size_t width);
  void writeComment(std::string_view comment, bool isKeyForm);

  const Layout layout;
  const LoadOptions& options;
  const ByteClasses classes;
  const std::string_view indent;
  const std::string delimiter;

  // The aligned layout chooses the name forms of all keys of a section
  // before it writes any, for the width; they are kept here in key order.
  std::vector<NameForm> nameForms;
  std::size_t nextForm = 0;
  std::size_t sizeEstimate = 0;
  std::string out;
};

Result<std::string> Composer::compose(
    const std::vector<const Section*>& sections) {
  if (layout.isAligned) {
    std::size_t keyTotal = 0;
    for (const Section* section : sections) keyTotal += section->keyCount();
    nameForms.reserve(keyTotal);
  }
  std::vector<SectionPlan> plans(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (auto error = planSection(*sections[i], i, sections.size(), plans[i])) {
      return *error;
    }
  }
  // Pages of the reservation that stay unused are never touched, so a
  // generous estimate costs little; a short one grows the text
  // geometrically.
  out.reserve(sizeEstimate + sizeEstimate / 8);
  base::adviseHugePages(out.data(), out.capacity());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (auto error = writeSection(*sections[i], i, sections.size(), plans[i])) {
      return *error;
    }
  }
  return std::move(out);
}

Status Composer::planSection(const Section& section, std::size_t position,
                             std::size_t count, SectionPlan& plan) {
  const std::string_view name = section.name();
  if (name.find('\n') != std::string_view::npos) {
    return base::plainError("cannot write section " + base::quote(name) +
                            ": its name holds a line feed");
  }
  plan.isHeaderWritten = position > 0 || layout.isDefaultHeaderWritten ||
                         base::toUpper(name) != DefaultSectionName;
  // The header of a default section standing first is left out, so its
  // comment passes to whatever follows on the next read. With nothing after
  // it the comment would be lost; the header keeps it.
  if (!plan.isHeaderWritten && section.keyCount() == 0 &&
      !section.Comment().empty() && position + 1 == count) {
    plan.isHeaderWritten = true;
  }
  sizeEstimate += name.size() + section.Comment().size() + 16;
  if (!layout.isAligned) {
    // The compact layout writes each key as it comes: one walk, with a
    // rough size.
    sizeEstimate += section.keyCount() * 48;
    return std::nullopt;
  }

  unsigned counter = 1;
  const std::size_t perKey = delimiter.size() + layout.lineEnding.size() + 4 +
                             (indent.empty() ? 0 : 2 * indent.size());
  Status failed;
  section.forEachKeyLookedUp([&](const Key& key) {
    if (failed) return;
    auto form = nameFormOf(key, counter);
    if (!form) {
      failed = form.error();
      return;
    }
    nameForms.push_back(*form);
    // A "-" counts with its stored name, so the delimiter column does not
    // move when the numbers reach another digit.
    const std::size_t length = *form == NameForm::Dash
                                   ? key.name().size()
                                   : writtenLength(key.name(), *form);
    plan.width = std::max(plan.width, length);
    sizeEstimate += key.value().size() + key.Comment().size() + perKey;
  });
  if (failed) return failed;
  sizeEstimate += plan.width * section.keyCount();
  return std::nullopt;
}

// counter is the number the reader would give the next "-" key of the
// section.
Result<NameForm> Composer::nameFormOf(const Key& key, unsigned& counter) {
  return chooseKeyNameForm(key, counter, classes);
}

Status Composer::writeSection(const Section& section, std::size_t position,
                              std::size_t count, const SectionPlan& plan) {
  if (!section.Comment().empty()) writeComment(section.Comment(), false);
  if (plan.isHeaderWritten) {
    out += '[';
    out += section.name();
    out += ']';
    out += layout.lineEnding;
  } else if (section.keyCount() == 0) {
    return std::nullopt;
  }
  if (section.isRawSection()) {
    out += section.rawBody();
  } else {
    const bool isIndented =
        !indent.empty() && section.name() != DefaultSectionName;
    unsigned counter = 1;
    Status failed;
    section.forEachKeyLookedUp([&](const Key& key) {
      if (failed) return;
      if (layout.isAligned) {
        failed = writeKey(key, nameForms[nextForm++], isIndented, plan.width);
        return;
      }
      auto form = nameFormOf(key, counter);
      failed = form ? writeKey(key, *form, isIndented, 0) : form.error();
    });
    if (failed) return failed;
  }
  if (layout.isBlankLineBetweenSections && position + 1 != count) {
    out += layout.lineEnding;
  }
  return std::nullopt;
}

// One key line per value, each after its own comment lines; the indent goes
// before the first only.
Status Composer::writeKey(const Key& key, NameForm form, bool isIndented,
                          std::size_t width) {
  const auto writeLine = [&](const Key& line, bool isFirst) -> Result<bool> {
    if (!line.Comment().empty()) {
      if (isIndented && isFirst) out += indent;
      writeComment(line.Comment(), true);
    }
    if (isIndented && isFirst) out += indent;
    return writeKeyLine(line, form, width);
  };
  bool isFirst = true;
  for (const Key* shadow : key.shadows()) {
    auto written = writeLine(*shadow, isFirst);
    if (!written) return written.error();
    isFirst = false;
  }
  auto written = writeLine(key, isFirst);
  if (!written) return written.error();
  if (!*written) return std::nullopt;  // a boolean key: the name alone
  for (const std::string& nested : key.nestedValues()) {
    out += indent;
    out += "  ";
    out += nested;
    out += layout.lineEnding;
  }
  return std::nullopt;
}

Result<bool> Composer::writeKeyLine(const Key& line, NameForm form,
                                    std::size_t width) {
  if (form == NameForm::PlainAfterSpace && out.empty()) out += ' ';
  appendName(out, line.name(), form);
  if (line.isBooleanType) {
    out += layout.lineEnding;
    return false;
  }
  const std::size_t length = writtenLength(line.name(), form);
  if (width > length) out.append(width - length, ' ');

  // Not through chooseKeyValueForm: passing its result on costs every key
  // line a few percent of its time.
  const std::string_view value = line.value();
  auto chosen = chooseValueForm(value, line.valueQuote, classes);
  if (!chosen) return refusedValue(line, chosen.error().message);
  out += delimiter;
  appendValue(out, value, *chosen);
  out += layout.lineEnding;
  return true;
}

// Each line of the comment becomes "#" or ";", one space and the rest of the
// line trimmed; a line without a comment character gets "; " in front.
void Composer::writeComment(std::string_view comment, bool isKeyForm) {
  const std::string_view ending = layout.lineEnding;
  while (!comment.empty()) {
    std::size_t end =
        ending.empty() ? std::string_view::npos : comment.find(ending);
    std::string_view piece = comment.substr(0, end);
    comment = end == std::string_view::npos
                  ? std::string_view()
                  : comment.substr(end + ending.size());
    // An empty line carries nothing; the reader never makes one.
    if (piece.empty()) continue;
    if (piece.front() == '#' || piece.front() == ';') {
      // A "#" line PHP would read as a key, or refuse, is made a ";" line,
      // which both readers pass over: an inline comment moved to a line of
      // its own must not break the file for PHP.
      if (!isIgnoredByPhp(piece)) out += "; ";
      out += piece.front();
      out += ' ';
      out += base::trim(piece.substr(1));
    } else {
      out += "; ";
      out += isKeyForm ? base::trim(piece) : piece;
    }
    out += layout.lineEnding;
  }
}

}  // namespace

Layout Layout::FromSwitches() {
  return Layout{.lineEnding = LineEnding,
                .isAligned = AlignedOutput,
                .isSpacedDelimiter = SpacedDelimiter,
                .delimiterPadLeft = DelimiterPadLeft,
                .delimiterPadRight = DelimiterPadRight,
                .isBlankLineBetweenSections = BlankLineBetweenSections,
                .isDefaultHeaderWritten = WriteDefaultHeader};
}

Result<std::string> writeToBuffer(const File& file, std::string_view indent) {
  return writeToBuffer(file, indent, Layout::FromSwitches());
}

Result<std::string> writeToBuffer(const File& file, std::string_view indent,
                                  const Layout& layout) {
  Composer composer(file, indent, layout);
  // No lock is held over the walk: each section and each key is looked up
  // under the shared lock for that moment only. No other thread may change
  // the document during a save.
  std::vector<const Section*> ordered;
  ordered.reserve(file.sectionList().size());
  for (std::string_view name : file.sectionList()) {
    auto found = file.SectionsByName(name);
    if (found) ordered.push_back(found->front());
  }
  return composer.compose(ordered);
}

}  // namespace inidoc
