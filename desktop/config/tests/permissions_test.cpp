/*
 * Pins the built permission catalogue, and the window grants resolved from it, to literal tables,
 * so that a lost, added or reordered entry fails a test. The catalogue tests go from counts per
 * namespace, through the rule that ties an identifier to its command, to the exceptions, the kept
 * orders and the expansion of references. The grant tests compare the resolved command keys with
 * the windows that hold them, and check that a reference matching nothing is refused. Catalogue
 * tests share one lazily built instance, while the authority is built inside its own test.
 */
#include "config/grants.h"
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vy::desktop::config {
namespace {

// Built on the first call and kept for the rest of the process, so references and iterators taken
// from it stay valid across tests. It is const, so one test cannot change what the next one reads.
const PermissionCatalogue& catalogue() {
  static const PermissionCatalogue c = build_permission_catalogue();
  return c;
}

// Gives the members in their stored order. The namespace must exist and have a default set,
// because neither lookup is checked here.
std::vector<std::string> default_members(std::string_view ns) {
  return catalogue().find(ns)->second.default_set->permissions;
}

TEST(PermissionCatalogue, HasEveryNamespaceWithItsCounts) {
  struct Row {
    std::string_view key;
    std::size_t permissions, defaults;
  };
  // Rows must stand in the catalogue's key order, since the loop below walks both in step; a new
  // namespace goes in at its sorted place, not at the end.
  const Row rows[] = {
      {"autostart", 6, 3},     {"core", 0, 9},          {"core:app", 36, 8},
      {"core:event", 8, 4},    {"core:image", 10, 5},   {"core:menu", 44, 22},
      {"core:path", 18, 9},    {"core:resources", 2, 1}, {"core:tray", 32, 16},
      {"core:webview", 36, 4}, {"core:window", 158, 28}, {"deep-link", 8, 1},
      {"dialog", 10, 3},       {"notification", 34, 17}, {"opener", 7, 3},
      {"updater", 8, 4},       {"window-state", 6, 3},
  };
  // Stops the test on a size mismatch: the iterator below advances once per row with no end check,
  // so it relies on the sizes being equal.
  ASSERT_EQ(catalogue().size(), std::size(rows));
  std::size_t total = 0;
  auto it = catalogue().begin();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    ASSERT_EQ(it->first, r.key);  // key order, "core" before "core:app"
    const Manifest& m = it->second;
    EXPECT_EQ(m.permissions.size(), r.permissions);
    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->permissions.size(), r.defaults);
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema);
    total += m.permissions.size();
    ++it;
  }
  // The sum of the permissions column, so a row whose first count changes needs this number
  // changed too.
  EXPECT_EQ(total, 423u);
}

TEST(PermissionCatalogue, PermissionsArePairsOfTheirCommands) {
  // Identifiers whose command cannot be derived from their name: the dialog ones name "message"
  // instead of "ask" or "confirm", and the opener one carries a scope and no command. They are
  // skipped only after the identifier, description, version and platform checks, which hold for
  // them as well.
  const std::set<std::pair<std::string, std::string>> exceptions{
      {"dialog", "allow-ask"}, {"dialog", "deny-ask"}, {"dialog", "allow-confirm"},
      {"dialog", "deny-confirm"}, {"opener", "allow-default-urls"}};
  for (const auto& [ns, m] : catalogue()) {
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(ns + " " + id);
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.description);
      EXPECT_FALSE(p.version);
      EXPECT_FALSE(p.platforms);
      if (exceptions.contains({ns, id})) continue;
      EXPECT_FALSE(p.scope.allow);
      EXPECT_FALSE(p.scope.deny);
      bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      // The prefix picks the list that must hold the command; the opposite list must be empty, so
      // one permission never both allows and denies.
      const auto& named = allow ? p.commands.allow : p.commands.deny;
      const auto& other = allow ? p.commands.deny : p.commands.allow;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      // Identifiers use hyphens where commands use underscores, so "set_fullscreen_on_monitor"
      // becomes "set-fullscreen-on-monitor" and must match "allow-set-fullscreen-on-monitor" once
      // the prefix is added.
      std::string hyphen = named[0];
      std::replace(hyphen.begin(), hyphen.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphen);
      // Every command has both halves of its pair.
      EXPECT_TRUE(m.permissions.contains((allow ? "deny-" : "allow-") + hyphen));
    }
    // Default sets name allow- permissions of their own namespace ("core" names sets).
    if (ns == "core") continue;
    for (const auto& member : m.default_set->permissions) {
      EXPECT_TRUE(member.starts_with("allow-")) << ns << " " << member;
      EXPECT_TRUE(m.permissions.contains(member)) << ns << " " << member;
    }
  }
}

