#include "inidoc/quoting.h"

#include <charconv>
#include <string>

#include "base/text.h"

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
};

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

Result<ValueForm> chooseValueForm(std::string_view value, ValueQuote quote,
                                  const ByteClasses& classes) {
  const std::uint8_t found = classesIn(classes, value);
  const bool multiLine = found & LineFeedByte;
  const bool triplesFit = !multiLine || !earlierLineHolds(value, tripleQuote);
  const bool backquotesFit = !multiLine || !earlierLineHolds(value, "`");
  const bool spaceAtEnds = hasSpaceAtEnds(value);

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
  return reason(
                  "its value holds both \"\"\" and a backquote on lines "
                  "before its last");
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
}

}  // namespace inidoc
