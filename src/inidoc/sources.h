#ifndef OPTS_INIDOC_SOURCES_H_
#define OPTS_INIDOC_SOURCES_H_

#include <istream>
#include <memory>
#include <string>
#include <variant>

#include "base/bytes.h"
#include "base/read_to_end.h"
#include "base/result.h"

// The sources a document can be read from, and reading them whole. The
// tool reads only bytes in memory; files and streams are the reader's other
// kinds.
namespace inidoc {

struct SourceData {  // bytes in memory
  base::Bytes bytes;
  // The file they were read from, for messages about them; may be empty.
  std::string path = "";
};
struct SourceFile {  // a path, opened read-only each time it is read
  std::string path;
};
struct SourceReadCloser {  // a stream, read as it comes
  std::istream* stream = nullptr;
  std::unique_ptr<std::istream> owned;  // closed (destroyed) after reading
};
using DataSource = std::variant<SourceData, SourceFile, SourceReadCloser>;

// False only for a stream source without any stream, the one value of the
// variant that names nothing to read.
bool namesSomething(const DataSource& source);

// The whole file, or "open PATH: REASON" when it cannot be opened. A read
// that fails later gives the bytes before it and the failure ("read PATH:
// REASON") beside them.
base::Result<base::ReadAll> readWhole(const SourceFile& source);

// The stream to its end, read through its buffer so that a failure, which
// arrives there as an exception, keeps its text beside the bytes before it.
// An owned stream is destroyed once read; a borrowed one is left where the
// read ended. Fails with "BOM: stream already closed" for an owned stream an
// earlier read destroyed.
base::Result<base::ReadAll> readWhole(SourceReadCloser& source);

}  // namespace inidoc

#endif  // OPTS_INIDOC_SOURCES_H_
