#pragma once
// The permission catalogue of the window shell's modules and plugins: per namespace
// the allow/deny permissions of its commands and its default set.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace vy::desktop::config {

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// An absent list is not the same as an empty one.
struct PermissionScope {
  std::optional<std::vector<boost::json::value>> allow;
  std::optional<std::vector<boost::json::value>> deny;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::optional<std::uint64_t> version;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

// Members are references: a bare identifier of the same namespace, or
// "<namespace>:<identifier>" (split at the last colon); "default" names the default set.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // stored order
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<boost::json::value> global_scope_schema;
};

// Ordered by namespace key, byte by byte.
using PermissionCatalogue = std::map<std::string, Manifest, std::less<>>;

// The 17 namespaces of the shell, built afresh.
PermissionCatalogue build_permission_catalogue();

// "plugin:" + the namespace key without "core:" + "|" + command.
std::string command_key(std::string_view ns, std::string_view command);

struct PermissionRef {
  std::string ns;
  std::string identifier;
  friend bool operator==(const PermissionRef&, const PermissionRef&) = default;
};

// Splits a reference made within namespace `ns`: "core:app:default" names "default" of
// "core:app"; a bare identifier names one of `ns`.
PermissionRef parse_permission_ref(std::string_view ns, std::string_view reference);

// The permissions a reference stands for, sets expanded (depth-first, stored order, each
// permission once); nothing for a reference to nothing.
std::vector<PermissionRef> expand_permission_ref(const PermissionCatalogue& catalogue,
                                                 std::string_view ns, std::string_view reference);

}  // namespace vy::desktop::config
