// korv_bench_doc MODE FILE: one document load and save for korv_bench, in a
// process of its own so that its time and peak memory are the document's.
// Loads FILE and writes it back over itself in the layout of an update run
// without -pretty. MODE is how it saves:
//   seam   as an update saves: through the live-file seam, with the trusted
//          path, the exclusive lock, the journal of the previous bytes and
//          the save in place
//   plain  read whole and written back with SaveTo: no checks, no lock, no
//          journal
// Prints nothing; exits 1 with the error on standard error.

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "base/fs.h"
#include "inidoc/writer.h"
#include "livefile/live_file.h"
#include "livefile/load.h"
#include "livefile/save.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "korv_bench_doc: %s\n", message.c_str());
  return 1;
}

int saveThroughSeam(const std::string& path) {
  base::Diagnostics diag(std::cerr, false);
  auto live =
      livefile::osLiveFiles().Open(path, livefile::Purpose::Update, diag);
  if (!live) return fail(live.error().message);
  auto content = (*live)->Read();
  if (!content) return fail(content.error().message);
  auto file = livefile::parseIni(std::move(content->bytes), path);
  if (!file) return fail(file.error().message);
  inidoc::Layout layout = inidoc::Layout::FromSwitches();
  layout.isAligned = false;
  auto text = inidoc::writeToBuffer(**file, "", layout);
  if (!text) return fail(text.error().message);
  auto saved = (*live)->Save(*text, livefile::loadedBytes(**file));
  if (!saved) return fail(saved.error().message);
  if (*saved == livefile::SaveOutcome::Changed)
    return fail(path + " changed while it was saved");
  // As in the tool, the document lives until the process ends.
  (void)file->release();
  return 0;
}

int savePlainly(const std::string& path) {
  auto file = livefile::loadIni(base::osFileSystem(), path);
  if (!file) return fail(file.error().message);
  inidoc::AlignedOutput = false;
  if (auto err = livefile::SaveTo(**file, path)) return fail(err->message);
  (void)file->release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "seam") return saveThroughSeam(argv[2]);
  if (mode == "plain") return savePlainly(argv[2]);
  std::fprintf(stderr, "usage: %s seam|plain FILE\n", argv[0]);
  return 2;
}
