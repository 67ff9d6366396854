#ifndef OPTS_BASE_BYTES_H_
#define OPTS_BASE_BYTES_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/huge_pages.h"

namespace base {

// Bytes of one owner, such as the content of a file. Growing them leaves the
// new bytes uninitialised, so a read fills a buffer that was never
// zero-filled first, as a std::string's would be. Moving never copies the
// bytes, and views of them stay valid across moves; the moved-from value is
// empty.
class Bytes {
 public:
  Bytes() = default;
  // Copies of a text.
  Bytes(std::string_view text) { assign(text); }
  Bytes(const char* text) : Bytes(std::string_view(text)) {}
  Bytes(const std::string& text) : Bytes(std::string_view(text)) {}
  Bytes(const Bytes& other) { assign(other); }
  Bytes& operator=(const Bytes& other) {
    if (this != &other) assign(other);
    return *this;
  }
  Bytes(Bytes&& other) noexcept
      : buffer(std::move(other.buffer)),
        length(std::exchange(other.length, 0)),
        capacity(std::exchange(other.capacity, 0)) {}
  Bytes& operator=(Bytes&& other) noexcept {
    buffer = std::move(other.buffer);
    length = std::exchange(other.length, 0);
    capacity = std::exchange(other.capacity, 0);
    return *this;
  }

  char* data() { return buffer.get(); }
  const char* data() const { return buffer.get(); }
  std::size_t size() const { return length; }
  bool empty() const { return length == 0; }
  std::string_view view() const { return {buffer.get(), length}; }
  operator std::string_view() const { return view(); }

  // Keeps the first size bytes; bytes beyond the old size are uninitialised.
  // Growing at least doubles the room, so growing byte by byte stays linear.
  void resize(std::size_t size) {
    if (size > capacity) {
      const std::size_t room = std::max(size, 2 * capacity);
      // new char[] leaves the bytes uninitialised.
      std::unique_ptr<char[]> grown(new char[room]);
      adviseHugePages(grown.get(), room);
      if (length > 0) std::memcpy(grown.get(), buffer.get(), length);
      buffer = std::move(grown);
      capacity = room;
    }
    length = size;
  }

  friend bool operator==(const Bytes& a, std::string_view b) {
    return a.view() == b;
  }

 private:
  void assign(std::string_view text) {
    length = 0;
    resize(text.size());
    if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
  }

  std::unique_ptr<char[]> buffer;
  std::size_t length = 0, capacity = 0;
};

}  // namespace base

#endif  // OPTS_BASE_BYTES_H_
