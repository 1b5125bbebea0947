/*
 * Rewrites text byte by byte into a new string, so a UTF-8 character of three bytes becomes three
 * escapes. The encoders differ in the bytes they escape and in how they treat "%": path and query
 * share one loop that keeps a valid escape, form and segment escape every "%", and the unsafe set
 * leaves "%" alone. Encoding twice is therefore harmless for path, query and unsafe, but turns
 * "%20" into "%2520" for form and segment.
 */
#include "url/percent.h"

#include "text/ascii.h"

namespace murmelo::url {
namespace {

void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// Looks only at the two bytes after `i`; the callers test for the "%" itself. The length test
// comes first, so a "%4" at the end of the text is refused without a read past it.
bool valid_escape_at(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text::is_hex_digit(text[i + 1]) && text::is_hex_digit(text[i + 2]);
}

std::string encode_address_part(std::string_view text, bool query) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    bool encode = c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '[' ||
                  c == ']' || c == '|' || c == '^' || c == '\\' || c == '`' || c == '{' || c == '}';
    if (!query && c == '?') encode = true;
    if (query && c == '\'') encode = true;
    // "100%" becomes "100%25" and "%zz" becomes "%25zz", while "%41" passes unchanged.
    if (c == '%' && !valid_escape_at(text, i)) encode = true;
    if (encode) append_escape(out, c);
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

std::string percent_encode_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::string percent_encode_path(std::string_view text) { return encode_address_part(text, false); }
std::string percent_encode_query(std::string_view text) { return encode_address_part(text, true); }

std::string percent_encode_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool encode = c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' ||
                        c == '`' || c == '{' || c == '}' || c == '/' || c == '\\' || c == '%';
    if (encode) append_escape(out, c);
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string percent_encode_unsafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool encode = c >= 0x80 || c <= 0x20 || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
                        c == '}' || c == '|' || c == '\\' || c == '^';
    if (encode) append_escape(out, c);
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && valid_escape_at(text, i)) {
      out.push_back(static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 + text::hex_digit_value(text[i + 2])));
      // Steps over the digits just used, so decoding is a single pass: "%2541" gives "%41", not
      // "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace murmelo::url
