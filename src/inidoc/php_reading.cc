#include "inidoc/php_reading.h"

#include <cstddef>
#include <vector>

namespace inidoc {
namespace {

// PHP's lexer takes the longest match at each place and, on a tie, the rule
// listed first; the scanner below lists its rules in PHP's order.
enum class Kind {
  Text,    // a run of value characters, digits, a word, white space, 'raw'
  Word,    // a word that may name a constant
  Var,     // ${NAME}
  Open,    // " opening a string
  Quoted,  // text between double quotes, its escapes resolved
  Close,   // " closing a string
  Op,      // | & ^ ~ ! ( )
  True,    // on, yes, true
  False,   // off, no, none, false, null
  End,     // the line feed, or a comment and the line feed
};

struct Token {
  Kind kind;
  char op = 0;
  std::string text = "";
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : in(std::string(text) + "\n") {}

  // The tokens up to the end of the line, or false when the line breaks.
  bool scan(std::vector<Token>& tokens) {
    const std::size_t lineEnd = in.size() - 1;
    bool isQuoted = false;
    while (pos < in.size()) {
      const std::size_t start = pos;
      if (!(isQuoted ? quoted(tokens, isQuoted) : value(tokens, isQuoted))) {
        return false;
      }
      if (pos > in.size() ||
          (pos > lineEnd && tokens.back().kind != Kind::End)) {
        return false;  // runs on into the next line
      }
      if (tokens.back().kind == Kind::End)
        return start <= lineEnd && pos == in.size();
    }
    return false;
  }

 private:
  std::size_t blanksFrom(std::size_t i) const {
    while (i < in.size() && isBlank(in[i])) ++i;
    return i;
  }

  // The length of a keyword of the group at pos, with the blanks after it.
  std::size_t keyword(std::initializer_list<std::string_view> words) const {
    std::size_t best = 0;
    for (std::string_view word : words) {
      if (in.size() - pos < word.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < word.size() && same; ++i) {
        same = lower(in[pos + i]) == word[i];
      }
      if (same && word.size() > best) best = word.size();
    }
    return best == 0 ? 0 : blanksFrom(pos + best) - pos;
  }

  std::size_t word() const {
    if (!isLetter(in[pos])) return 0;
    std::size_t i = pos + 1;
    while (i < in.size() && (isLetter(in[i]) || isDigit(in[i]))) ++i;
    return i - pos;
  }

  std::size_t number() const {
    std::size_t best = 0;
    std::size_t i = pos;
    if (in[i] == '-') ++i;
    std::size_t digits = i;
    while (digits < in.size() && isDigit(in[digits])) ++digits;
    if (digits > i) best = digits - pos;
    // [0-9]*.[0-9]+ and [0-9]+.[0-9]*, without a sign
    std::size_t j = pos;
    while (j < in.size() && isDigit(in[j])) ++j;
    if (j < in.size() && in[j] == '.') {
      std::size_t k = j + 1;
      while (k < in.size() && isDigit(in[k])) ++k;
      if (k > j + 1 || j > pos) best = std::max(best, k - pos);
    }
    return best;
  }

  // Value characters: anything but $= blanks, line ends, ; & | ^ ~ ( ) ! "
  // ' and NUL, or a $ with the byte after it, or with \ and the byte after
  // that. A $ may thus take one or two bytes along; the longest run counts.
  std::size_t valueChars() const {
    const auto isPlain = [](char c) {
      return c != '\0' && c != '$' &&
             std::string_view("= \t\n\r;&|^~()!\"'").find(c) ==
                 std::string_view::npos;
    };
    // Bit k of reach: a run from pos can end right before i + k.
    std::size_t longest = pos;
    unsigned reach = 1;
    for (std::size_t i = pos; reach != 0; ++i, reach >>= 1) {
      if (!(reach & 1)) continue;
      longest = i;
      if (i == in.size()) break;
      const char c = in[i];
      if (isPlain(c)) {
        reach |= 2;
      } else if (c == '$' && i + 1 < in.size()) {
        const char next = in[i + 1];
        if (next != '{' && next != '\0') reach |= 4;
        if (next == '\\' && i + 2 < in.size()) reach |= 8;
      }
    }
    return longest - pos;
  }

