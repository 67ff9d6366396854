#ifndef OPTS_LIVEFILE_IO_H_
#define OPTS_LIVEFILE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

// The system calls that rewriting a file in place is made of. Each gives 0 or
// the errno value of the failure; EINTR is retried.
namespace livefile {

// Writes all of text at offset: a short write goes on from where it stopped,
// and the call that cannot go on says why.
int writeAllAt(int fd, std::string_view text, off_t offset = 0);

int truncateTo(int fd, std::size_t size);

// Reserves size bytes from the start without changing the file's length, so
// that a full disk or quota shows before anything changes. A filesystem
// without reservations gives EOPNOTSUPP.
int reserve(int fd, std::size_t size);

// Sets the file to exactly text and flushes it (fdatasync). Truncating first
// keeps what another process appends meanwhile: it lands after the new text.
// operation names the call that failed.
int overwrite(int fd, std::string_view text, const char*& operation);

// Makes the directory's entries durable.
int flushDirectory(int directory);

// size bytes of fd from offset, or fewer at its end; the error is
// "read PATH: REASON".
base::Result<base::Bytes> readAt(int fd, off_t offset, std::size_t size,
                                 const std::string& path);

// The whole of fd from its start, whatever was read from it before.
base::Result<base::Bytes> readFromStart(int fd, const std::string& path);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_IO_H_
