#ifndef OPTS_LIVEFILE_LOAD_H_
#define OPTS_LIVEFILE_LOAD_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"
#include "inidoc/file.h"

// Loading the configuration files, for both modes.
namespace livefile {

// Reads the whole file at path through fs and parses it with empty load
// options. Gives the document, or the first read or parse error as it came;
// a parse error also carries path beside its message and line number.
base::Result<std::unique_ptr<inidoc::File>> loadIni(base::FileSystem& fs,
                                                    const std::string& path);

// loadIni for the live file: when an interrupted save left a complete
// journal of path (read through fs too), its bytes stand for the file, since
// they are what the file holds again once an update recovers it.
base::Result<std::unique_ptr<inidoc::File>> loadLive(base::FileSystem& fs,
                                                     const std::string& path);

// The bytes loadIni or loadLive parsed into file.
std::string_view loadedBytes(const inidoc::File& file);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_LOAD_H_
