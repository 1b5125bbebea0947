#pragma once
// Texts typed into the sign-in and account forms are cleaned before they are sent: blanks trimmed
// or removed by the Unicode White_Space property, addresses and names lower-cased with
// full Unicode case mapping. Passwords never pass through here.

#include <string>
#include <string_view>

namespace murmelo::core::input {

// Whether the code point has the White_Space property.
bool is_white_space(char32_t c);
// The text without White_Space characters at either end.
std::string trim(std::string_view text);
// The text without any White_Space character, wherever it stands.
std::string remove_white_space(std::string_view text);
// Full Unicode lower-casing (root locale: no language-specific rules).
std::string lower(std::string_view text);

}  // namespace murmelo::core::input
