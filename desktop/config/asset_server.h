#pragma once
// Serves the page protocol from the embedded assets: resolves a request path to an
// asset key (with the single-page fallbacks for navigations), picks the content type
// and attaches the completed content-security policy to HTML pages.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets.h"
#include "config/csp.h"

namespace vy::desktop::config {

struct AssetHeader {
  std::string name;
  std::string value;
};

struct AssetResponse {
  int status = 200;
  std::vector<AssetHeader> headers;  // "Content-Type", and on HTML pages "Content-Security-Policy"
  std::vector<std::byte> body;

  std::optional<std::string_view> header(std::string_view name) const;
};

// The request path made ready for lookup: without query or fragment (and without a
// scheme and host, when a whole address is given), one trailing "/" removed,
// percent-decoded (bytes that are not UTF-8 become U+FFFD), one leading "/" removed,
// and "index.html" when nothing is left.
std::string asset_request_path(std::string_view request);

// The asset key of a path: "/" in front, "/" and "\" both separate segments, empty and
// "." segments dropped, ".." kept (it matches no key).
std::string asset_key(std::string_view path);

// The content type of an asset: from the extension for text formats, else from the
// content's signature, else from the extension again.
std::string content_type_for(std::string_view key, std::span<const std::byte> bytes);

class AssetServer {
 public:
  // `policy` absent: no policy header. `complete_per_page` false: the policy goes out
  // as configured, without the script hashes and nonces.
  AssetServer(std::shared_ptr<const AssetProvider> assets,
              std::optional<ContentSecurityPolicy> policy, bool complete_per_page = true);

  // Thread-safe; each call unpacks into its own buffer.
  AssetResponse serve(std::string_view request) const;

 private:
  std::shared_ptr<const AssetProvider> assets_;
  std::optional<ContentSecurityPolicy> policy_;
  bool complete_per_page_;
};

}  // namespace vy::desktop::config
