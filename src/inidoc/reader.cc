/*
 * Gathers one required source and any further ones into a new document and parses them in order,
 * handing the document back only when the whole parse succeeds.
 */
#include "inidoc/reader.h"

#include <utility>

#include "inidoc/parser.h"

namespace inidoc {

Status Reload(File& file) { return parseSources(file); }

Result<std::unique_ptr<File>> LoadSources(LoadOptions options,
                                          DataSource source,
                                          std::vector<DataSource> more) {
  std::vector<DataSource> sources;
  sources.reserve(1 + more.size());
  sources.push_back(std::move(source));
  for (DataSource& s : more) sources.push_back(std::move(s));
  // Checked before parsing starts, so an empty stream source anywhere in the list stops the load
  // early.
  for (const DataSource& s : sources) {
    if (!namesSomething(s)) {
      return base::plainError(
          "error parsing data source: unknown type \"<nil>\"");
    }
  }
  auto f = std::make_unique<File>(std::move(options), std::move(sources));
  if (Status err = Reload(*f)) return *err;
  return f;
}

}  // namespace inidoc