TEST(PermissionCatalogue, KeepsTheExceptionsOfDialogAndOpener) {
  const Manifest& dialog = catalogue().at("dialog");
  // Three identifiers share the one command "message", so granting any of them allows the same
  // command and denying any of them denies it.
  for (auto id : {"allow-ask", "allow-confirm", "allow-message"})
    EXPECT_EQ(dialog.permissions.at(id).commands.allow, std::vector<std::string>{"message"}) << id;
  for (auto id : {"deny-ask", "deny-confirm", "deny-message"})
    EXPECT_EQ(dialog.permissions.at(id).commands.deny, std::vector<std::string>{"message"}) << id;
  // No dialog permission may allow a command called "ask", which is what deriving the command from
  // "allow-ask" would produce.
  for (const auto& [id, p] : dialog.permissions)
    EXPECT_EQ(std::count(p.commands.allow.begin(), p.commands.allow.end(), "ask"), 0) << id;

  const Permission& urls = catalogue().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands.allow.empty());
  EXPECT_TRUE(urls.commands.deny.empty());
  ASSERT_TRUE(urls.scope.allow);
  EXPECT_FALSE(urls.scope.deny);
  std::vector<std::string> patterns;
  // Every scope entry must be an object with "url" as its single key. The patterns are collected
  // in stored order, so the comparison below also fails if they are rearranged.
  for (const auto& v : *urls.scope.allow) {
    ASSERT_TRUE(v.is_object());
    ASSERT_EQ(v.as_object().size(), 1u);
    patterns.emplace_back(v.as_object().at("url").as_string());
  }
  EXPECT_EQ(patterns, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(PermissionCatalogue, KeepsDefaultSetOrderAndIdentifierOrder) {
  // Default sets keep their own order rather than a sorted one: "core:path:default" comes before
  // "core:event:default" here.
  EXPECT_EQ(default_members("core"),
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(default_members("deep-link"), std::vector<std::string>{"allow-get-current"});
  EXPECT_EQ(default_members("core:webview"),
            (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                      "allow-webview-size", "allow-internal-toggle-devtools"}));
  EXPECT_EQ(default_members("core:window").back(), "allow-internal-toggle-maximize");

  std::vector<std::string> ids;
  // Permissions, unlike default sets, iterate sorted by identifier: all "allow-" entries precede
  // the "deny-" ones, and "allow-emit" precedes the longer "allow-emit-to".
  for (const auto& [id, p] : catalogue().at("core:event").permissions) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten",
                                           "deny-emit", "deny-emit-to", "deny-listen", "deny-unlisten"}));
  const auto& window = catalogue().at("core:window").permissions;
  EXPECT_EQ(window.begin()->first, "allow-activity-name");
  EXPECT_EQ(window.rbegin()->first, "deny-unminimize");
  EXPECT_EQ(window.at("allow-set-fullscreen-on-monitor").commands.allow,
            std::vector<std::string>{"set_fullscreen_on_monitor"});
}

TEST(PermissionCatalogue, ResolvesReferences) {
  // A reference with a namespace of its own overrides the one passed in, and only its last part is
  // the identifier: "core:app:default" gives "core:app" and "default". A bare identifier such as
  // "allow-ask" stays in the passed namespace.
  EXPECT_EQ(parse_permission_ref("core", "core:app:default"), (PermissionRef{"core:app", "default"}));
  EXPECT_EQ(parse_permission_ref("dialog", "allow-ask"), (PermissionRef{"dialog", "allow-ask"}));

  // The "core" default set names other sets, so expansion has to follow each of them down to
  // single permissions; the loop checks that no "default" is left in the result.
  std::vector<PermissionRef> all = expand_permission_ref(catalogue(), "core", "default");
  std::set<std::string> namespaces;
  for (const auto& r : all) {
    EXPECT_TRUE(r.identifier.starts_with("allow-")) << r.ns << " " << r.identifier;
    namespaces.insert(r.ns);
  }
  EXPECT_EQ(namespaces.size(), 9u);
  // One term per member set, in the order "core" lists them, 97 in all; a set skipped or expanded
  // twice would change the sum.
  EXPECT_EQ(all.size(), 9u + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 16);

  // The passed namespace can be empty because the reference brings its own.
  auto app = expand_permission_ref(catalogue(), "", "core:app:default");
  EXPECT_EQ(app.size(), 8u);
  for (auto cmd : {"allow-exit", "allow-app-hide", "allow-app-show"})
    EXPECT_EQ(std::count(app.begin(), app.end(), PermissionRef{"core:app", cmd}), 0) << cmd;
  // An unknown namespace or identifier expands to an empty list instead of throwing; turning that
  // into an error is left to the caller.
  EXPECT_TRUE(expand_permission_ref(catalogue(), "", "core:nothing:default").empty());
  EXPECT_TRUE(expand_permission_ref(catalogue(), "", "core:app:allow-nothing").empty());
}

