#ifndef OPTS_LIVEFILE_LOAD_H_
#define OPTS_LIVEFILE_LOAD_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/fs.h"
#include "base/result.h"
#include "inidoc/file.h"

// Loading the configuration files, for both modes.
namespace livefile {

// Parses bytes read from path with empty load options. The document keeps
// the bytes. A parse error carries path beside its message and line number.
base::Result<std::unique_ptr<inidoc::File>> parseIni(base::Bytes bytes,
                                                     const std::string& path);

// Reads the whole file at path through fs and parses it with parseIni.
// Gives the document, or the first read or parse error as it came.
base::Result<std::unique_ptr<inidoc::File>> loadIni(base::FileSystem& fs,
                                                    const std::string& path);

// The bytes parseIni or loadIni parsed into file.
std::string_view loadedBytes(const inidoc::File& file);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_LOAD_H_
