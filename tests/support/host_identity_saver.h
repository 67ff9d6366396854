#ifndef OPTS_TESTS_SUPPORT_HOST_IDENTITY_SAVER_H_
#define OPTS_TESTS_SUPPORT_HOST_IDENTITY_SAVER_H_

#include "fs.h"
#include "os.h"

namespace testsupport {

// Points systemFs at fs for the life of the object, then puts back systemFs
// and the process-wide release fields as they were. Header-only, because
// the fuzz build has no test support library.
class HostIdentitySaver {
 public:
  explicit HostIdentitySaver(opts::FileSystem& fs)
      : savedFs(opts::systemFs), savedRelease(opts::osReleaseInfo()) {
    opts::systemFs = &fs;
  }
  ~HostIdentitySaver() {
    opts::systemFs = savedFs;
    opts::osReleaseInfo() = savedRelease;
  }
  HostIdentitySaver(const HostIdentitySaver&) = delete;
  HostIdentitySaver& operator=(const HostIdentitySaver&) = delete;

 private:
  opts::FileSystem* const savedFs;
  const opts::ReleaseInfo savedRelease;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_HOST_IDENTITY_SAVER_H_
