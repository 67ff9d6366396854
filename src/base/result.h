#ifndef OPTS_BASE_RESULT_H_
#define OPTS_BASE_RESULT_H_

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// Kinds exist only where a caller must tell errors apart; the rest are Plain.
enum class ErrorKind {
  Plain,
  ErrDelimiterNotFound,
  ErrEmptyKeyName,
  ErrFileChanged,  // a file changed between its read and its save
};

// message is the text "%v" shows; nobody rewrites it on the way up. Where
// the error comes from travels beside it: the file a load read, and the
// 1-based number of the offending line (0 when no line is to blame).
struct Error {
  ErrorKind kind = ErrorKind::Plain;
  std::string message;
  int line = 0;
  std::string path;
};

// The error as one line of text, without a line feed: "PATH:LINE: MESSAGE",
// "PATH: MESSAGE" or "MESSAGE", as far as the error knows where it comes
// from. A line ending at the end of the message (the reader quotes the
// offending line with its own) is dropped:
//   {message "key-value delimiter not found: foo\n", line 12, path "m.ini"}
//   gives "m.ini:12: key-value delimiter not found: foo"
std::string errorLine(const Error& error);

inline Error plainError(std::string message) {
  Error error;
  error.message = std::move(message);
  return error;
}

// "An error or nothing": ok() when nothing went wrong; otherwise it holds
// the Error, and tests true so that the error can be passed up in one line.
// A dropped Status draws a warning, as a dropped Result does:
//   if (base::Status err = SaveTo(file, path)) return err;  // passed up
//   if (status.ok()) ...                                    // it went well
//   return std::nullopt;                                    // nothing wrong
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(std::nullopt_t) {}
  Status(Error error) : state(std::move(error)) {}

  bool ok() const { return !state.has_value(); }
  // True when something went wrong.
  explicit operator bool() const { return state.has_value(); }
  bool has_value() const { return state.has_value(); }

  Error& operator*() { return *state; }
  const Error& operator*() const { return *state; }
  Error* operator->() { return &*state; }
  const Error* operator->() const { return &*state; }

 private:
  std::optional<Error> state;
};

template <class T>
class [[nodiscard]] Result {  // a T, or the Error that prevented it
 public:
  Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const { return state.index() == 0; }
  bool has_value() const { return state.index() == 0; }

  T& value() { return std::get<0>(state); }
  const T& value() const { return std::get<0>(state); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state); }

 private:
  std::variant<T, Error> state;
};

}  // namespace base

#endif  // OPTS_BASE_RESULT_H_
