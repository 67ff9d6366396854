#ifndef OPTS_LIVEFILE_TRUSTED_PATH_H_
#define OPTS_LIVEFILE_TRUSTED_PATH_H_

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace livefile {

// A file reached through directories that nobody but root and the running
// user can change: the file's own directory, opened, and its name there.
struct TrustedPath {
  base::UniqueFd directory;   // opened read-only where it can be, else O_PATH
  std::string directoryPath;  // as walked, symbolic links resolved
  std::string name;           // the last element, never a symbolic link
  std::string path() const;   // directoryPath and name joined by "/"
};

// Walks path from "/" (a relative path from the working directory), one
// element at a time, each directory opened relative to the one before with
// O_NOFOLLOW and checked through the opened descriptor before it is used, so
// that nothing can be swapped in between. A symbolic link is read and its
// target walked the same way (at most 40 of them), so the directories a link
// leads through are checked too; the last element is never a link.
//
// Every directory on the way must be owned by root or the effective user and
// writable by no other user, except that a sticky directory (such as /tmp)
// may be writable by others when the entry in it that the walk takes is
// owned by root or the effective user. The file's own directory takes no such
// exception: no world write bit, no group write bit unless the group is
// root's. The file itself is not checked, and need not exist. A refusal
// names the directory, its owner and the way out:
//   "/srv/conf: directory is writable by group www-data (owner root, mode
//   0775); run as that user or tighten its permissions"
// Other failures are the operating system's ("open /srv/x: No such file or
// directory").
base::Result<TrustedPath> resolveTrusted(const std::string& path);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_TRUSTED_PATH_H_
