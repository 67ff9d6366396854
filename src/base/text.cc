/*
 * Scans byte strings as UTF-8 to trim, count, cut, escape and case-map them. The decoding loops
 * rest on decodeRune, which reports a malformed byte as value -1 with length 1, so a loop that
 * adds the length keeps moving and ends at text.size(). Each loop settles for itself what a bad
 * byte becomes: kept, escaped or replaced. percentEscaped works on plain bytes and decodes
 * nothing. The functions share no mutable state; they return new strings, or lengths and views of
 * their argument.
 */
#include "base/text.h"

#include <utf8proc.h>

namespace base {

// Requires pos < text.size(), since the first byte is read without a check. That byte's range
// settles the sequence length.
Rune decodeRune(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[pos + i]);
  };
  const std::size_t left = text.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  // Tests i against the bytes left before reading, so a sequence cut off by the end of text fails
  // instead of reading past it. For "\xE2\x82", left is 2 and cont(2) is false, which gives {-1,
  // 1}.
  const auto cont = [&](std::size_t i) {
    return i < left && (byte(i) & 0xC0) == 0x80;
  };
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so starting at 0xC2 makes a minimum
  // check needless here. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {-1, 1};
    return {static_cast<std::int32_t>(((b0 & 0x1F) << 6) | (byte(1) & 0x3F)),
            2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {-1, 1};
    const std::int32_t cp =
        ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    // Bit patterns alone cannot rule these out: E0 80 80 would give 0, and ED A0 80 would give the
    // surrogate 0xD800.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
    return {cp, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {-1, 1};
    const std::int32_t cp = ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) |
                            ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    // F0 can still spell values below 0x10000, and F4 values above the last code point: F4 90 80
    // 80 would give 0x110000.
    if (cp < 0x10000 || cp > 0x10FFFF) return {-1, 1};
    return {cp, 4};
  }
  return {-1, 1};
}

bool isWhiteSpaceRune(std::int32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// '\t' to '\r' is the unbroken run 0x09 to 0x0D. These are the same ASCII characters
// isWhiteSpaceRune lists, so the one-byte path and the decoded path must change together.
static bool isAsciiSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t leadingSpace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (!isAsciiSpace(c)) break;
      ++pos;
      continue;
    }
    const Rune r = decodeRune(text, pos);
    if (r.value < 0 || !isWhiteSpaceRune(r.value)) break;
    pos += r.length;
  }
  return pos;
}

// Every non-ASCII white-space character is two or three bytes long and starts
// with a lead byte, so a suffix that decodes as one is decoded the same way
// when the text is read from the front.
std::size_t trailingSpace(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (!isAsciiSpace(c)) break;
      --end;
      continue;
    }
    std::size_t len = 0;
    // Going backwards, the start of the last character is unknown, so both lengths are tried.
    // decodeRune also sees bytes past end, hence the test that the length is exactly n. For
    // "a\xE3\x80\x80", n = 2 lands on a continuation byte and fails; n = 3 gives U+3000, and end
    // drops from 4 to 1.
    for (std::size_t n : {2u, 3u}) {
      if (end < n) break;
      const Rune r = decodeRune(text, end - n);
      if (r.value >= 0 && r.length == n && isWhiteSpaceRune(r.value)) {
        len = n;
        break;
      }
    }
    if (len == 0) break;
    end -= len;
  }
  return text.size() - end;
}

static bool isPrintable(std::int32_t cp) {
  if (cp == ' ') return true;
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

// Writes exactly the given number of digits, highest first, with leading zeros: 0xA with 2 digits
// gives "0a". Higher bits are dropped, so the caller picks a width that fits.
static void appendHex(std::string& out, std::uint32_t value, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += hex[(value >> (4 * i)) & 0xF];
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    // Printable ASCII stands for itself; only the rest needs a decode and a
    // look at the character's category.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    const Rune r = decodeRune(text, pos);
    if (r.value < 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[pos]), 2);
      pos += 1;
      continue;
    }
    const std::int32_t cp = r.value;
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isPrintable(cp)) {
      out.append(text.substr(pos, r.length));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (cp < ' ' || cp == 0x7F) {
            out += "\\x";
            appendHex(out, static_cast<std::uint32_t>(cp), 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            appendHex(out, static_cast<std::uint32_t>(cp), 4);
          } else {
            out += "\\U";
            appendHex(out, static_cast<std::uint32_t>(cp), 8);
          }
      }
    }
    pos += r.length;
  }
  out += '"';
  return out;
}

static void appendRune(std::string& out, std::int32_t cp) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Advances by the length of the source character, while the output takes whatever length the
// mapped one needs. U+0131 has two bytes but its upper case, I, has one, so the reserve is only an
// estimate.
template <class Map>
static std::string mapRunes(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = decodeRune(text, pos);
    if (r.value < 0) {
      out += text[pos];
    } else if (r.value < 0x80) {
      out += static_cast<char>(map(r.value));
    } else {
      appendRune(out, map(r.value));
    }
    pos += r.length;
  }
  return out;
}

std::string toUpper(std::string_view text) {
  return mapRunes(text, [](std::int32_t cp) { return utf8proc_toupper(cp); });
}

std::string toLower(std::string_view text) {
  return mapRunes(text, [](std::int32_t cp) { return utf8proc_tolower(cp); });
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = decodeRune(text, pos);
    if (r.value < 0) {
      // Written once per bad byte, so the truncated "\xE2\x82" becomes two replacement characters
      // and the output can outgrow the reserve.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(pos, r.length));
    }
    pos += r.length;
  }
  return out;
}

std::size_t runeCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    pos += decodeRune(text, pos).length;
  }
  return count;
}

std::string_view runePrefix(std::string_view text, std::size_t maxRunes) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < maxRunes; ++count) {
    pos += decodeRune(text, pos).length;
  }
  // The view shares the storage of text and must not outlive it. A maxRunes of 0 leaves pos at 0
  // and gives an empty view.
  return text.substr(0, pos);
}

std::string escapeUnprintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte >= 0x20 && byte < 0x7F) || byte == '\t') {
      out += text[i++];
      continue;
    }
    // C1 controls (U+0080 to U+009F) act as escapes on some terminals.
    const Rune rune = byte >= 0x80 ? decodeRune(text, i) : Rune{-1, 1};
    // Both -1 and the valid runes 0x80 to 0x9F fail this test. For the latter only the lead byte
    // is escaped now; the continuation byte then fails to decode alone and is escaped on the next
    // pass, so C2 85 gives \xc2\x85.
    if (rune.value >= 0xA0) {
      out.append(text, i, rune.length);
      i += rune.length;
      continue;
    }
    out += "\\x";
    appendHex(out, byte, 2);
    ++i;
  }
  return out;
}

std::string shownValue(std::optional<std::string_view> value) {
  return value ? escapeUnprintable(*value) : std::string("(absent)");
}

std::string percentEscaped(std::string_view text, std::string_view kept) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool isUnreserved =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    // "%" is escaped unless kept holds it, so text that was escaped before is escaped again: "%20"
    // gives "%2520".
    if (isUnreserved || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace base
