#pragma once
// Which content types the web view may be given whole, and how large: an allow-list,
// so a chat file that declares text/html, SVG or XML is never shown inline. Video
// types are the four a player takes as a stream.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// inline_size_limit and guess_content_type, shared with file sending.
#include "chat/files/checks.h"

namespace murmelo::core {

// Without blanks, tabs, carriage returns and line feeds at either end.
std::string_view trim_ascii_space(std::string_view text);
// Every byte visible ASCII (0x20..0x7E) or a tab: usable as a header value.
bool visible_ascii(std::string_view text);

// The text before ';', trimmed and ASCII-lowercased.
std::string content_type_essence(std::string_view content_type);

// "video/mp4", "video/webm", "video/x-m4v" or "video/quicktime"; none otherwise.
std::optional<std::string_view> video_type(std::string_view content_type);
// Only an absent type or exactly "application/octet-stream" lets the name decide.
std::optional<std::string_view> video_type_from_name(const std::optional<std::string>& declared,
                                                     std::string_view name);

}  // namespace murmelo::core
