#ifndef OPTS_REPORT_CHECK_H_
#define OPTS_REPORT_CHECK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "base/arguments.h"
#include "base/diagnostics.h"
#include "base/fs.h"
#include "base/result.h"
#include "livefile/live_file.h"

namespace report {

// One difference between the old defaults and the live file. A value is
// empty where its file lacks the key; the flags tell that from a key whose
// value is empty.
struct keyDif {
  std::string key;
  std::string defaultValue;
  std::string currentValue;
  bool isInDefaults = true;
  bool isInCurrent = true;
};

// Compares the default sections of the old defaults (oldPath) and the live
// file (curPath); other sections and the new defaults play no part. A key
// compares by its whole list of values (a directive on several lines holds
// one per line), and an entry shows a list as its values joined by ", ":
//   old extension=a extension=b, cur extension=a  gives
//   {"extension", "a, b", "a"}
// Gives
// first the live keys that are new or have another value, in the live
// file's order, then the old keys the live file lacks, in the old defaults'
// order. A file that cannot be loaded gives its load error unchanged; the
// live file is not read when the old defaults fail. The live file is opened
// through liveFiles for reading (a rewrite cut short reads as the previous
// bytes its journal holds); what that notes goes to diag.
base::Result<std::vector<keyDif>> runCheckAndReport(
    base::FileSystem& fs, livefile::LiveFiles& liveFiles,
    const base::arguments& args, base::Diagnostics& diag);

// The entries joined by "|", each as
// "key: NAME, default value: OLD, current value: CUR", with names and values
// exactly as stored (nothing quoted or escaped):
//   {{"b", "2", "5"}, {"c", "3", ""}} gives
//   "key: b, default value: 2, current value: 5|"
//   "key: c, default value: 3, current value: "
//
// The message reportFormat makes of it holds at most maxMessage characters
// (Unicode code points after UTF-8 repair, as the event counts them; "Configs
// differ: " included). When the entries do not all fit, the text holds as many
// whole entries as fit, always the first ones, then "|… and N more" (N in
// decimal; without the "|" when no entry fits), so the same drift always gives
// the same message (maxMessage must leave room for "Configs differ: " and the
// marker):
//   {{"b", "2", "5"}, {"c", "3", ""}} with maxMessage 71 gives
//   "key: b, default value: 2, current value: 5|… and 1 more"
std::string reportText(const std::vector<keyDif>& difs, std::size_t maxMessage);

// The format report mode hands to the error reporter with reportText.
inline constexpr const char* reportFormat = "Configs differ: %s";

}  // namespace report

#endif  // OPTS_REPORT_CHECK_H_