TEST(WindowGrants, AreTheTwentyNineKeysOfTheTwoWindows) {
  PermissionAuthority a = build_permission_authority();
  // Sorted by bytes, as the result is compared as a vector: '-' sorts before '|', which puts the
  // "plugin:window-state" keys ahead of "plugin:window". Within a key, "call" comes before "main".
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
      {"plugin:app|bundle_type", {"main"}},
      {"plugin:app|identifier", {"main"}},
      {"plugin:app|name", {"main"}},
      {"plugin:app|register_listener", {"main"}},
      {"plugin:app|remove_listener", {"main"}},
      {"plugin:app|shell_version", {"main"}},
      {"plugin:app|supports_multiple_windows", {"main"}},
      {"plugin:app|version", {"main"}},
      {"plugin:event|emit", {"call", "main"}},
      {"plugin:event|emit_to", {"call", "main"}},
      {"plugin:event|listen", {"call", "main"}},
      {"plugin:event|unlisten", {"call", "main"}},
      {"plugin:webview|set_webview_background_color", {"main"}},
      {"plugin:webview|set_webview_zoom", {"main"}},
      {"plugin:window-state|filename", {"main"}},
      {"plugin:window-state|restore_state", {"main"}},
      {"plugin:window-state|save_window_state", {"main"}},
      {"plugin:window|close", {"main"}},
      {"plugin:window|internal_toggle_maximize", {"main"}},
      {"plugin:window|is_maximized", {"main"}},
      {"plugin:window|minimize", {"main"}},
      {"plugin:window|set_background_color", {"main"}},
      {"plugin:window|set_badge_count", {"main"}},
      {"plugin:window|set_focus", {"call", "main"}},
      {"plugin:window|set_fullscreen", {"main"}},
      {"plugin:window|set_title", {"main"}},
      {"plugin:window|show", {"call", "main"}},
      {"plugin:window|start_dragging", {"call", "main"}},
      {"plugin:window|toggle_maximize", {"main"}},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> actual;
  for (const auto& [key, grants] : a.allowed_commands) {
    std::vector<std::string> windows;
    for (const auto& g : grants) {
      EXPECT_FALSE(g.scope_id) << key;
      EXPECT_TRUE(g.webviews.empty()) << key;
      EXPECT_TRUE(std::holds_alternative<LocalPageContext>(g.context)) << key;
      // Each grant covers one window, so a command open to both windows, such as
      // "plugin:event|emit", appears as two grants under one key.
      EXPECT_EQ(g.windows.size(), 1u) << key;
      for (const auto& w : g.windows) windows.push_back(w.source());
    }
    actual.emplace_back(key, windows);
  }
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(a.denied_commands.empty());
  EXPECT_TRUE(a.command_scopes.empty());
  EXPECT_TRUE(a.global_scopes.empty());
  EXPECT_FALSE(a.check_app_commands);
  EXPECT_EQ(a.catalogue.size(), 17u);
}

TEST(WindowGrants, RefuseACapabilityThatNamesNothing) {
  // The namespace exists but the permission does not. Plain expansion would return nothing for it,
  // whereas resolving grants must throw, so a misspelt capability cannot silently grant less than
  // intended.
  constexpr std::string_view refs[] = {"core:window:allow-fly"};
  const WindowCapability caps[] = {{"main", refs}};
  EXPECT_THROW(resolve_window_grants(catalogue(), caps), std::logic_error);
}

TEST(CommandKey, DropsTheCorePrefix) {
  // Only a leading "core:" is dropped; "window-state" has none and is kept whole. The command part
  // keeps its underscores.
  EXPECT_EQ(command_key("core:window", "close"), "plugin:window|close");
  EXPECT_EQ(command_key("window-state", "filename"), "plugin:window-state|filename");
  EXPECT_EQ(command_key("core:image", "from_bytes"), "plugin:image|from_bytes");
}

}  // namespace
}  // namespace vy::desktop::config
