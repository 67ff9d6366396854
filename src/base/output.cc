#include "base/output.h"

#include <unistd.h>

#include <cerrno>
#include <streambuf>

namespace base {
namespace {

// Writes straight to a descriptor, unbuffered: every insertion reaches it
// at once, as the tool's lines are written whole.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int descriptor) : fd(descriptor) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    std::streamsize done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, text + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    return done;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }

 private:
  const int fd;
};

std::ostream& descriptorStream(int fd) {
  // Made on first use and never destroyed: a sender thread may still write
  // when the process ends.
  if (fd == 1) {
    static std::ostream* out = new std::ostream(new DescriptorBuffer(1));
    return *out;
  }
  static std::ostream* err = new std::ostream(new DescriptorBuffer(2));
  return *err;
}

}  // namespace

std::ostream& Output::stream() const {
  return held != nullptr ? *held : descriptorStream(fd);
}

void Output::flush() const {
  if (held != nullptr) held->flush();  // the descriptors' are unbuffered
}

}  // namespace base
