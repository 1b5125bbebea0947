#pragma once
// The first link of a message text, found the same way wherever it matters (the
// preview command, the preview sent with a message, a received preview), and the
// normal form of one link: absolute http or https, with a host, no user information,
// no fragment, at most 2048 bytes. Pure functions; nothing fails, a refused candidate
// is skipped.

#include <optional>
#include <string>
#include <string_view>

namespace murmelo::url {

inline constexpr std::size_t kMaxLinkBytes = 2048;

std::optional<std::string> find_first_link(std::string_view text);
std::optional<std::string> normalize_link_url(std::string_view candidate);

// What a browser's address parser does before the strict parse: a Unicode host takes
// its ASCII form (UTS #46), non-ASCII bytes and the characters a URL cannot hold as
// they stand are percent-encoded. None for a host that has no ASCII form.
std::optional<std::string> encode_link_for_parse(std::string_view text);

}  // namespace murmelo::url
