#pragma once
// Text written straight into a string's room: the string is kept at its whole size
// while writing, `len` bytes of it written. std::string's own appends are calls into
// the library, one for every piece, and most pieces of JSON are a few bytes.

#include <cstddef>
#include <string>

namespace murmelo::json {

// Makes room for n more bytes after the `len` written, keeping those.
void grow_text_room(std::string& s, std::size_t len, std::size_t n);

inline char* text_room(std::string& s, std::size_t len, std::size_t n) {
  if (s.size() - len < n) [[unlikely]]
    grow_text_room(s, len, n);
  return s.data() + len;
}

}  // namespace murmelo::json
