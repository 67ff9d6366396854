#ifndef OPTS_BASE_OUTPUT_H_
#define OPTS_BASE_OUTPUT_H_

#include <ostream>

namespace base {

// Where the tool writes its output or its error lines: a stream the caller
// holds (tests pass a std::ostringstream), or the process's standard output
// or error, whose stream is made on first use. Making any std::ostream
// initialises the C++ locale, and std::cout is made by a static initialiser
// before main: together 0.18-0.27 ms of every run, measured, most of what a
// small update may cost over /bin/true. A run that writes nothing now never
// pays it. A value, cheap to copy: copies share the stream.
class Output {
 public:
  // Implicit, so that a stream stands wherever an Output is asked for.
  Output(std::ostream& stream) : held(&stream) {}  // NOLINT
  static Output standardOutput() { return Output(1); }
  static Output standardError() { return Output(2); }

  std::ostream& stream() const;
  template <class T>
  std::ostream& operator<<(const T& value) const {
    return stream() << value;
  }
  // Flushes the stream, if it was made.
  void flush() const;

 private:
  explicit Output(int descriptor) : fd(descriptor) {}
  std::ostream* held = nullptr;
  int fd = -1;
};

}  // namespace base

#endif  // OPTS_BASE_OUTPUT_H_
