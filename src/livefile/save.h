#ifndef OPTS_LIVEFILE_SAVE_H_
#define OPTS_LIVEFILE_SAVE_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "inidoc/file.h"

namespace livefile {

// Composes the document with its writeToBuffer(indent) and writes the text
// over filename: created or truncated (mode 0666 less the umask), one write,
// closed. No journal, no lock, no checks: the tool saves the live file
// through LiveFile::Save (live_file.h), never through these.
base::Status SaveToIndent(const inidoc::File& file, const std::string& filename,
                          std::string_view indent);
// SaveToIndent with the empty indent.
base::Status SaveTo(const inidoc::File& file, const std::string& filename);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_SAVE_H_
