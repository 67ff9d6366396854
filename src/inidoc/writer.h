#ifndef OPTS_INIDOC_WRITER_H_
#define OPTS_INIDOC_WRITER_H_

#include <string>

#include "inidoc/file.h"

// The writer's process-wide settings. File::writeToBuffer composes a document
// as text with them (livefile/save.h writes that text over a file). They are
// plain variables: set them on one thread, before composing.
//
// Layouts, for a section holding the keys "a" and "long":
//   aligned (AlignedOutput):   "a    = 1\nlong = 2\n"
//   compact (otherwise):       "a=1\nlong=2\n"
//
// Every name and value that the reader produces is written in a form that
// the reader reads back as the same bytes. Names and values that the dialect
// cannot express (set through the API only: an empty name, a name with white
// space at its ends or a line feed, a plain key named "-", a multi-line value
// holding both """ and a backquote before its last line) make
// writeToBuffer fail, and the save then leaves the file untouched.
//
// writeToBuffer reads the switches once, when it starts, and holds no lock
// over its walk: it takes the document's shared lock for each section and
// key lookup only, so no thread may change the document meanwhile.
namespace inidoc {

// Ends every written line; comments are split into lines at it.
extern std::string LineEnding;  // "\n"
// Pads the names of each section to a common width, one space on each side
// of the delimiter. The driver turns it off unless -pretty is given.
extern bool AlignedOutput;  // true
// One space on each side of the delimiter even when not aligned.
extern bool SpacedDelimiter;  // false
// Around the delimiter when neither AlignedOutput nor SpacedDelimiter is on.
extern std::string DelimiterPadLeft, DelimiterPadRight;  // "" and ""
// One empty line after every section but the last.
extern bool BlankLineBetweenSections;  // true
// Writes the header of the default section when it comes first.
extern bool WriteDefaultHeader;  // false

}  // namespace inidoc

#endif  // OPTS_INIDOC_WRITER_H_
