#ifndef OPTS_BASE_FORMAT_H_
#define OPTS_BASE_FORMAT_H_

#include <span>
#include <string>
#include <string_view>

namespace base {

// printf-style formatting over texts: "%s" and "%v" insert the next value
// unchanged, "%q" inserts it quoted (base::quote), "%%" is one "%". Mistakes
// show in the text rather than failing:
//   ("%s and %s", {"a"})  gives "a and %!s(MISSING)"
//   ("%d", {"7"})         gives "%!d(string=7)"
//   ("x", {"a"})          gives "x%!(EXTRA string=a)"
std::string formatText(std::string_view format,
                       std::span<const std::string_view> values);

}  // namespace base

#endif  // OPTS_BASE_FORMAT_H_
