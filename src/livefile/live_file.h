#ifndef OPTS_LIVEFILE_LIVE_FILE_H_
#define OPTS_LIVEFILE_LIVE_FILE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/diagnostics.h"
#include "base/result.h"

// Everything that touches the live file: its trusted path, the lock, the one
// descriptor, the journal and the crash-safe save in place. Both modes reach
// it only through LiveFiles, which an in-memory double can stand in for.
namespace livefile {

// What a run does with the live file.
enum class Purpose {
  // Update mode: the exclusive lock, the recovery of an interrupted save,
  // and a save.
  Update,
  // Report mode and -dry-run: the shared lock (read anyway after a while),
  // nothing written.
  Read,
};

// What the live file holds for its readers.
struct Content {
  base::Bytes bytes;
  // Set for Purpose::Read when the file shows a rewrite cut short: bytes are
  // then the previous bytes from the journal (what an update puts back), and
  // this is what the file itself holds now.
  std::optional<base::Bytes> onDisk;
};

// What a save did.
enum class SaveOutcome {
  Written,    // the new text is on disk, under the path
  Unchanged,  // the file held the text already; nothing was written
  // Nothing is lost, but the update must start again from what the path
  // now names: the file holds other bytes than it was read with (nothing
  // was written), or a rename put another file under the path.
  Changed,
};

// The live file opened for one run. It holds the lock (if any) and the
// descriptor until destroyed; nothing reopens the path by name.
class LiveFile {
 public:
  virtual ~LiveFile() = default;
  // The file's bytes, read from the start through the descriptor.
  virtual base::Result<Content> Read() = 0;
  // The file's size as it was when opened, when known: update mode reads a
  // large live file on a thread of its own, while the defaults load.
  virtual std::optional<std::uint64_t> Size() { return std::nullopt; }
  // Writes text over the file in place, for Purpose::Update only. expected
  // is what Read gave. Before the first byte changes, the previous bytes go
  // to the journal, flushed; the journal goes once the text is flushed. An
  // error means the file holds its previous bytes, or, as the error then
  // says, the next run puts them back from the complete journal.
  virtual base::Result<SaveOutcome> Save(std::string_view text,
                                         std::string_view expected) = 0;
};

class LiveFiles {
 public:
  virtual ~LiveFiles() = default;
  // Opens the live file at path for purpose. The directories on the way must
  // be trusted (trusted_path.h), the file must be a regular file, and it is
  // never created. For Purpose::Update the exclusive lock is taken and an
  // interrupted save's journal dealt with: a torn one removed, a rewrite cut
  // short restored (with the line "restored PATH from its journal, left by
  // an interrupted save" said on diag, always), a journal that is not this
  // tool's or that the file has changed since refused. For Purpose::Read
  // what cannot be locked or trusted about the journal is noted on diag and
  // read past. Errors name the path as given.
  virtual base::Result<std::unique_ptr<LiveFile>> Open(
      const std::string& path, Purpose purpose, base::Diagnostics& diag) = 0;
};

// The operating system's files. Made on first use, never destroyed.
LiveFiles& osLiveFiles();

}  // namespace livefile

#endif  // OPTS_LIVEFILE_LIVE_FILE_H_
