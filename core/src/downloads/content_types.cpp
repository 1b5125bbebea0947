/*
 * Sorts files by MIME type and by name: how large a type may be to be shown inline, which types
 * count as video, and what type a bare file name suggests. Declared types are first cut down to a
 * trimmed lower-case essence, so parameters and letter case do not affect the table look-ups. The
 * functions keep no state, and an unknown type gives none or the generic binary type, not an
 * error.
 */
#include "downloads/content_types.h"

#include <array>
#include <utility>

namespace murmelo::core {

namespace {

// Changes A to Z alone, whatever the locale; bytes of UTF-8 text pass through as they are.
std::string lower(std::string_view t) {
  std::string out(t);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

constexpr std::uint64_t kImageCeiling = 20ull << 20;
constexpr std::uint64_t kMediaCeiling = 25ull << 20;
constexpr std::uint64_t kStickerCeiling = 128ull << 10;

}  // namespace

std::string_view trim_ascii_space(std::string_view t) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!t.empty() && white(t.front())) t.remove_prefix(1);
  while (!t.empty() && white(t.back())) t.remove_suffix(1);
  return t;
}

// Tab and 0x20 to 0x7E pass, while line breaks and bytes above 0x7E fail. Empty text passes.
bool visible_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

// "Image/PNG ; q=1" becomes "image/png". Without a semicolon find gives npos, and substr then
// takes the whole text.
std::string content_type_essence(std::string_view content_type) {
  return lower(trim_ascii_space(content_type.substr(0, content_type.find(';'))));
}

std::optional<std::uint64_t> inline_size_limit(std::string_view content_type) {
  static constexpr std::array<std::string_view, 4> images{"image/png", "image/gif", "image/jpeg", "image/webp"};
  static constexpr std::array<std::string_view, 11> media{"audio/mp4",  "audio/aac",   "audio/ogg",      "audio/wav",
                                                          "audio/mpeg", "audio/webm",  "audio/wave",     "audio/x-wav",
                                                          "application/ogg", "video/mp4", "video/webm"};
  const std::string e = content_type_essence(content_type);
  // The match is exact, so image/svg+xml gets no limit although guess_content_type can return it.
  for (auto t : images)
    if (e == t) return kImageCeiling;
  for (auto t : media)
    if (e == t) return kMediaCeiling;
  if (e == "application/x-tgsticker") return kStickerCeiling;
  return std::nullopt;
}

std::string guess_content_type(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
      {"png", "image/png"},        {"gif", "image/gif"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"webp", "image/webp"},        {"svg", "image/svg+xml"},
      {"mp3", "audio/mpeg"},       {"m4a", "audio/mp4"},          {"aac", "audio/aac"},
      {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},          {"opus", "audio/ogg"},
      {"wav", "audio/wav"},        {"weba", "audio/webm"},        {"mp4", "video/mp4"},
      {"m4v", "video/x-m4v"},      {"mov", "video/quicktime"},    {"webm", "video/webm"},
      {"pdf", "application/pdf"},  {"txt", "text/plain"},         {"html", "text/html"},
      {"json", "application/json"}, {"tgs", "application/x-tgsticker"}, {"zip", "application/zip"},
  }};
  // The last dot decides: "a.tar.gz" is looked up as "gz" and falls to the generic type, while
  // ".png" counts as a PNG.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = lower(name.substr(dot + 1));
  for (const auto& [e, t] : types)
    if (ext == e) return std::string(t);
  return "application/octet-stream";
}

std::optional<std::string_view> video_type(std::string_view content_type) {
  static constexpr std::array<std::string_view, 4> videos{"video/mp4", "video/webm", "video/x-m4v", "video/quicktime"};
  const std::string e = content_type_essence(content_type);
  // Returns the table's own entry, not a view into e, so the result stays valid after e is gone.
  for (auto v : videos)
    if (e == v) return v;
  return std::nullopt;
}

std::optional<std::string_view> video_type_from_name(const std::optional<std::string>& declared,
                                                     std::string_view name) {
  // A specific declared type wins even when it is no video; the name is used when the type is
  // absent or exactly the generic one.
  if (declared && *declared != "application/octet-stream") return std::nullopt;
  return video_type(guess_content_type(name));
}

}  // namespace murmelo::core
