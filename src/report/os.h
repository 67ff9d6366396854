#ifndef OPTS_REPORT_OS_H_
#define OPTS_REPORT_OS_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/output.h"
#include "base/result.h"

namespace re2 {
class RE2;
}

// What the host says about itself: the operating system's release fields,
// read once at start-up, and the server identifier, read on demand.
namespace report {

inline constexpr char osReleasePath[] = "/etc/os-release";
inline constexpr char systemReleasePath[] = "/etc/system-release";
inline constexpr char serverIdPath[] = "/var/korvane/license.json";

// The filesystem through which every host file above is opened. Points at
// base::osFileSystem() unless a test points it elsewhere; set it only while no
// other thread runs.
extern base::FileSystem* systemFs;

// Release field name to value, both byte strings.
using ReleaseInfo = std::map<std::string, std::string, std::less<>>;

// The process-wide release fields. Filled by setUpHostIdentity before any
// thread exists and only read afterwards (tests may set it while no other
// thread runs). Made on first use, never destroyed.
ReleaseInfo& osReleaseInfo();

// The value of one field of osReleaseInfo(); empty when the field is absent.
std::string osReleaseField(std::string_view name);

// "^\s*(\S+).*release\s*(\d+)", matched against the raw bytes of the
// fallback release file, one character per byte. Made on first use, never
// destroyed.
const re2::RE2& releasePattern();

// Gives the release fields of the host. Never fails. Both files are opened
// with systemFs->OpenRegular, so a FIFO, device or directory in their place
// counts as missing, and only their first 64 KiB are read.
//
// When osReleasePath opens, its lines of the form NAME=value are the fields:
// each line is trimmed of white space and split at its first "="; every
// double quote at either end of the value is removed, nothing else; a line
// without "=" is skipped and the last line of a name wins. A line longer
// than 65535 bytes (line feed not counted), a read failure or the end of
// the first 64 KiB ends the reading, keeping the fields of the whole lines
// before it. An opened file never leads to the fallback, even when it gives
// no field.
//   ID="centos"     gives ID = centos
//   ID = centos     gives "ID " = " centos"
//   NAME='x'        gives NAME = 'x'
//
// Otherwise systemReleasePath (its first 64 KiB) is matched against
// releasePattern(): the first word, lower-cased, is "ID" and the number
// after the last "release" of that line is "VERSION_ID".
//   "CentOS Linux release 7.9.2009 (Core)" gives ID = centos, VERSION_ID = 7
//   "Fedora Release 38" gives no field.
// When that file cannot be read either, writes
// "no release info found in any of [/etc/os-release, /etc/system-release]\n"
// to out and gives no field.
ReleaseInfo readOsRelease(base::Output out = base::Output::standardOutput());

// Start-up step: fills osReleaseInfo() from readOsRelease(out). Call once,
// from the main thread, before anything else. releasePattern() is compiled
// only if the fallback file is read, which is rare: compiling it takes far
// longer than reading the release file.
void setUpHostIdentity(base::Output out = base::Output::standardOutput());

// The server identity file as JSON: an object whose member "id" is a text.
struct ServerIdRecord {
  std::string Id;
};

// Reads serverIdPath anew through systemFs->OpenRegular. When it cannot be
// opened (a FIFO, device or directory in its place included), gives the
// open's error unchanged. Otherwise gives the identifier, possibly empty: a
// file longer than 1 MiB gives none; the content must be one JSON object as
// a whole (anything else gives none); of its own members named "id" in any
// letter case, the last whose value is a text counts.
//   {"id":"abc"}                   gives abc
//   {"ID":"abc","id":7}            gives abc
//   {"id":"abc"} trailing          gives none
//   {"x":{"id":"abc"}}             gives none
base::Result<std::string> getServerId();

}  // namespace report

#endif  // OPTS_REPORT_OS_H_
