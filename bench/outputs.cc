/*
 * Hashes the measured programs into a build identity and keeps two directories of written files,
 * one for the running build and one for the build before it. The constructor settles which
 * directory is which, keep() then moves files in and notes their names, and compare() goes through
 * the noted names, so it belongs after the last keep(). A difference becomes an error in the
 * shared report, while a file without a counterpart is just counted as new.
 */
#include "outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "files.h"
#include "inigen.h"

namespace bench {

std::string buildIdentity(const std::vector<std::string>& programs) {
  // 64-bit FNV-1a, carried on from one program to the next, so the order of programs counts. A
  // file that cannot be opened adds nothing.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const std::string& program : programs) {
    std::ifstream in(program, std::ios::binary);
    char buffer[1 << 16];
    // The last read usually falls short of the buffer and fails, so gcount() decides whether its
    // bytes still enter the hash.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        h = (h ^ static_cast<unsigned char>(buffer[i])) * 0x100000001b3ULL;
      }
    }
  }
  return format("%016llx", static_cast<unsigned long long>(h));
}

Outputs::Outputs(Report& into, const std::string& dataDir, std::string build)
    : report(into),
      last(dataDir + "/outputs/last"),
      previous(dataDir + "/outputs/previous"),
      identity(std::move(build)) {
  ::mkdir((dataDir + "/outputs").c_str(), 0755);
  const std::string stamp = readSmallFile(last + "/.build");
  // Running the same build again leaves previous in place, so the comparison stays with the older
  // build. On a change previous must go first, as a directory with files in it cannot be replaced
  // by rename.
  if (!stamp.empty() && stamp != this->identity) {
    std::filesystem::remove_all(previous);
    std::filesystem::rename(last, previous);
  }
  // Read after the move above, so that it names the set now in previous.
  previousIdentity = readSmallFile(previous + "/.build");
  std::filesystem::create_directories(last);
  std::ofstream(last + "/.build", std::ios::binary) << this->identity;
}

void Outputs::keep(const std::string& path, const std::string& name) {
  const std::string kept = last + "/" + name;
  if (std::rename(path.c_str(), kept.c_str()) != 0) {
    report.error(format("cannot keep %s as %s", path.c_str(), kept.c_str()));
    return;
  }
  names.push_back(name);
}

void Outputs::compare() {
  printHeading("Written files next to those of the build measured before");
  if (previousIdentity.empty()) {
    std::printf("  no earlier build's files in %s; %zu kept for the next\n",
                previous.c_str(), names.size());
    return;
  }
  int same = 0, missing = 0;
  for (const std::string& name : names) {
    const std::string before = previous + "/" + name;
    if (::access(before.c_str(), F_OK) != 0) {
      ++missing;
      continue;
    }
    if (auto diff = compareFiles(before, last + "/" + name)) {
      report.error(format("%s differs from build %s's: %s", name.c_str(),
                          previousIdentity.c_str(), diff->c_str()));
    } else {
      ++same;
    }
  }
  // What is neither same nor missing differs: 5 names with 3 same and 1 missing give 1.
  std::printf("  build %s against %s: %d identical, %zu differ, %d new\n",
              identity.c_str(), previousIdentity.c_str(), same,
              names.size() - static_cast<std::size_t>(same + missing), missing);
}

}  // namespace bench
