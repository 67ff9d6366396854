#include "inidoc/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace inidoc {

std::string LineEnding = "\n";
bool AlignedOutput = true;
bool SpacedDelimiter = false;
std::string DelimiterPadLeft, DelimiterPadRight;
bool BlankLineBetweenSections = true;
bool WriteDefaultHeader = false;

namespace {

constexpr std::string_view tripleQuote = "\"\"\"";

// How a key name is written. Every form is one the reader takes back as the
// same name.
enum class NameForm : std::uint8_t {
  Dash,             // "-": an auto-increment key the reader numbers the same
  Plain,            // the name unchanged
  PlainAfterSpace,  // unchanged, with a space first when it opens the text
  Backquoted,       // `name`
  DoubleQuoted,     // "name"
  Tripled,          // """name"""
  TripledPadded,    // """name """: its last quote would join the closing ones
};

enum class ValueForm : std::uint8_t {
  Plain,
  Backquoted,
  DoubleQuoted,
  SingleQuoted,
  Tripled,
};

// Byte classes that decide the quoting, gathered in one pass over a text.
enum : std::uint8_t {
  DoubleQuoteByte = 1,
  BackquoteByte = 2,
  CommentByte = 4,  // "#" or ";"
  LineFeedByte = 8,
  DelimiterByte = 16,  // one of the document's key-value delimiters
  SingleQuoteByte = 32,
  PhpEscapeByte = 64,  // "\\" or "$": PHP interprets them in double quotes
};

using ByteClasses = std::array<std::uint8_t, 256>;

ByteClasses classesFor(const LoadOptions& options) {
  ByteClasses classes{};
  classes['"'] |= DoubleQuoteByte;
  classes['`'] |= BackquoteByte;
  classes['#'] |= CommentByte;
  classes[';'] |= CommentByte;
  classes['\n'] |= LineFeedByte;
  classes['\''] |= SingleQuoteByte;
  classes['\\'] |= PhpEscapeByte;
  classes['$'] |= PhpEscapeByte;
  for (unsigned char c : options.KeyValueDelimiters)
    classes[c] |= DelimiterByte;
  return classes;
}

constexpr std::uint8_t everyClass = DoubleQuoteByte | BackquoteByte |
                                    CommentByte | LineFeedByte | DelimiterByte |
                                    SingleQuoteByte | PhpEscapeByte;

std::uint8_t classesIn(const ByteClasses& classes, std::string_view text) {
  std::uint8_t found = 0;
  // The early exit also keeps compilers from turning this into a slow
  // emulated gather.
  for (unsigned char c : text) {
    found |= classes[c];
    if (found == everyClass) break;
  }
  return found;
}

// True when a line of text other than its last holds needle. A quoted value
// closes at the last quote of a line, so only these lines can cut it short.
bool earlierLineHolds(std::string_view text, std::string_view needle) {
  const std::size_t lastBreak = text.rfind('\n');
  if (lastBreak == std::string_view::npos) return false;
  return text.substr(0, lastBreak).find(needle) != std::string_view::npos;
}

// A byte-order mark that the reader skips at the start of the input.
bool beginsWithByteOrderMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFE\xFF") ||
         text.starts_with("\xFF\xFE");
}

bool hasSpaceAtEnds(std::string_view text) {
  return base::beginsWithSpace(text) || base::endsWithSpace(text);
}

// At least two bytes, begins and ends with quote, and holds it nowhere else.
bool surroundedBy(std::string_view text, char quote) {
  return text.size() >= 2 && text.front() == quote && text.back() == quote &&
         text.substr(1, text.size() - 2).find(quote) == std::string_view::npos;
}

bool isNumberedName(std::string_view name, unsigned counter) {
  char digits[16] = {'#'};
  const auto end =
      std::to_chars(digits + 1, digits + sizeof digits, counter).ptr;
  return name ==
         std::string_view(digits, static_cast<std::size_t>(end - digits));
}

std::size_t writtenLength(std::string_view name, NameForm form) {
  switch (form) {
    case NameForm::Dash:
      return 1;
    case NameForm::Plain:
    case NameForm::PlainAfterSpace:
      return name.size();
    case NameForm::Backquoted:
    case NameForm::DoubleQuoted:
      return name.size() + 2;
    case NameForm::Tripled:
      return name.size() + 6;
    case NameForm::TripledPadded:
      return name.size() + 7;
  }
  return name.size();
}

// The process-wide switches as one value, read once per save, so that a
// save never mixes two settings.
struct Layout {
  std::string lineEnding = LineEnding;
  bool isAligned = AlignedOutput;
  bool isSpacedDelimiter = SpacedDelimiter;
  std::string padLeft = DelimiterPadLeft, padRight = DelimiterPadRight;
  bool isBlankLineBetweenSections = BlankLineBetweenSections;
  bool isDefaultHeaderWritten = WriteDefaultHeader;
};

void appendQuoted(std::string& out, std::string_view quote,
                  std::string_view text, std::string_view closing) {
  out += quote;
  out += text;
  out += closing;
}

