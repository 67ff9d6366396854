#ifndef OPTS_TESTS_SUPPORT_SCRATCH_DIR_H_
#define OPTS_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// A fresh directory under the system's temporary directory, named after
// prefix; removed with all it holds when the object goes. path() is empty
// when the directory could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX"))
            .string();
    if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return dir; }

 private:
  std::filesystem::path dir;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_SCRATCH_DIR_H_
