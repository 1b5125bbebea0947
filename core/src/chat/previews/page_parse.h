#pragma once
// A fetched page turned into what a preview shows: the text decoded by its charset
// (header first, then the first 2 KiB of the page, UTF-8 otherwise), then a scan of
// the tags before the first body tag for the title and the Open Graph and Twitter
// card meta keys. No document tree is built; every function is one forward pass and
// never fails.

#include <optional>
#include <string>
#include <string_view>

namespace murmelo::core {

struct PreviewFields {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site_name;
  std::optional<std::string> image;  // as written; relative addresses left to the caller
  friend bool operator==(const PreviewFields&, const PreviewFields&) = default;
};

// The page as UTF-8; malformed input becomes U+FFFD.
std::string decode_page_text(std::string_view bytes, std::string_view content_type_lower);
PreviewFields parse_preview_html(std::string_view text);

std::string decode_html_entities(std::string_view text);
// Directional overrides and controls dropped, white space runs as one space, cut to
// `limit` characters with "…"; none when nothing is left.
std::optional<std::string> clean_preview_text(std::string_view text, std::size_t limit);
// The host of a serialised URL without a leading "www."; none without a host.
std::optional<std::string> site_name_from_url(std::string_view url);

}  // namespace murmelo::core
