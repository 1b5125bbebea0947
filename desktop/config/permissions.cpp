/*
 * Turns the namespace declarations into a catalogue of permissions and resolves references against
 * it. Building generates an allow and a deny permission for each command, adds the extras and
 * stores the default set as unresolved references. Those are followed only when
 * expand_permission_ref is called, through parse_permission_ref, so a set may name a namespace
 * that is built later.
 */
#include "config/permissions.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include "config/permission_catalogue.h"

namespace vy::desktop::config {
namespace {

std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

void insert_permission(Manifest& manifest, Permission permission) {
  // Copied out first: the permission is moved in the same call that needs its identifier as the
  // key.
  std::string id = permission.identifier;
  if (!manifest.permissions.emplace(std::move(id), std::move(permission)).second)
    throw std::logic_error("duplicate permission in the catalogue");
}

Manifest build_manifest(const NamespaceDecl& decl) {
  Manifest manifest;
  std::vector<Permission> allows;
  std::vector<Permission> denies;
  for (std::string_view command : decl.commands) {
    Permission allow;
    allow.identifier = "allow-" + hyphenated(command);
    // The command keeps its underscores while the identifier gets hyphens: "open_url" yields
    // "allow-open-url" with the command "open_url".
    allow.commands.allow.emplace_back(command);
    allows.push_back(std::move(allow));
    Permission deny;
    deny.identifier = "deny-" + hyphenated(command);
    deny.commands.deny.emplace_back(command);
    denies.push_back(std::move(deny));
  }
  for (const ExtraPermissionDecl& extra : decl.extras) {
    Permission p;
    p.identifier = std::string(extra.identifier);
    for (auto c : extra.allow) p.commands.allow.emplace_back(c);
    for (auto c : extra.deny) p.commands.deny.emplace_back(c);
    // Without scope values the optional stays absent rather than becoming an empty list.
    if (!extra.scope_allow.empty()) {
      std::vector<boost::json::value> values;
      for (auto [key, value] : extra.scope_allow) values.push_back(boost::json::object{{key, value}});
      p.scope.allow = std::move(values);
    }
    (p.identifier.starts_with("deny-") ? denies : allows).push_back(std::move(p));
  }
  // Identifier order, every allow- before every deny-.
  auto by_id = [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; };
  std::sort(allows.begin(), allows.end(), by_id);
  std::sort(denies.begin(), denies.end(), by_id);
  for (auto& p : allows) insert_permission(manifest, std::move(p));
  for (auto& p : denies) insert_permission(manifest, std::move(p));

  PermissionSet set;
  set.identifier = "default";
  for (auto member : decl.default_set) set.permissions.emplace_back(member);
  manifest.default_set = std::move(set);
  return manifest;
}

}  // namespace

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const NamespaceDecl& decl : permission_namespaces())
    if (!catalogue.emplace(std::string(decl.key), build_manifest(decl)).second)
      throw std::logic_error("duplicate namespace in the catalogue");
  return catalogue;
}

std::string command_key(std::string_view ns, std::string_view command) {
  // "core:window" and "close" give "plugin:window|close"; "dialog" and "open" give
  // "plugin:dialog|open".
  if (ns.starts_with("core:")) ns.remove_prefix(5);
  std::string key = "plugin:";
  key.append(ns).append("|").append(command);
  return key;
}

PermissionRef parse_permission_ref(std::string_view ns, std::string_view reference) {
  // The last colon, because a namespace key can contain one itself.
  std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(ns), std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

std::vector<PermissionRef> expand_permission_ref(const PermissionCatalogue& catalogue,
                                                 std::string_view ns, std::string_view reference) {
  std::vector<PermissionRef> out;
  std::set<std::pair<std::string, std::string>> seen_sets;
  // A std::function because the lambda calls itself for the members of a set.
  std::function<void(const PermissionRef&)> visit = [&](const PermissionRef& ref) {
    auto entry = catalogue.find(ref.ns);
    // An unknown namespace adds nothing and raises no error, so a caller that needs the reference
    // to exist must check for an empty result.
    if (entry == catalogue.end()) return;
    const Manifest& m = entry->second;
    const PermissionSet* set = nullptr;
    // A set is tried before a permission, so it wins if both have the same identifier.
    if (ref.identifier == "default" && m.default_set) {
      set = &*m.default_set;
    } else if (auto s = m.permission_sets.find(ref.identifier); s != m.permission_sets.end()) {
      set = &s->second;
    }
    if (set) {
      // A set that names itself, directly or not, is walked once.
      if (!seen_sets.insert({ref.ns, ref.identifier}).second) return;
      // Bare members belong to the namespace of the set being walked, not to the one the expansion
      // started from.
      for (const auto& member : set->permissions) visit(parse_permission_ref(ref.ns, member));
      return;
    }
    // Sets can overlap, hence the search of the result; the first occurrence fixes the position.
    if (m.permissions.contains(ref.identifier) &&
        std::find(out.begin(), out.end(), ref) == out.end())
      out.push_back(ref);
  };
  visit(parse_permission_ref(ns, reference));
  return out;
}

}  // namespace vy::desktop::config
