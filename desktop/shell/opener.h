#pragma once
// Hands addresses and files to the system's default handlers (never through a shell).

#include <expected>
#include <string>
#include <string_view>

namespace vy::shell {

// True for the schemes a page's link may open outside: http, https, mailto, tel.
bool opener_scheme_allowed(std::string_view url);

// Opens `url` with the default handler of its scheme.
std::expected<void, std::string> open_url(const std::string& url);
// Opens a local file or folder with its default application.
std::expected<void, std::string> open_path(const std::string& path);
// Shows a file in the file manager (its folder when the file manager cannot select it).
// Fails when the file does not exist. Blocks for up to 2 s: call it off the main thread.
std::expected<void, std::string> reveal_path(const std::string& path);

}  // namespace vy::shell
