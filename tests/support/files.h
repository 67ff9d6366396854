#ifndef OPTS_TESTS_SUPPORT_FILES_H_
#define OPTS_TESTS_SUPPORT_FILES_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// Whole files in and out, for setting up and checking what a test's files
// hold. They go through the standard library, not the code under test.
// Header-only, because the fuzz build has no test support library.
namespace testsupport {

// The bytes of the file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the file hold exactly bytes, creating it when needed.
inline void writeFile(const std::filesystem::path& path,
                      std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_FILES_H_
