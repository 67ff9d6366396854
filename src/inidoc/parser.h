#ifndef OPTS_INIDOC_PARSER_H_
#define OPTS_INIDOC_PARSER_H_

#include "inidoc/file.h"

namespace inidoc {

// Reads every source of f, in order, into f, in the dialect reader.h
// describes; the first error ends the read, and f keeps what the lines
// before it gave.
Status parseSources(File& f);

}  // namespace inidoc

#endif  // OPTS_INIDOC_PARSER_H_
