#pragma once
// The application context: everything the window shell takes from the compiled
// configuration at start-up. Built once, on a thread with an 8 MiB stack, then moved
// to the shell.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "config/asset_server.h"
#include "config/assets.h"
#include "config/grants.h"
#include "config/invocation.h"
#include "config/semver.h"

namespace vy::desktop::config {

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// 4 bytes a pixel (red, green, blue, alpha), rows top to bottom.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AppContext {
  Config config;
  PackageDetails package;
  std::optional<RgbaImage> window_icon;
  std::optional<RgbaImage> tray_image;  // only for a tray the configuration describes
  std::shared_ptr<const PermissionAuthority> authority;
  std::shared_ptr<const AssetProvider> assets;
};

// Builds the whole context from compiled-in values and a copy of `assets`. Throws
// std::logic_error when a compiled-in value fails to parse (a fatal error of the build).
AppContext generate_app_context(const AssetRecord& assets);

inline constexpr std::size_t kAppContextStackSize = 8 * 1024 * 1024;

// Runs `job` on a new thread with a stack of `stack_size` bytes and waits for it; false
// when the thread cannot be created.
bool run_on_thread_with_stack(std::size_t stack_size, std::function<void()> job);

// generate_app_context on a thread of its own with an 8 MiB stack, waited for. The
// error is the text for the standard error stream: "unable to create thread with 8MiB
// stack", or the build's fatal error (start-up then exits with status 101).
std::expected<AppContext, std::string> generate_app_context_on_thread(const AssetRecord& assets);

// The program's own icon (PNG, compiled in).
std::span<const std::byte> default_icon_png();

// Decodes an icon image; the error reads "Can not load Image from icon resources: ...".
std::expected<RgbaImage, std::string> decode_icon(std::span<const std::byte> png);

// The default window icon from `png` (the program's own icon when not given); on failure
// one warning, "failed to load the default window icon from the application icon
// resource: <error>", and no icon.
std::optional<RgbaImage> load_default_window_icon(std::span<const std::byte> png = default_icon_png());

// The page-protocol server and the invocation check over the context's tables.
AssetServer make_asset_server(const AppContext& context);
InvocationGuard make_invocation_guard(const AppContext& context, std::string app_origin,
                                      std::vector<std::string> always_allowed = {});

}  // namespace vy::desktop::config
