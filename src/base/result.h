#ifndef OPTS_BASE_RESULT_H_
#define OPTS_BASE_RESULT_H_

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// Kinds exist only where a caller must tell errors apart; the rest are Plain.
enum class ErrorKind { Plain, ErrDelimiterNotFound, ErrEmptyKeyName };

// message is the text "%v" shows; nobody rewrites it on the way up.
struct Error {
  ErrorKind kind = ErrorKind::Plain;
  std::string message;
};

inline Error plainError(std::string message) {
  return Error{ErrorKind::Plain, std::move(message)};
}

// "An error or nothing".
using Status = std::optional<Error>;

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
