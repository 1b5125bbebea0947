#pragma once
// The fuzz inputs' lines: the next one taken off the front (without its newline).
#include <string_view>

namespace vy::desktop::fuzz {

inline std::string_view next_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace vy::desktop::fuzz
