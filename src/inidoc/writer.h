#ifndef OPTS_INIDOC_WRITER_H_
#define OPTS_INIDOC_WRITER_H_

#include <string>
#include <string_view>

#include "inidoc/file.h"
#include "inidoc/quoting.h"

// The writer: a document composed as text in a layout (livefile/save.h
// writes that text over a file).
//
// Layouts, for a section holding the keys "a" and "long":
//   aligned (isAligned):   "a    = 1\nlong = 2\n"
//   compact (otherwise):   "a=1\nlong=2\n"
//
// Every name and value is written in a form that the reader reads back as
// the same bytes, and every value in one PHP reads as this tool does
// (quoting.h). Names the dialect cannot express (set through the API only:
// an empty name, a name with white space at its ends or a line feed, a
// plain key named "-") and values no form gives PHP make writeToBuffer
// fail, and the save then leaves the file untouched.
namespace inidoc {

// How the text is laid out, as one value for one composition.
struct Layout {
  // Ends every written line; comments are split into lines at it.
  std::string lineEnding = "\n";
  // Pads the names of each section to a common width, one space on each
  // side of the delimiter.
  bool isAligned = true;
  // One space on each side of the delimiter even when not aligned.
  bool isSpacedDelimiter = false;
  // Around the delimiter when neither isAligned nor isSpacedDelimiter is on.
  std::string delimiterPadLeft = "", delimiterPadRight = "";
  // One empty line after every section but the last.
  bool isBlankLineBetweenSections = true;
  // Writes the header of the default section when it comes first.
  bool isDefaultHeaderWritten = false;

  // The process-wide switches below, as they stand now.
  static Layout FromSwitches();
};

// The process-wide switches, the layout a composition takes when it is
// given none. They are plain variables: set them on one thread, before
// composing. Their values at start are those of a default Layout.
extern std::string LineEnding;                           // "\n"
extern bool AlignedOutput;                               // true
extern bool SpacedDelimiter;                             // false
extern std::string DelimiterPadLeft, DelimiterPadRight;  // "" and ""
extern bool BlankLineBetweenSections;                    // true
extern bool WriteDefaultHeader;                          // false

// The whole document as text in layout, or, without one, in the layout of
// the switches, read once when composing starts. indent goes before the
// keys of sections other than the default one (the tool passes ""). A key
// of several values is written as one line per value, each after its own
// comment lines. Fails, and gives no text, with "cannot write key %q in
// section %q: REASON" or "cannot write section %q: REASON" for a name
// without a form, and with "KEY: no quoting gives PHP this value", the path
// and line where the value was read beside it, for a value no form gives
// PHP as this tool reads it (quoting.h).
// Holds no lock over its walk: it takes the document's shared lock for each
// section and key lookup only, so no thread may change the document
// meanwhile.
Result<std::string> writeToBuffer(const File& file, std::string_view indent);
Result<std::string> writeToBuffer(const File& file, std::string_view indent,
                                  const Layout& layout);

// The rules writeToBuffer writes each key by, for writers of single lines.
// The form of key's name where the reader gives the next "-" key of the
// section the number counter: "-" when that reads back as the key's name
// ("#N", an auto-increment key; counter then goes up by one), else the form
// chooseNameForm gives. Fails with "cannot write key %q in section %q:
// REASON".
Result<NameForm> chooseKeyNameForm(const Key& key, unsigned& counter,
                                   const ByteClasses& classes);
// The form of the value of line (a key, or one of its shadows) that
// chooseValueForm gives. Fails with "KEY: no quoting gives PHP this value",
// the path and line where the value was read beside it.
Result<ValueForm> chooseKeyValueForm(const Key& line,
                                     const ByteClasses& classes);

}  // namespace inidoc

#endif  // OPTS_INIDOC_WRITER_H_
