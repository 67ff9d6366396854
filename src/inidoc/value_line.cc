#include "inidoc/value_line.h"

#include <cstring>

#include "base/text.h"

namespace inidoc {
namespace {

constexpr std::string_view tripleQuote = R"(""")";

// At least two bytes, begins and ends with quote, and holds it nowhere else.
bool hasSurroundedQuote(std::string_view text, char quote) {
  return text.size() >= 2 && text.front() == quote && text.back() == quote &&
         text.find(quote, 1) == text.size() - 1;
}

// The quote that closes a value opened by quote at the start of line, or
// npos. Inside double quotes a backslash takes the byte after it along, so
// \" and \\ do not close them, as for PHP.
std::size_t closingQuote(std::string_view line, char quote) {
  if (quote == '\'') return line.find('\'', 1);
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() &&
        (line[i + 1] == '"' || line[i + 1] == '\\')) {
      ++i;
    } else if (line[i] == '"') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t findComment(std::string_view text) {
  const char* hash =
      static_cast<const char*>(std::memchr(text.data(), '#', text.size()));
  const std::size_t before = hash == nullptr
                                 ? text.size()
                                 : static_cast<std::size_t>(hash - text.data());
  const char* semicolon =
      static_cast<const char*>(std::memchr(text.data(), ';', before));
  if (semicolon != nullptr) {
    return static_cast<std::size_t>(semicolon - text.data());
  }
  return hash == nullptr ? std::string_view::npos : before;
}

ValueLine readValueLine(std::string_view text) {
  ValueLine read;
  std::string_view line = base::trimLeft(text);
  if (line.empty()) return read;
  std::string_view quote;
  if (line.size() > 3 && line.substr(0, 3) == tripleQuote) {
    quote = tripleQuote;
    read.form = ValueQuote::Tripled;
  } else if (line.front() == '`') {
    quote = "`";
    read.form = ValueQuote::Backquoted;
  }
  if (!quote.empty()) {
    const std::string_view inner = line.substr(quote.size());
    // The last quote on the line closes; what follows it is dropped.
    const std::size_t close = inner.rfind(quote);
    if (close != std::string_view::npos) {
      read.value = inner.substr(0, close);
      return read;
    }
    read.value = line;
    read.quote = quote;
    read.ends = ValueLine::Ends::OpensQuote;
    return read;
  }

  line = base::trimRight(line);
  if (line.back() == '\\') {
    read.value = line.substr(0, line.size() - 1);
    read.form = ValueQuote::Continued;
    read.ends = ValueLine::Ends::Continues;
    return read;
  }
  // "a;b" and 'a;b' give a;b: a value opened by a quote runs to the quote
  // that closes it when nothing but a comment follows that one.
  const char first = line.front();
  if (first == '"' || first == '\'') {
    const std::size_t close = closingQuote(line, first);
    if (close != std::string_view::npos) {
      const std::string_view rest = base::trimLeft(line.substr(close + 1));
      if (rest.empty() || rest.front() == '#' || rest.front() == ';') {
        read.comment = rest;
        read.form = first == '"' ? ValueQuote::Double : ValueQuote::Single;
        read.value = line.substr(1, close - 1);
        return read;
      }
    }
  }
  // Otherwise quotes do not protect a comment character: 'a;b'c gives 'a.
  const std::size_t comment = findComment(line);
  if (comment != std::string_view::npos) {
    read.comment = line.substr(comment);
    line = base::trimRight(line.substr(0, comment));
  }
  if (hasSurroundedQuote(line, '\'') || hasSurroundedQuote(line, '"')) {
    read.form = line.front() == '"' ? ValueQuote::Double : ValueQuote::Single;
    line = line.substr(1, line.size() - 2);
  }
  read.value = line;
  return read;
}

}  // namespace inidoc
