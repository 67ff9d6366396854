#ifndef OPTS_LIVEFILE_SAVE_H_
#define OPTS_LIVEFILE_SAVE_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/file_status.h"
#include "base/result.h"
#include "inidoc/file.h"

// Writing a text over a file so that a kill, a power cut, a failing disk or
// a second writer never leaves it torn. The file is rewritten in place, so
// that it keeps its inode, owner and permission bits (a new file gets 0666
// less the umask); no temporary file, no rename.
//
// Before the first byte changes, the file's previous bytes go to a journal
// beside it, JournalPath(path), flushed to disk with its directory; then the
// file is rewritten, flushed, and the journal removed. Should the run end
// anywhere in between, RecoverFromJournal puts the previous bytes back. A
// directory that cannot take a journal (read-only, full) gets the save
// without it: the previous bytes, kept in memory, are written back when the
// new text cannot be.
//
// Every function here runs on the caller's thread and prints nothing.
namespace livefile {

// Where the save keeps the previous bytes of path while it rewrites it: a
// hidden file in the same directory that no "*.ini" pattern matches.
//   "/etc/php/module.ini" gives "/etc/php/.module.ini.korv-journal".
std::string JournalPath(const std::string& path);

// A journal is this header followed by the previous bytes. The header holds
// their length and checksum:
//   "korv-php-opts journal 1\nlength 4\nchecksum 0123456789abcdef\n\n"
std::string JournalHeader(std::string_view previous);

// The previous bytes a journal holds, or nothing when the journal is torn
// (its header or checksum does not match what follows).
std::optional<std::string_view> JournalContent(std::string_view journal);

struct SaveOptions {
  // The bytes the caller read from the file. When set, the save writes
  // nothing and fails with ErrFileChanged if the file holds other bytes
  // right before it would be overwritten.
  std::optional<std::string_view> expected;
  // The file's status, taken before expected was read from it. When the
  // file is untouched since (base::isUntouchedSince), expected stands for
  // its previous bytes, for the journal and the checks alike, and the file
  // is not read again; otherwise it is, as without this.
  std::optional<base::FileStatus> expectedStatus;
};

// What a successful save did, for the caller's diagnostics.
struct SaveNotes {
  bool isUnchanged = false;  // the file already held the text
  // Why the save went without a journal; empty when it had one or needed
  // none (a new file, a file that cannot be read, a pipe).
  std::string noJournalReason;
};

// Writes text over path as described above. A file that already holds
// exactly the text is not touched, modification time included. Success
// means the text is on disk. On failure the error is returned ("open PATH:
// REASON", "write PATH: REASON", ...) and the file holds its previous bytes,
// or, when even writing those back failed, the journal still does and the
// error says that RecoverFromJournal restores them. A file the process may
// write but not read is saved without journal or restore; a file the failed
// save created is removed again.
base::Status SaveText(const std::string& path, std::string_view text,
                      const SaveOptions& options = {},
                      SaveNotes* notes = nullptr);

// Finishes what an interrupted save left: a complete journal of path is
// written back over path in place, flushed, and removed; a torn one (the
// save ended before path was touched) is removed. Gives whether path was
// restored, or the error that stopped the recovery (path and journal then
// stay as they were found, as far as the failure allows).
base::Result<bool> RecoverFromJournal(const std::string& path);

// The document composed by its writeToBuffer(indent) and written over
// filename with SaveText. SaveTo passes the empty indent.
base::Status SaveTo(const inidoc::File& file, const std::string& filename);
base::Status SaveToIndent(const inidoc::File& file, const std::string& filename,
                          std::string_view indent);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_SAVE_H_
