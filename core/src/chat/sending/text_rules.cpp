/*
 * Counts and cuts text by walking it with unicode::each_char, so a cut falls where a character
 * starts.
 */
#include "chat/sending/text_rules.h"

#include "text/unicode_text.h"

namespace murmelo::core {

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  unicode::each_char(text, [&](std::size_t, std::size_t, std::int32_t) { ++n; });
  return n;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t end = text.size();
  std::size_t seen = 0;
  bool done = false;
  unicode::each_char(text, [&](std::size_t start, std::size_t, std::int32_t) {
    if (done) return;
    // The cut is the start of character n + 1: "añb" with n = 2 ends at byte 3. Shorter text stays
    // whole.
    if (seen == n) {
      end = start;
      done = true;
      return;
    }
    ++seen;
  });
  return std::string(text.substr(0, end));
}

ClientError input_error(std::string_view code) { return ClientError::server(std::string(code), std::nullopt, 400); }

}  // namespace murmelo::core
