#pragma once
// The shell's namespaces declared once: their commands, default sets and the few
// permissions that do not follow the allow-/deny- pair of a command. The catalogue's
// permission records are generated from these declarations.

#include <span>
#include <string_view>
#include <utility>

namespace vy::desktop::config {

struct ExtraPermissionDecl {
  std::string_view identifier;
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
  // Scope allow values, each the object {key: value}; empty: no scope lists at all.
  std::span<const std::pair<std::string_view, std::string_view>> scope_allow;
};

struct NamespaceDecl {
  std::string_view key;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;  // stored order
  std::span<const ExtraPermissionDecl> extras;
};

std::span<const NamespaceDecl> permission_namespaces();

}  // namespace vy::desktop::config