  // The line end, after blanks; a comment before it counts as part of it.
  std::size_t lineEnd(bool isComment) const {
    std::size_t i = blanksFrom(pos);
    if (isComment) {
      if (i >= in.size() || in[i] != ';') return 0;
      while (i < in.size() && in[i] != '\n' && in[i] != '\r') ++i;
    }
    if (i >= in.size()) return 0;
    if (in[i] == '\r')
      return (i + 1 < in.size() && in[i + 1] == '\n' ? i + 2 : i + 1) - pos;
    if (in[i] == '\n') return i + 1 - pos;
    return 0;
  }

  bool variable(std::vector<Token>& tokens) {
    // ${ NAME }: a name of any bytes but = line ends tab ; & | ^ $ ~ ( ) { }
    // ! " [ ] and NUL, then }.
    std::size_t i = pos + 2;
    const std::size_t nameStart = i;
    while (i < in.size() &&
           std::string_view("=\n\r\t;&|^$~(){}!\"[]").find(in[i]) ==
               std::string_view::npos &&
           in[i] != '\0') {
      ++i;
    }
    if (i == nameStart || i >= in.size() || in[i] != '}') return false;
    tokens.push_back({Kind::Var});
    pos = i + 1;
    return true;
  }

  bool value(std::vector<Token>& tokens, bool& isQuoted) {
    const char c = in[pos];
    struct Match {
      std::size_t length;
      Kind kind;
    };
    // In PHP's order: raw, ${, true, false, null, line end, constant word,
    // number, operator, =, value characters, opening quote, blanks,
    // comment.
    // A ' that opens no raw string of one byte or more ends the value and
    // leaves the rest of the line to be read as a line of its own.
    std::size_t raw = 0;
    if (c == '\'') {
      const std::size_t close = in.find('\'', pos + 1);
      if (close == std::string::npos || close == pos + 1) return false;
      raw = close + 1 - pos;
    }
    if (c == '$' && pos + 1 < in.size() && in[pos + 1] == '{') {
      return variable(tokens);
    }
    const std::size_t opening = [&] {
      const std::size_t i = blanksFrom(pos);
      return i < in.size() && in[i] == '"' ? i + 1 - pos : 0;
    }();
    const std::size_t blanks = blanksFrom(pos) - pos;
    const bool isOperator =
        std::string_view("&|^~()!").find(c) != std::string_view::npos;
    const Match matches[] = {
        {raw, Kind::Text},
        {keyword({"true", "on", "yes"}), Kind::True},
        {keyword({"false", "off", "no", "none"}), Kind::False},
        {keyword({"null"}), Kind::False},
        {lineEnd(false), Kind::End},
        {word(), Kind::Word},
        {number(), Kind::Text},
        {isOperator ? blanksFrom(pos + 1) - pos : 0, Kind::Op},
        {c == '=' ? std::size_t{1} : 0, Kind::End},  // = is an error
        {valueChars(), Kind::Text},
        {opening, Kind::Open},
        {blanks, Kind::Text},
        {lineEnd(true), Kind::End},
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < std::size(matches); ++i) {
      if (matches[i].length > matches[best].length) best = i;
    }
    const Match& m = matches[best];
    if (m.length == 0) return false;
    if (best == 8) return false;  // "=" ends the value and fails the line
    Token token{m.kind};
    if (m.kind == Kind::Op) token.op = c;
    if (best == 0) {
      token.text = in.substr(pos + 1, m.length - 2);
    } else if (m.kind == Kind::Text || m.kind == Kind::Word) {
      token.text = in.substr(pos, m.length);
    }
    if (m.kind == Kind::Open) isQuoted = true;
    tokens.push_back(std::move(token));
    pos += m.length;
    return true;
  }

