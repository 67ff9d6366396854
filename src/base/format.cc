#include "base/format.h"

#include "base/text.h"

namespace base {

std::string formatText(std::string_view format,
                       std::span<const std::string_view> values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == values.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const std::string_view value = values[next++];
    if (verb == 's' || verb == 'v') {
      out += value;
    } else if (verb == 'q') {
      out += quote(value);
    } else {
      out += "%!";
      out += verb;
      out += "(string=";
      out += value;
      out += ')';
    }
  }
  if (next < values.size()) {
    out += "%!(EXTRA ";
    for (std::size_t i = next; i < values.size(); ++i) {
      if (i != next) out += ", ";
      out += "string=";
      out += values[i];
    }
    out += ')';
  }
  return out;
}

}  // namespace base
