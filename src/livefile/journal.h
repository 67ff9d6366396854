#ifndef OPTS_LIVEFILE_JOURNAL_H_
#define OPTS_LIVEFILE_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

// The journal a save writes beside the live file before it changes the first
// byte: the file's previous bytes and the text being written, so that after
// an interruption it can be told what the file holds. It is a hidden file in
// the live file's own directory that no "*.ini" pattern matches:
//   "module.ini" has the journal ".module.ini.korv-journal".
// Its header names the file by device and inode and gives the length and
// checksum of the previous bytes and of the new text, which follow it:
//   "korv-php-opts journal 2\n"
//   "file 2049 131077\n"
//   "previous 4 0123456789abcdef\n"
//   "next 6 fedcba9876543210\n"
//   "\n"
//   PREVIOUS BYTES, NEW TEXT
namespace livefile {

// What the file is, as fstat tells it.
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
};

std::string journalName(std::string_view fileName);

// The header for rewriting the file identified by file from previous to next,
// as writeJournal writes it (which sums the two texts at once when large).
std::string journalHeader(FileIdentity file, std::string_view previous,
                          std::string_view next);

// A journal as read back.
struct Journal {
  enum class Kind {
    None,     // no entry under the journal's name
    Foreign,  // something this tool did not write; see reason
    Torn,     // this tool's, cut short or damaged before the file was touched
    Complete,
  };
  Kind kind = Kind::None;
  std::string reason;  // for Foreign: why, e.g. "owned by user nobody"
  // For Complete: both texts, read back in one piece.
  base::Bytes bytes;
  std::size_t previousLength = 0;
  std::string_view previous() const {
    return bytes.view().substr(0, previousLength);
  }
  std::string_view next() const { return bytes.view().substr(previousLength); }
};

// Reads the journal of file from the directory, only through
// openat(O_NOFOLLOW | O_NONBLOCK): only a regular file owned by the effective
// user, with one link and mode 0600, whose header names file and whose size
// is at most the header and the lengths it states, counts as this tool's, and
// its header is read and checked before the texts. Torn is such a file that
// is shorter than its header says or fails a checksum. An error only when the
// directory cannot be read or the journal cannot be opened for another reason
// than its absence or its type.
base::Result<Journal> readJournal(int directory, const std::string& fileName,
                                  const std::string& displayPath,
                                  FileIdentity file);

// What the live file holds, measured against a complete journal.
enum class LiveState {
  Previous,     // the previous bytes: nothing was written yet
  Next,         // the whole new text: the save finished
  Interrupted,  // a rewrite or a restore cut short: at the length of one
                // of the texts, every byte one of theirs at its place or a
                // zero that an extension leaves
  Edited,       // anything else: changed since the interruption
};
LiveState classify(std::string_view live, const Journal& journal);

// Creates the journal (O_EXCL | O_NOFOLLOW, mode 0600) of file for a rewrite
// from previous to next, and flushes it and the directory. A failure removes
// what was made and says why; an existing entry under the name is never
// replaced.
base::Status writeJournal(int directory, const std::string& fileName,
                          const std::string& displayPath, FileIdentity file,
                          std::string_view previous, std::string_view next);

// Removes the journal and flushes the directory; only the removal counts.
// Gives 0 or the errno value of the failure (ENOENT is no failure).
int removeJournal(int directory, const std::string& fileName);

// The checksum the header gives: 64 bits, eight bytes at a time.
std::uint64_t checksum(std::string_view bytes);

}  // namespace livefile

#endif  // OPTS_LIVEFILE_JOURNAL_H_
