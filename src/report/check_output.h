#ifndef OPTS_REPORT_CHECK_OUTPUT_H_
#define OPTS_REPORT_CHECK_OUTPUT_H_

#include <string>
#include <string_view>
#include <vector>

#include "report/check.h"

// What -check prints: the differences report mode would send, for an
// operator or a monitoring check to read.
namespace report {

// One line per difference, in the order given: "KEY: default VALUE, current
// VALUE", each value as base::shownValue shows it ("(absent)" for the file
// that lacks the key) and the key escaped alike; nothing for no difference.
//   b 2 in the old defaults, 5 live   "b: default 2, current 5\n"
//   d only live, as 7                 "d: default (absent), current 7\n"
//   e only live, empty                "e: default (absent), current \n"
//   f only old, as "a\nb"             "f: default a\\x0ab, current (absent)\n"
//   g x old, x and y on two lines     "g: default x, current x, y\n"
std::string checkText(const std::vector<keyDif>& difs);

// One JSON document on one line, then a line feed: the two paths, then the
// differences in the order given, a missing key's value as null:
//   {"old":"o.ini","current":"m.ini","differences":[
//    {"key":"d","default":null,"current":"7"}]}
// (without the line break). Every text is made valid UTF-8 first, each byte
// that is not replaced by U+FFFD, as in the event report mode sends.
std::string checkJson(const std::vector<keyDif>& difs, std::string_view oldPath,
                      std::string_view curPath);

}  // namespace report

#endif  // OPTS_REPORT_CHECK_OUTPUT_H_