Error keyError(const Key& key, std::string_view reason) {
  return base::plainError("cannot write key " + base::quote(key.name()) +
                          " in section " + base::quote(key.section().name()) +
                          ": " + std::string(reason));
}

// The form of a key name that is not written as "-". The preferred form is
// backquotes for a name holding a double quote or a delimiter, three double
// quotes for one holding a backquote, else the name unchanged; when that form
// would read back as something else, the first of backquotes, double quotes,
// three double quotes and unchanged that reads back.
Result<NameForm> chooseNameForm(const Key& key, const ByteClasses& classes) {
  const std::string_view name = key.name();
  if (name.empty()) return keyError(key, "its name is empty");
  if (name == "-") {
    return keyError(key, "only an auto-increment key is written as \"-\"");
  }
  if (hasSpaceAtEnds(name)) {
    return keyError(key, "its name begins or ends with white space");
  }
  const std::uint8_t found = classesIn(classes, name);
  if (found & LineFeedByte) return keyError(key, "its name holds a line feed");

  const bool backquotesFit = !(found & BackquoteByte);
  const bool doubleQuotesFit = !(found & DoubleQuoteByte);
  // A quoted name ends at the first closing quote; a trailing double quote of
  // the name is kept apart from it by a space, which the reader trims.
  const bool triplesFit =
      doubleQuotesFit || name.find(tripleQuote) == std::string_view::npos;
  const char first = name.front();
  const bool plainStartFits = first != '"' && first != '`' && first != '#' &&
                              first != ';' && first != '[' &&
                              !(found & DelimiterByte);
  const bool byteOrderMark = beginsWithByteOrderMark(name);
  const bool plainFits = plainStartFits && !byteOrderMark;
  const NameForm tripled =
      name.back() == '"' ? NameForm::TripledPadded : NameForm::Tripled;

  if (found & (DoubleQuoteByte | DelimiterByte)) {
    if (backquotesFit) return NameForm::Backquoted;
  } else if (found & BackquoteByte) {
    if (triplesFit) return tripled;
  } else if (plainFits) {
    return NameForm::Plain;
  }
  if (backquotesFit) return NameForm::Backquoted;
  if (doubleQuotesFit) return NameForm::DoubleQuoted;
  if (triplesFit) return tripled;
  if (plainFits) return NameForm::Plain;
  // The reader skips a byte-order mark only at the very start of the input,
  // where a leading space shields it.
  if (plainStartFits) return NameForm::PlainAfterSpace;
  return keyError(key, "no quoting of its name reads back");
}

// The form of a value. Every form reads back as the same bytes; a value
// read from quotes is quoted again, so that PHP, which takes a quoted Off
// for the text Off and a bare one for the empty value, reads what it read
// before:
//   "v" for a value read from quotes that holds no ", "#", ";", line feed or
//       backquote and does not end with a backslash; from ' quotes, also no
//       "\\" or "$", which PHP interprets between double quotes;
//   """v""" for a value holding "#" or ";" but no ", "\\", "$", line feed or
//       backquote, however it was read (PHP joins "" "v" "" into v);
//   'v' for a value read from ' quotes that holds no ' or line feed;
//   "v" for a value read from " quotes that holds no ", line feed or
//       backquote (PHP reads it as it read it before);
// otherwise the dialect's own choice: three double quotes for a value
// holding a line feed or a backquote, backquotes for one holding "#" or ";",
// double quotes for one with white space at its ends, else the value
// unchanged; when that form would read back as something else, backquotes,
// else three double quotes.
Result<ValueForm> chooseValueForm(const Key& key, std::string_view value,
                                  const ByteClasses& classes) {
  const std::uint8_t found = classesIn(classes, value);
  const bool multiLine = found & LineFeedByte;
  const bool triplesFit = !multiLine || !earlierLineHolds(value, tripleQuote);
  const bool backquotesFit = !multiLine || !earlierLineHolds(value, "`");
  const bool spaceAtEnds = hasSpaceAtEnds(value);
  const ValueQuote quote = key.valueQuote;

  if (quote != ValueQuote::None &&
      !(found &
        (DoubleQuoteByte | CommentByte | LineFeedByte | BackquoteByte)) &&
      !value.ends_with('\\') &&
      (quote == ValueQuote::Double || !(found & PhpEscapeByte))) {
    return ValueForm::DoubleQuoted;
  }
  if ((found & CommentByte) && !(found & (DoubleQuoteByte | PhpEscapeByte |
                                          LineFeedByte | BackquoteByte))) {
    return ValueForm::Tripled;
  }
  if (quote == ValueQuote::Single &&
      !(found & (SingleQuoteByte | LineFeedByte))) {
    return ValueForm::SingleQuoted;
  }
  if (quote == ValueQuote::Double &&
      !(found & (DoubleQuoteByte | LineFeedByte | BackquoteByte))) {
    return ValueForm::DoubleQuoted;
  }

  if (found & (LineFeedByte | BackquoteByte)) {
    if (triplesFit) return ValueForm::Tripled;
  } else if (found & CommentByte) {
    return ValueForm::Backquoted;
  } else if (spaceAtEnds) {
    if (!(found & DoubleQuoteByte)) return ValueForm::DoubleQuoted;
  } else if (!value.starts_with(tripleQuote) && !value.ends_with('\\') &&
             !surroundedBy(value, '\'') && !surroundedBy(value, '"')) {
    return ValueForm::Plain;
  }
  if (backquotesFit) return ValueForm::Backquoted;
  if (triplesFit) return ValueForm::Tripled;
  return keyError(key,
                  "its value holds both \"\"\" and a backquote on lines "
                  "before its last");
}

