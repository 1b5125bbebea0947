#pragma once
// The command grants of the program's windows and the permission authority that holds
// them with the catalogue. Built once at start-up; immutable afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/glob.h"
#include "config/permissions.h"

namespace vy::desktop::config {

// The program's own pages.
struct LocalPageContext {};
// Pages elsewhere whose address matches the pattern.
struct RemotePageContext {
  std::shared_ptr<const GlobPattern> url;
};
using PageContext = std::variant<LocalPageContext, RemotePageContext>;

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  PageContext context;
};

// Command key ("plugin:window|close") to its grants, in byte order of the keys.
using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ScopeValues {
  std::vector<boost::json::value> allow;
  std::vector<boost::json::value> deny;
};

struct PermissionAuthority {
  PermissionCatalogue catalogue;
  GrantTable allowed_commands;
  GrantTable denied_commands;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;
  // Whether the program's own commands from its own pages are looked up in the tables.
  bool check_app_commands = false;
};

// What a window's pages are given: permission references into the catalogue.
struct WindowCapability {
  std::string_view window;
  std::span<const std::string_view> permissions;
};

// The two windows, "call" first (its grant precedes main's for a shared key).
std::span<const WindowCapability> window_capabilities();

// The grants resolved from the capabilities through the catalogue: one grant per window
// and key, the local page context, no scope. Throws std::logic_error when a capability
// names a permission the catalogue lacks or a label does not compile (a program fault).
GrantTable resolve_window_grants(const PermissionCatalogue& catalogue,
                                 std::span<const WindowCapability> capabilities);

// The program's authority: the catalogue, the window grants, everything else empty.
PermissionAuthority build_permission_authority();

}  // namespace vy::desktop::config
