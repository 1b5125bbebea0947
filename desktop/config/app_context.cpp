/*
 * Builds the application context the shell starts from: configuration, assets, window icon,
 * package data and permission table. The work can be run on a thread with a chosen stack size,
 * whose creator waits for it and gets either the context or an error text. The asset server and
 * the invocation guard are made from the finished context afterwards and share its assets and
 * authority. A bad icon only leaves the window without one, while a bad version stops the build.
 */
#include "config/app_context.h"

#include <png.h>
#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "logging/log.h"
#include "vy/build_settings.h"

namespace vy::desktop::config {
namespace {

std::shared_ptr<spdlog::logger> logger() { return murmelo::core::logging::logger("vy_desktop::config"); }

// Gives pthread_create the plain function it needs. The argument points to the caller's job, which
// is not owned here.
void* run_job(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

AppContext generate_app_context(const AssetRecord& assets) {
  AppContext context;
  context.config = build_config();
  context.assets = std::make_shared<const AssetProvider>(assets);
  context.window_icon = load_default_window_icon();

  // Dereferenced without a test because build_config always sets the product name; that must stay
  // so.
  context.package.name = *context.config.product_name;
  auto version = parse_semver(build_settings::kVersion);
  if (!version) throw std::logic_error("the package version does not parse: " + version.error());
  context.package.version = std::move(*version);
  context.package.authors = "";
  context.package.description = "Vy: the company messenger";
  context.package.package_name = "vy-desktop";

  context.authority = std::make_shared<const PermissionAuthority>(build_permission_authority());
  return context;
}

// Blocks until the job has ended; false means that it never ran. The job must not let an exception
// out, as that would end the process from the new thread.
bool run_on_thread_with_stack(std::size_t stack_size, std::function<void()> job) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  // The thread gets a pointer to the local job, which stays valid only because of the join below;
  // detaching the thread would break that.
  bool started = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
                 pthread_create(&thread, &attr, &run_job, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return false;
  pthread_join(thread, nullptr);
  return true;
}

std::expected<AppContext, std::string> generate_app_context_on_thread(const AssetRecord& assets) {
  std::optional<AppContext> result;
  std::string error;
  // The lambda writes to the caller's locals by reference. This needs no lock, since they are read
  // only after the join.
  bool ran = run_on_thread_with_stack(kAppContextStackSize, [&] {
    try {
      result = generate_app_context(assets);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "the application context could not be built";
    }
  });
  if (!ran) return std::unexpected("unable to create thread with 8MiB stack");
  if (!result) return std::unexpected(error);
  return std::move(*result);
}

std::expected<RgbaImage, std::string> decode_icon(std::span<const std::byte> png) {
  const std::string prefix = "Can not load Image from icon resources: ";
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return std::unexpected(prefix + image.message);
  // Asks libpng to convert whatever the file holds to 8-bit RGBA, four bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  // A resource icon is small; refuse anything absurd before allocating.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    // The begin call succeeded, so libpng holds read state that this early exit must release.
    png_image_free(&image);
    return std::unexpected(prefix + "icon size out of range");
  }
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  // A 32 x 32 icon needs 32 * 32 * 4 = 4096 bytes; the limit above keeps this at 64 MiB or less.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    // Copied before the image is released, because the text lives inside the image structure.
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(prefix + message);
  }
  return out;
}

std::optional<RgbaImage> load_default_window_icon(std::span<const std::byte> png) {
  auto icon = decode_icon(png);
  if (icon) return std::move(*icon);
  auto log = logger();
  if (log->should_log(spdlog::level::warn))
    log->warn("failed to load the default window icon from the application icon resource: {}", icon.error());
  return std::nullopt;
}

AssetServer make_asset_server(const AppContext& context) {
  const SecurityConfig& security = context.config.app.security;
  // The setting says "do not modify" and the server's argument says "modify", hence the negation:
  // the default false becomes true.
  return AssetServer(context.assets, security.csp, !security.dangerous_disable_asset_csp_modification);
}

InvocationGuard make_invocation_guard(const AppContext& context, std::string app_origin,
                                      std::vector<std::string> always_allowed) {
  return InvocationGuard(context.authority, std::move(app_origin), std::move(always_allowed));
}

}  // namespace vy::desktop::config
