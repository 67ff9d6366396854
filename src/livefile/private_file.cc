/*
 * Tests type, owner, link count and mode in turn and words the first mismatch as the reason.
 */
#include "livefile/private_file.h"

#include <unistd.h>

#include <cstdio>

namespace livefile {

std::string whyNotPrivate(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != ::geteuid()) {
    return "owned by user id " + std::to_string(info.st_uid);
  }
  if (info.st_nlink != 1) {
    return "has " + std::to_string(info.st_nlink) + " links";
  }
  // The mask keeps the setuid, setgid and sticky bits, so 04600 is refused as "mode 4600, not
  // 0600".
  if ((info.st_mode & 07777) != 0600) {
    return "mode " + modeText(info.st_mode) + ", not 0600";
  }
  return "";
}

std::string modeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace livefile
