#ifndef OPTS_TESTS_SUPPORT_HOST_IDENTITY_SAVER_H_
#define OPTS_TESTS_SUPPORT_HOST_IDENTITY_SAVER_H_

#include "base/fs.h"
#include "report/os.h"

namespace testsupport {

// Points systemFs at fs for the life of the object, then puts back systemFs
// and the process-wide release fields as they were. Header-only, because
// the fuzz build has no test support library.
class HostIdentitySaver {
 public:
  explicit HostIdentitySaver(base::FileSystem& fs)
      : savedFs(report::systemFs), savedRelease(report::osReleaseInfo()) {
    report::systemFs = &fs;
  }
  ~HostIdentitySaver() {
    report::systemFs = savedFs;
    report::osReleaseInfo() = savedRelease;
  }
  HostIdentitySaver(const HostIdentitySaver&) = delete;
  HostIdentitySaver& operator=(const HostIdentitySaver&) = delete;

 private:
  base::FileSystem* const savedFs;
  const report::ReleaseInfo savedRelease;
};

}  // namespace testsupport

#endif  // OPTS_TESTS_SUPPORT_HOST_IDENTITY_SAVER_H_
