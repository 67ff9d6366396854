#ifndef OPTS_INIDOC_READER_H_
#define OPTS_INIDOC_READER_H_

#include <memory>
#include <vector>

#include "inidoc/file.h"

namespace inidoc {

// Loads a document from the sources in order; empty option members get
// their defaults. Gives the document, or the first error (no document).
//
// The dialect, line by line after leading white space:
//   (empty)            blank, ignored
//   # or ;             comment, attached to the next header or key
//   [name]             section, opened or reopened; name up to the last "]"
//   name = value       key; "=" or ":" ends the name; a repeated name adds
//                      a value to the key (key.h), "-" is numbered #1, #2..
// Values (value_line.h): `...` and """...""" may span lines and keep their
// bytes; a trailing backslash joins the next line; a value opened by ' or "
// runs to the quote that closes it (\" and \\ do not close double quotes,
// and stay as written) when only white space or a comment follows that
// quote; otherwise the value is cut before the first "#" or ";" (the rest
// becomes comment text) and loses one pair of surrounding ' or " quotes.
// The key notes the form its value was read in (Key::valueQuote).
// For example
//   a = 'x y' ; note   gives the value x y and the comment ; note
//   b = 'x;y'          gives the value x;y
//   c = 'x;y'z         gives the value 'x and the comment ;y'z
//   justaword          fails: key-value delimiter not found: justaword
// A failing line's 1-based number is given beside the message (the line
// where a value spanning lines opened); a failure to read the input has
// none.
//
// Names, values and comments of the document are views into bytes the
// document owns: in-memory sources are kept in the document and not copied;
// files and streams are read whole (sources.h) and kept. A file that cannot
// be opened gives "open PATH: REASON"; a source that fails before its first
// bytes gives "BOM: REASON", a later failure its own text once parsing
// reaches it. Runs on the caller's thread and prints nothing.
Result<std::unique_ptr<File>> LoadSources(LoadOptions options,
                                          DataSource source,
                                          std::vector<DataSource> more = {});

// Reads every source of file again, in order, into file, without emptying
// it first: what they hold merges into the sections it has, as a repeated
// header does. Gives the first error; file then keeps what the lines before
// it gave.
Status Reload(File& file);

}  // namespace inidoc

#endif  // OPTS_INIDOC_READER_H_
