/*
 * Turns the fixed list of window capabilities into a table of command grants. Each permission
 * reference is expanded through the catalogue, and each command it allows gets a grant for that
 * capability's window pattern. A bad pattern or an unknown reference throws, so no partial table
 * is returned.
 */
#include "config/grants.h"

#include <array>
#include <stdexcept>

namespace vy::desktop::config {
namespace {

constexpr std::array<std::string_view, 4> kCallPermissions{
    "core:event:default", "core:window:allow-set-focus", "core:window:allow-show",
    "core:window:allow-start-dragging"};

// The size must keep step with the list: a larger number would leave empty references at the end,
// and a smaller one does not compile.
constexpr std::array<std::string_view, 17> kMainPermissions{
    "core:app:default",
    "core:event:default",
    "window-state:default",
    "core:webview:allow-set-webview-background-color",
    "core:webview:allow-set-webview-zoom",
    "core:window:allow-close",
    "core:window:allow-internal-toggle-maximize",
    "core:window:allow-is-maximized",
    "core:window:allow-minimize",
    "core:window:allow-set-background-color",
    "core:window:allow-set-badge-count",
    "core:window:allow-set-focus",
    "core:window:allow-set-fullscreen",
    "core:window:allow-set-title",
    "core:window:allow-show",
    "core:window:allow-start-dragging",
    "core:window:allow-toggle-maximize"};

// Holds views of the two arrays above, which last as long as the program.
constexpr std::array<WindowCapability, 2> kCapabilities{
    WindowCapability{"call", kCallPermissions},
    WindowCapability{"main", kMainPermissions}};

// Different references can lead to the same command, so a second grant with the same window
// pattern text is dropped. The same command for "call" and "main" keeps two grants under one key.
void add_grant(GrantTable& table, const std::string& key, const GlobPattern& window) {
  std::vector<CommandGrant>& grants = table[key];
  for (const auto& g : grants)
    if (g.windows.size() == 1 && g.windows.front().source() == window.source()) return;
  grants.push_back(CommandGrant{.scope_id = std::nullopt,
                                .windows = {window},
                                .webviews = {},
                                .context = LocalPageContext{}});
}

}  // namespace

std::span<const WindowCapability> window_capabilities() { return kCapabilities; }

GrantTable resolve_window_grants(const PermissionCatalogue& catalogue,
                                 std::span<const WindowCapability> capabilities) {
  GrantTable table;
  for (const WindowCapability& cap : capabilities) {
    auto window = GlobPattern::compile(cap.window);
    if (!window) throw std::logic_error(window.error());
    for (std::string_view reference : cap.permissions) {
      std::vector<PermissionRef> refs = expand_permission_ref(catalogue, "", reference);
      // An empty expansion is treated as an error, so a misspelt name stops the build of the table
      // instead of quietly granting nothing.
      if (refs.empty())
        throw std::logic_error("capability names an unknown permission: " + std::string(reference));
      for (const PermissionRef& ref : refs) {
        // Both lookups are dereferenced directly, which relies on the expansion naming entries of
        // this same catalogue.
        const Permission& p = catalogue.find(ref.ns)->second.permissions.find(ref.identifier)->second;
        for (const auto& command : p.commands.allow) add_grant(table, command_key(ref.ns, command), *window);
      }
    }
  }
  return table;
}

PermissionAuthority build_permission_authority() {
  PermissionAuthority authority;
  // The catalogue has to be filled first, because the next step resolves the grants from it.
  authority.catalogue = build_permission_catalogue();
  authority.allowed_commands = resolve_window_grants(authority.catalogue, window_capabilities());
  authority.check_app_commands = false;
  return authority;
}

}  // namespace vy::desktop::config