class Composer {
 public:
  Composer(const File& file, std::string_view keyIndent)
      : options(file.options()),
        classes(classesFor(options)),
        indent(keyIndent),
        delimiter(layout.isAligned || layout.isSpacedDelimiter
                      ? " " + options.KeyValueDelimiterOnWrite + " "
                      : layout.padLeft + options.KeyValueDelimiterOnWrite +
                            layout.padRight) {}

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
  // Gives false for a boolean key, whose name stands alone.
  Result<bool> writeKeyLine(const Key& key, NameForm form, std::size_t width,
                            std::string_view value);
  void writeName(std::string_view name, NameForm form);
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

// The reader numbers "-" keys 1, 2, ... after each header (and at the start
// of the input), so "-" is written only where it gives the stored name back;
// any other "#N" is written as a quoted name. counter is the number the
// reader would give next in this section.
Result<NameForm> Composer::nameFormOf(const Key& key, unsigned& counter) {
  if (key.isAutoIncrement && isNumberedName(key.name(), counter)) {
    ++counter;
    return NameForm::Dash;
  }
  return chooseNameForm(key, classes);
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

Status Composer::writeKey(const Key& key, NameForm form, bool isIndented,
                          std::size_t width) {
  if (!key.Comment().empty()) {
    if (isIndented) out += indent;
    writeComment(key.Comment(), true);
  }
  if (isIndented) out += indent;

  // A key line for each value of ValueWithShadows, or one with the empty
  // value. That builds a list, so a key without shadows, the usual case,
  // writes its one value without.
  const std::string_view ownValue[] = {key.value()};
  std::span<const std::string_view> values = ownValue;
  std::vector<std::string_view> withShadows;
  if (!key.shadows().empty()) {
    withShadows = key.ValueWithShadows();
    if (withShadows.empty()) withShadows.emplace_back();
    values = withShadows;
  }
  for (std::string_view value : values) {
    auto written = writeKeyLine(key, form, width, value);
    if (!written) return written.error();
    if (!*written) return std::nullopt;  // a boolean key: the name alone
  }
  for (const std::string& nested : key.nestedValues()) {
    out += indent;
    out += "  ";
    out += nested;
    out += layout.lineEnding;
  }
  return std::nullopt;
}

Result<bool> Composer::writeKeyLine(const Key& key, NameForm form,
                                    std::size_t width, std::string_view value) {
  if (form == NameForm::PlainAfterSpace && out.empty()) out += ' ';
  writeName(key.name(), form);
  if (key.isBooleanType) {
    out += layout.lineEnding;
    return false;
  }
  const std::size_t length = writtenLength(key.name(), form);
  if (width > length) out.append(width - length, ' ');

  auto chosen = chooseValueForm(key, value, classes);
  if (!chosen) return chosen.error();
  out += delimiter;
  switch (*chosen) {
    case ValueForm::Plain:
      out += value;
      break;
    case ValueForm::Backquoted:
      appendQuoted(out, "`", value, "`");
      break;
    case ValueForm::DoubleQuoted:
      appendQuoted(out, "\"", value, "\"");
      break;
    case ValueForm::SingleQuoted:
      appendQuoted(out, "'", value, "'");
      break;
    case ValueForm::Tripled:
      appendQuoted(out, tripleQuote, value, tripleQuote);
      break;
  }
  out += layout.lineEnding;
  return true;
}

void Composer::writeName(std::string_view name, NameForm form) {
  switch (form) {
    case NameForm::Dash:
      out += '-';
      break;
    case NameForm::Plain:
    case NameForm::PlainAfterSpace:
      out += name;
      break;
    case NameForm::Backquoted:
      appendQuoted(out, "`", name, "`");
      break;
    case NameForm::DoubleQuoted:
      appendQuoted(out, "\"", name, "\"");
      break;
    case NameForm::Tripled:
      appendQuoted(out, tripleQuote, name, tripleQuote);
      break;
    case NameForm::TripledPadded:
      appendQuoted(out, tripleQuote, name, " \"\"\"");
      break;
  }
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

Result<std::string> File::writeToBuffer(std::string_view indent) const {
  Composer composer(*this, indent);
  // No lock is held over the walk: each section and each key is looked up
  // under the shared lock for that moment only. No other thread may change
  // the document during a save.
  std::vector<const inidoc::Section*> ordered;
  ordered.reserve(sectionNames.size());
  for (std::string_view name : sectionNames) {
    const inidoc::Section* section;
    {
      SharedHold hold(*this);
      section = findSection(name);
    }
    if (section != nullptr) ordered.push_back(section);
  }
  return composer.compose(ordered);
}

}  // namespace inidoc
