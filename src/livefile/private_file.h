#ifndef OPTS_LIVEFILE_PRIVATE_FILE_H_
#define OPTS_LIVEFILE_PRIVATE_FILE_H_

#include <sys/stat.h>

#include <string>

namespace livefile {

// The journal and the lock file are files only this tool, running as the
// effective user, makes: regular, owned by that user, one link, mode 0600.
// Gives why the file fstat described is not such a file, e.g.
// "owned by user id 65534" or "mode 0644, not 0600"; empty when it is.
std::string whyNotPrivate(const struct stat& info);

// The permission bits as four octal digits: 0755 gives "0755".
std::string modeText(mode_t mode);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_PRIVATE_FILE_H_
