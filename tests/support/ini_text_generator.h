#ifndef OPTS_TESTS_SUPPORT_INI_TEXT_GENERATOR_H_
#define OPTS_TESTS_SUPPORT_INI_TEXT_GENERATOR_H_

#include <random>
#include <string>
#include <vector>

namespace testsupport {

// Random texts in the dialect, mixing every line and value form with the
// bytes that make quoting hard. Most of them load; those that do not are
// skipped by the property check.
class TextGenerator {
 public:
  explicit TextGenerator(unsigned seed) : random(seed) {}

  std::string document() {
    std::string text;
    if (chance(10)) text += pick({"\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE"});
    eol = chance(20) ? "\r\n" : "\n";
    const int lines = below(14);
    for (int i = 0; i < lines; ++i) text += line();
    if (chance(30) && !text.empty()) text.pop_back();  // no final line feed
    return text;
  }

 private:
  bool chance(int percent) { return below(100) < percent; }
  int below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  }
  std::string pick(const std::vector<std::string>& options) {
    return options[static_cast<std::size_t>(
        below(static_cast<int>(options.size())))];
  }

  // A run of awkward pieces: quotes, delimiters, comment characters,
  // backslashes, Unicode white space, byte-order marks, invalid UTF-8, NUL.
  std::string fragment(int most) {
    // A table, kept bin-packed.
    // clang-format off
    static const std::vector<std::string> pieces = {
        "a", "b", "x.y", "-", "#1", "#2", "DEFAULT", " ", "  ", "\t", "=",
        ":", "#", ";", "\"", "'", "`", "\"\"\"", "\\", "[", "]", "\r",
        "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "\xEF\xBB\xBF", "\xFF",
        "\xC3", std::string(1, '\0'), "v", "on", "0"};
    // clang-format on
    std::string text;
    const int count = below(most + 1);
    for (int i = 0; i < count; ++i) text += pick(pieces);
    return text;
  }

  std::string space() { return pick({"", "", " ", "\t", "\xC2\xA0", "  "}); }

  std::string name() {
    switch (below(8)) {
      case 0:
        return "-";
      case 1:
        return "\"" + fragment(3) + "\"";
      case 2:
        return "`" + fragment(3) + "`";
      case 3:
        return "\"\"\"" + fragment(3) + "\"\"\"";
      case 4:
        return pick({"a", "b", "c.d", "#1", "[x", "-"});
      default:
        return pick({"a", "b", "k"}) + fragment(2);
    }
  }

  std::string value() {
    switch (below(10)) {
      case 0:
        return "";
      case 1:
        return "`" + fragment(4) + (chance(30) ? eol + fragment(3) : "") + "`" +
               fragment(1);
      case 2:
        return "\"\"\"" + fragment(4) + (chance(30) ? eol + fragment(3) : "") +
               "\"\"\"" + fragment(1);
      case 3:
        return fragment(3) + "\\" + eol + space() + fragment(3) +
               (chance(30) ? "\\" + eol + fragment(2) : "");
      case 4:
        return "'" + fragment(3) + "'";
      case 5:
        return "\"" + fragment(3) + "\"" + (chance(50) ? " ; c" : "");
      case 6:
        return fragment(3) + " ; " + fragment(2);
      default:
        return fragment(5);
    }
  }

  std::string line() {
    switch (below(10)) {
      case 0:
        return space() + eol;
      case 1:
        return space() + pick({"#", ";", ";;;"}) + fragment(3) + eol;
      case 2:
        return "[" +
               pick({"s", "t", "DEFAULT", "default", "s]x", fragment(2)}) +
               "]" + pick({"", " ; c", " x", " #"}) + eol;
      default:
        return space() + name() + space() + pick({"=", ":", "="}) + space() +
               value() + eol;
    }
  }

  std::mt19937 random;
  std::string eol = "\n";
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_INI_TEXT_GENERATOR_H_
