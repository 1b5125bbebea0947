#pragma once
// Small Unicode helpers for texts shown natively or checked here (device name,
// notifications, links).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy::desktop {

// Code points of UTF-8 text; nullopt on invalid input.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view s);
// Code points of UTF-8 text, each invalid byte read as U+FFFD.
std::vector<char32_t> decode_utf8_lossy(std::string_view s);
void append_utf8(char32_t cp, std::string& out);
bool is_unicode_space(char32_t c);
// The text without Unicode white space at either end (invalid bytes become U+FFFD).
std::string trim_unicode_space(std::string_view text);

}  // namespace vy::desktop
