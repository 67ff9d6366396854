#include "inidoc/quoting.h"

#include <charconv>
#include <string>

#include "base/text.h"
#include "inidoc/php_reading.h"
#include "inidoc/value_line.h"

namespace inidoc {

namespace {

constexpr std::string_view tripleQuote = "\"\"\"";

// Byte classes that decide the quoting, gathered in one pass over a text.
enum : std::uint8_t {
  DoubleQuoteByte = 1,
  BackquoteByte = 2,
  CommentByte = 4,  // "#" or ";"
  LineFeedByte = 8,
  DelimiterByte = 16,  // one of the document's key-value delimiters
  SingleQuoteByte = 32,
  PhpEscapeByte = 64,  // "\\" or "$": PHP interprets them in double quotes
  // Bytes PHP reads as more than text outside quotes, or that end its line.
  PhpOperatorByte = 128,
};

constexpr std::uint8_t everyClass =
    DoubleQuoteByte | BackquoteByte | CommentByte | LineFeedByte |
    DelimiterByte | SingleQuoteByte | PhpEscapeByte | PhpOperatorByte;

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

// A byte-order mark that the reader skips at the start of the input.
bool beginsWithByteOrderMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFE\xFF") ||
         text.starts_with("\xFF\xFE");
}

bool hasSpaceAtEnds(std::string_view text) {
  return base::beginsWithSpace(text) || base::endsWithSpace(text);
}

void appendQuoted(std::string& out, std::string_view quote,
                  std::string_view text, std::string_view closing) {
  out += quote;
  out += text;
  out += closing;
}

Error reason(const char* text) { return base::plainError(text); }

}  // namespace

ByteClasses classesFor(std::string_view keyValueDelimiters) {
  ByteClasses classes{};
  classes['"'] |= DoubleQuoteByte;
  classes['`'] |= BackquoteByte;
  classes['#'] |= CommentByte;
  classes[';'] |= CommentByte;
  classes['\n'] |= LineFeedByte;
  classes['\''] |= SingleQuoteByte;
  classes['\\'] |= PhpEscapeByte;
  classes['$'] |= PhpEscapeByte;
  for (unsigned char c : std::string_view("&|^~()!= \t\r")) {
    classes[c] |= PhpOperatorByte;
  }
  classes[0] |= PhpOperatorByte;
  for (unsigned char c : keyValueDelimiters) classes[c] |= DelimiterByte;
  return classes;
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

Result<NameForm> chooseNameForm(std::string_view name,
                                const ByteClasses& classes) {
  if (name.empty()) return reason("its name is empty");
  if (name == "-") {
    return reason("only an auto-increment key is written as \"-\"");
  }
  if (hasSpaceAtEnds(name)) {
    return reason("its name begins or ends with white space");
  }
  const std::uint8_t found = classesIn(classes, name);
  if (found & LineFeedByte) return reason("its name holds a line feed");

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
  return reason("no quoting of its name reads back");
}

namespace {

ValueQuote markOf(ValueForm form) {
  switch (form) {
    case ValueForm::Plain:
      return ValueQuote::Bare;
    case ValueForm::SingleQuoted:
      return ValueQuote::Single;
    case ValueForm::DoubleQuoted:
      return ValueQuote::Double;
    case ValueForm::Tripled:
      return ValueQuote::Tripled;
  }
  return ValueQuote::None;
}

// Whether the reader reads value, in form, back as value with the same mark.
// A value on several lines is written in three double quotes only, which
// hold it exactly when it holds no double quote.
bool readsBack(std::string_view written, std::string_view value,
               ValueForm form) {
  if (written.find('\n') != std::string_view::npos) {
    return form == ValueForm::Tripled &&
           value.find('"') == std::string_view::npos;
  }
  const ValueLine read = readValueLine(written);
  return read.ends == ValueLine::Ends::Here && read.comment.empty() &&
         read.value == value && read.form == markOf(form);
}

}  // namespace

Result<ValueForm> chooseValueForm(std::string_view value, ValueQuote quote,
                                  const ByteClasses& classes) {
  const std::uint8_t found = classesIn(classes, value);
  // Most values are plain words read bare, or quoted text without quotes,
  // escapes or line feeds of its own: nothing in them that either reader
  // takes for more than text, so they stay as they are.
  if (quote == ValueQuote::Bare && found == 0 && !hasSpaceAtEnds(value)) {
    return ValueForm::Plain;
  }
  const bool hasNul = value.find('\0') != std::string_view::npos;
  if (quote == ValueQuote::Double && !hasNul &&
      !(found & (DoubleQuoteByte | PhpEscapeByte | LineFeedByte))) {
    return ValueForm::DoubleQuoted;
  }
  if (quote == ValueQuote::Single && !hasNul && !value.empty() &&
      !(found & (SingleQuoteByte | LineFeedByte))) {
    return ValueForm::SingleQuoted;
  }
  std::string written;
  const auto textIn = [&](ValueForm form) -> std::string_view {
    written.clear();
    appendValue(written, value, form);
    return written;
  };
  const ValueForm keptForms[] = {ValueForm::Plain, ValueForm::SingleQuoted,
                                 ValueForm::DoubleQuoted};
  for (const ValueForm form : keptForms) {
    if (markOf(form) != quote) continue;
    const std::string_view text = textIn(form);
    if (readsBack(text, value, form) && !phpReading(text).isBroken) {
      return form;
    }
  }
  const ValueForm forms[] = {ValueForm::Plain, ValueForm::SingleQuoted,
                             ValueForm::DoubleQuoted, ValueForm::Tripled};
  for (const ValueForm form : forms) {
    if (form == ValueForm::Tripled && !(found & LineFeedByte)) continue;
    const std::string_view text = textIn(form);
    if (!readsBack(text, value, form)) continue;
    const PhpReading php = phpReading(text);
    if (!php.isBroken && php.isExact && php.value == value) return form;
  }
  return reason("no quoting gives PHP this value");
}

void appendName(std::string& out, std::string_view name, NameForm form) {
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

void appendValue(std::string& out, std::string_view value, ValueForm form) {
  switch (form) {
    case ValueForm::Plain:
      out += value;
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
}

}  // namespace inidoc
