#ifndef OPTS_UPDATE_DIFF_H_
#define OPTS_UPDATE_DIFF_H_

#include <string>
#include <string_view>

namespace update {

// The unified diff, with 3 lines of context, that turns before into after,
// in the form diff -u writes: a "--- BEFORELABEL" and a "+++ AFTERLABEL"
// header (no time stamps), then hunks "@@ -A,B +C,D @@". A last line without
// a line feed is followed by "\ No newline at end of file", so that patch
// applied to before gives exactly after. Lines keep their bytes, "\r"
// included. Equal texts give the empty text.
//   unifiedDiff("a\nb\n", "a\nc\n", "m.ini", "m.ini (updated)") gives
//   "--- m.ini\n+++ m.ini (updated)\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"
std::string unifiedDiff(std::string_view before, std::string_view after,
                        std::string_view beforeLabel,
                        std::string_view afterLabel);

}  // namespace update

#endif  // OPTS_UPDATE_DIFF_H_
