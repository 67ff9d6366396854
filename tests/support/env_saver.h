#ifndef OPTS_TESTS_SUPPORT_ENV_SAVER_H_
#define OPTS_TESTS_SUPPORT_ENV_SAVER_H_

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace testsupport {

// Sets or unsets an environment variable for the life of the object, then
// puts back what was there. A null value unsets it.
class EnvSaver {
 public:
  explicit EnvSaver(std::string variable) : name(std::move(variable)) {
    if (const char* value = std::getenv(name.c_str())) saved = value;
  }
  EnvSaver(std::string variable, const char* value)
      : EnvSaver(std::move(variable)) {
    if (value == nullptr) {
      unset();
    } else {
      set(value);
    }
  }
  EnvSaver(std::string variable, const std::string& value)
      : EnvSaver(std::move(variable), value.c_str()) {}
  ~EnvSaver() {
    if (saved) {
      ::setenv(name.c_str(), saved->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  EnvSaver(const EnvSaver&) = delete;
  EnvSaver& operator=(const EnvSaver&) = delete;

  void set(const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset() { ::unsetenv(name.c_str()); }

 private:
  const std::string name;
  std::optional<std::string> saved;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_ENV_SAVER_H_
