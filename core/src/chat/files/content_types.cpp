/*
 * Reduces a declared content type to its bare lower-case form and picks out the video types from
 * it, falling back on the file name when the declaration says nothing.
 */
#include "chat/files/content_types.h"

#include <array>
#include <utility>

#include "text/ascii.h"

namespace murmelo::core {

namespace {

using text::ascii_lower;


}  // namespace

std::string_view trim_ascii_space(std::string_view t) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && white(t.front())) t.remove_prefix(1);
  while (!t.empty() && white(t.back())) t.remove_suffix(1);
  return t;
}

bool visible_ascii(std::string_view text) {
  // An empty text passes, as there is no byte to refuse.
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::string content_type_essence(std::string_view content_type) {
  return ascii_lower(trim_ascii_space(content_type.substr(0, content_type.find(';'))));
}

std::optional<std::string_view> video_type(std::string_view content_type) {
  static constexpr std::array<std::string_view, 4> videos{"video/mp4", "video/webm", "video/x-m4v", "video/quicktime"};
  const std::string e = content_type_essence(content_type);
  // The view returned is the table's literal, not the local string, so it stays valid after the
  // call.
  for (auto v : videos)
    if (e == v) return v;
  return std::nullopt;
}

std::optional<std::string_view> video_type_from_name(const std::optional<std::string>& declared,
                                                     std::string_view name) {
  // A specific declared type wins even when it is no video: "text/plain" with the name "a.mp4"
  // gives none.
  if (declared && *declared != "application/octet-stream") return std::nullopt;
  return video_type(guess_content_type(name));
}

}  // namespace murmelo::core