  // Inside double quotes: the closing quote with the blanks after it, a
  // ${variable}, or text up to either, with escapes resolved.
  bool quoted(std::vector<Token>& tokens, bool& isQuoted) {
    if (in[pos] == '"') {
      tokens.push_back({Kind::Close});
      pos = blanksFrom(pos + 1);
      isQuoted = false;
      return true;
    }
    if (in[pos] == '$' && pos + 1 < in.size() && in[pos + 1] == '{') {
      return variable(tokens);
    }
    std::size_t s = pos;
    bool isClosed = false;
    while (s < in.size()) {
      const char c = in[s++];
      if (c == '"') {
        --s;
        isClosed = true;
        break;
      }
      if (c == '$' && s < in.size() && in[s] == '{') {
        --s;
        isClosed = true;
        break;
      }
      if (c == '\\' && s < in.size()) {
        const char escaped = in[s++];
        // A \" right before a line end closes, the backslash kept.
        if (escaped == '"' &&
            (s >= in.size() || in[s] == '\n' || in[s] == '\r')) {
          --s;
          isClosed = true;
          break;
        }
      }
    }
    if (!isClosed) return false;
    std::string text;
    for (std::size_t i = pos; i < s; ++i) {
      if (in[i] == '\\' && i + 1 < s &&
          (in[i + 1] == '"' || in[i + 1] == '\\' || in[i + 1] == '$')) {
        ++i;
      }
      text += in[i];
    }
    tokens.push_back({Kind::Quoted, 0, std::move(text)});
    pos = s;
    return true;
  }

  const std::string in;
  std::size_t pos = 0;
};

// The grammar over the tokens, keeping what the value is when exact:
//   value := End | (True | False) End | expr End
//   expr  := unary (("|" | "&" | "^") unary)*
//   unary := ("~" | "!") unary | "(" expr ")" | piece+
//   piece := Text | Word | Var | Open (Quoted | Var)* Close
class Parser {
 public:
  explicit Parser(const std::vector<Token>& all) : tokens(all) {}

  PhpReading parse() {
    PhpReading reading;
    const Kind first = tokens[0].kind;
    if (first == Kind::True || first == Kind::False) {
      reading.isBroken = tokens.size() != 2;
      reading.isExact = true;
      reading.value = first == Kind::True ? "1" : "";
      return reading;
    }
    if (first != Kind::End && !expr()) {
      reading.isBroken = true;
      return reading;
    }
    reading.isBroken = tokens[at].kind != Kind::End;
    reading.isExact = isExact;
    reading.value = std::move(text);
    return reading;
  }

 private:
  Kind peek() const { return tokens[at].kind; }

  bool expr() {
    if (!unary()) return false;
    while (peek() == Kind::Op && std::string_view("|&^").find(tokens[at].op) !=
                                     std::string_view::npos) {
      isExact = false;
      ++at;
      if (!unary()) return false;
    }
    return true;
  }

  bool unary() {
    if (peek() == Kind::Op) {
      const char op = tokens[at].op;
      isExact = false;
      if (op == '~' || op == '!') {
        ++at;
        return unary();
      }
      if (op != '(') return false;
      ++at;
      if (!expr() || peek() != Kind::Op || tokens[at].op != ')') return false;
      ++at;
      return true;
    }
    bool isAny = false;
    for (;; isAny = true) {
      switch (peek()) {
        case Kind::Text:
          text += tokens[at++].text;
          continue;
        case Kind::Word:
        case Kind::Var:
          isExact = false;
          ++at;
          continue;
        case Kind::Open:
          ++at;
          while (peek() == Kind::Quoted || peek() == Kind::Var) {
            if (peek() == Kind::Var) isExact = false;
            text += tokens[at++].text;
          }
          if (peek() != Kind::Close) return false;
          ++at;
          continue;
        default:
          return isAny;
      }
    }
  }

  const std::vector<Token>& tokens;
  std::size_t at = 0;
  bool isExact = true;
  std::string text;
};

}  // namespace

PhpReading phpReading(std::string_view text) {
  std::vector<Token> tokens;
  // PHP takes a NUL byte for the end of its input, in quotes too.
  if (text.find('\0') != std::string_view::npos ||
      !Scanner(text).scan(tokens)) {
    PhpReading broken;
    broken.isBroken = true;
    return broken;
  }
  return Parser(tokens).parse();
}

bool isIgnoredByPhp(std::string_view commentLine) {
  if (commentLine.starts_with(';')) return true;
  return commentLine.find_first_of("=!\"$&()[^{|}~") == std::string_view::npos;
}

}  // namespace inidoc
