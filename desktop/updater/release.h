#pragma once
// The update feed's release document, as the update check reads it for one platform:
// the offered version, the package's address and its signature file, and whether the
// update is critical or below which version it becomes so.
//
// Threading: any thread; pure.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vy::desktop {

struct Release {
  std::string version;
  std::string url;
  std::string signature;  // the signature file's text
  bool critical = false;
  std::optional<std::string> min_version;
};

// The document's version, its platforms' entry for `platform` (url and base64
// signature), critical and min_version when of their types; the error the check logs.
std::expected<Release, std::string> read_release(std::string_view body, const std::string& platform);

}  // namespace vy::desktop
