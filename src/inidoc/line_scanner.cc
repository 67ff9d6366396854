#include "inidoc/line_scanner.h"

#include <cstring>

#include "base/text.h"
#include "inidoc/value_line.h"

namespace inidoc {

namespace {

// The marks the reader skips: UTF-8's, and both of UTF-16's.
std::size_t byteOrderMark(std::string_view text) {
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) return 2;
  return text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
}

bool isLastLine(std::string_view line) {
  return line.empty() || line.back() != '\n';
}

}  // namespace

LineScanner::LineScanner(std::string_view scanned,
                         std::string_view keyValueDelimiters)
    : text(scanned),
      names(keyValueDelimiters),
      start(byteOrderMark(scanned)),
      pos(start) {}

std::string_view LineScanner::nextLine() {
  const char* begin = text.data() + pos;
  const std::size_t left = text.size() - pos;
  const void* found = left == 0 ? nullptr : std::memchr(begin, '\n', left);
  const std::size_t length =
      found == nullptr
          ? left
          : static_cast<std::size_t>(static_cast<const char*>(found) - begin) +
                1;
  pos += length;
  return {begin, length};
}

std::size_t LineScanner::offsetOf(std::string_view piece) const {
  return static_cast<std::size_t>(piece.data() - text.data());
}

void LineScanner::endLineAt(std::string_view line, ScannedLine& out) const {
  out.lineEnding = line.ends_with("\r\n") ? line.substr(line.size() - 2)
                   : line.ends_with('\n') ? line.substr(line.size() - 1)
                                          : line.substr(line.size());
  out.contentEnd = offsetOf(line) + line.size() - out.lineEnding.size();
}

bool LineScanner::next(ScannedLine& out) {
  if (failure || pos >= text.size()) return false;
  out.kind = ScannedLine::Kind::Blank;
  out.begin = pos;
  out.name = {};
  out.isDash = out.isOpen = false;
  const std::string_view line = nextLine();
  out.end = pos;
  const std::string_view trimmed = base::trimLeft(line);
  if (trimmed.empty()) return true;
  const char first = trimmed.front();
  if (first == '#' || first == ';') {
    out.kind = ScannedLine::Kind::Comment;
    return true;
  }
  if (first != '[') return scanKey(trimmed, out);
  out.kind = ScannedLine::Kind::Header;
  const std::size_t close = trimmed.rfind(']');
  if (close == std::string_view::npos) {
    failure = base::plainError("unclosed section: " + std::string(trimmed));
    return false;
  }
  out.name = trimmed.substr(1, close - 1);
  if (out.name.empty()) {
    failure = base::plainError("empty section name");
    return false;
  }
  autoIncrementCounter = 1;
  return true;
}

// Only where the key ends is found here, by the tests readValueLine makes;
// describe reads the value itself, for the few keys that need it.
bool LineScanner::scanKey(std::string_view line, ScannedLine& out) {
  auto key = names.read(line);
  if (!key) {
    failure = key.error();
    return false;
  }
  out.kind = ScannedLine::Kind::Key;
  out.name = key->name;
  out.isDash = out.name == "-";
  if (out.isDash) {
    numberedName = "#" + std::to_string(autoIncrementCounter++);
    out.name = numberedName;
  }
  if (out.name.empty()) {
    failure = base::plainError("error creating new key: empty key name");
    return false;
  }
  keyLine = line;
  keyName = *key;
  lastLine = line;
  // Spaces are skipped first, so that trimming seldom has to decode white
  // space beyond ASCII. The line ending counts, as it does for the reader.
  std::string_view value = line.substr(key->valueOffset);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  value = base::trimLeft(value);
  if (value.empty()) return true;
  std::string_view quote;
  if (value.size() > 3 && value[0] == '"' && value[1] == '"' &&
      value[2] == '"') {
    quote = R"(""")";
  } else if (value.front() == '`') {
    quote = "`";
  }
  if (!quote.empty()) {
    if (value.substr(quote.size()).rfind(quote) != std::string_view::npos) {
      return true;
    }
    return followQuote(quote, out);
  }
  if (value.ends_with('\n')) value.remove_suffix(1);
  if (value.ends_with('\r')) value.remove_suffix(1);
  if (base::trimRight(value).back() == '\\') followContinuation(out);
  return true;
}

// The last quote on a later line closes the value.
bool LineScanner::followQuote(std::string_view quote, ScannedLine& out) {
  for (;;) {
    const std::string_view line = nextLine();
    if (line.rfind(quote) != std::string_view::npos) {
      lastLine = line;
      out.end = pos;
      return true;
    }
    if (isLastLine(line)) {
      failure = base::plainError("missing closing key quote");
      return false;
    }
  }
}

// Lines are joined while the value ends in a backslash. The blank line that
// ends a continuation is left for the next scan, which reads it as the
// blank line it is.
void LineScanner::followContinuation(ScannedLine& out) {
  out.isOpen = true;
  while (pos < text.size()) {
    const std::size_t lineStart = pos;
    const std::string_view line = nextLine();
    const std::string_view trimmed = base::trim(line);
    if (trimmed.empty()) {
      pos = lineStart;
      return;
    }
    lastLine = line;
    out.end = pos;
    if (trimmed.back() != '\\') {
      out.isOpen = false;
      return;
    }
  }
}

void LineScanner::describe(ScannedLine& out) const {
  out.delimiter = offsetOf(keyLine) + keyName.delimiter;
  out.delimiterLength = keyName.valueOffset - keyName.delimiter;
  // The value is read as the reader reads it, from the same text.
  const std::string_view valueText = keyLine.substr(keyName.valueOffset);
  endLineAt(keyLine, out);
  out.valueBegin = offsetOf(base::trimLeft(
      valueText.substr(0, valueText.size() - out.lineEnding.size())));
  const ValueLine read = readValueLine(valueText);
  out.form = read.form;
  out.comment = {};
  endLineAt(lastLine, out);
  const std::size_t valueEnd = read.value.data() == nullptr
                                   ? out.valueBegin
                                   : offsetOf(read.value) + read.value.size();
  switch (read.ends) {
    case ValueLine::Ends::Here:
      out.comment = read.comment;
      switch (read.form) {
        case ValueQuote::Double:
        case ValueQuote::Single:
        case ValueQuote::Backquoted:
          out.valueEnd = valueEnd + 1;
          break;
        case ValueQuote::Tripled:
          out.valueEnd = valueEnd + 3;
          break;
        default:
          out.valueEnd = valueEnd;
      }
      return;
    case ValueLine::Ends::Continues:
      // The backslash of the first line, or the end of the last.
      out.valueEnd = lastLine.data() == keyLine.data()
                         ? valueEnd + 1
                         : offsetOf(base::trimRight(lastLine)) +
                               base::trimRight(lastLine).size();
      return;
    case ValueLine::Ends::OpensQuote: {
      // The last quote on the last line closes it; a comment after it is
      // the key's.
      const std::size_t close = lastLine.rfind(read.quote);
      out.valueEnd = offsetOf(lastLine) + close + read.quote.size();
      const std::string_view tail = lastLine.substr(close);
      const std::size_t comment = findComment(tail);
      if (comment != std::string_view::npos) {
        out.comment = base::trim(tail.substr(comment));
      }
      return;
    }
  }
}

}  // namespace inidoc
