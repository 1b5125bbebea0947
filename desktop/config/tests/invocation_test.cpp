/*
 * Exercises the decision whether a page in a given window may run a command. Most tests ask a
 * guard over the built permission tables; one builds its own tables for cases such as remote
 * grants, denials and checked app commands. The remaining tests cover the two parts a decision
 * rests on: telling the program's own pages from others, and matching labels against glob
 * patterns.
 */
#include "config/invocation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vy::desktop::config {
namespace {

constexpr std::string_view kOrigin = "vy-app://localhost";
constexpr std::string_view kMainPage = "vy-app://localhost/index.html";
constexpr std::string_view kCallPage = "vy-app://localhost/index.html?view=call";
// Given to the guard as its list of exempt commands, so it passes without a grant and from any
// page.
constexpr std::string_view kChannelFetch = "plugin:__shell|fetch_channel_data";

// Built once and shared by the tests; check runs on a const guard, so one test cannot influence
// another.
const InvocationGuard& guard() {
  static const InvocationGuard g(std::make_shared<const PermissionAuthority>(build_permission_authority()),
                                 std::string(kOrigin), {std::string(kChannelFetch)});
  return g;
}

// One call and its expected verdict. The window label also serves as the web-view label.
struct Case {
  std::string_view window;
  std::string_view page;
  std::string_view command;
  bool allowed;
};

TEST(InvocationCheck, DecidesEveryKindOfCaller) {
  const Case cases[] = {
      // The program's own commands: its own pages, whatever the tables hold.
      {"main", kMainPage, "chat_send", true},
      {"call", kCallPage, "app_info", true},
      {"main", "vy-app://localhost/", "chat_send", true},
      {"main", kMainPage, "no_such_command", true},  // the dispatcher answers "not found"
      // ... refused to every other page, in either window.
      {"main", "https://evil.example/index.html", "chat_send", false},
      {"call", "https://evil.example/", "app_info", false},
      {"main", "vy-file://localhost/file/abc", "chat_send", false},
      {"main", "vy-file:abc", "app_info", false},
      {"main", "vy-app://localhost.evil.example/", "chat_send", false},
      {"main", "vy-app://localhost@evil.example/", "chat_send", false},
      {"main", "vy-app://localhost:8080/", "chat_send", false},
      {"main", "http://localhost/", "chat_send", false},
      {"main", "", "chat_send", false},
      {"main", "about:blank", "chat_send", false},
      // Shell commands: only where granted, and only to the program's pages.
      {"main", kMainPage, "plugin:window|close", true},
      {"call", kCallPage, "plugin:window|close", false},
      {"call", kCallPage, "plugin:window|set_title", false},
      {"call", kCallPage, "plugin:window|start_dragging", true},
      {"call", kCallPage, "plugin:window|internal_toggle_maximize", false},
      {"main", kMainPage, "plugin:window|internal_toggle_maximize", true},
      {"main", kMainPage, "plugin:window|set_background_color", true},
      {"call", kCallPage, "plugin:window|set_background_color", false},
      {"main", kMainPage, "plugin:webview|set_webview_background_color", true},
      {"call", kCallPage, "plugin:webview|set_webview_background_color", false},
      {"main", kMainPage, "plugin:webview|set_webview_zoom", true},
      {"call", kCallPage, "plugin:webview|set_webview_zoom", false},
      {"call", kCallPage, "plugin:event|listen", true},
      {"main", "https://evil.example/", "plugin:event|listen", false},
      {"call", "vy-file://localhost/x", "plugin:event|emit", false},
      {"main", kMainPage, "plugin:window-state|restore_state", true},
      {"main", kMainPage, "plugin:app|version", true},
      {"call", kCallPage, "plugin:app|version", false},
      // Labels match exactly.
      {"Main", kMainPage, "plugin:window|close", false},
      {"main2", kMainPage, "plugin:window|close", false},
      {"CALL", kCallPage, "plugin:event|listen", false},
      {"call ", kCallPage, "plugin:event|listen", false},
      {"settings", kMainPage, "plugin:event|listen", false},
      // Catalogue commands outside the grants.
      {"main", kMainPage, "plugin:window|create", false},
      {"call", kCallPage, "plugin:window|create", false},
      {"main", kMainPage, "plugin:opener|open_url", false},
      {"main", kMainPage, "plugin:notification|notify", false},
      {"main", kMainPage, "plugin:updater|check", false},
      {"main", kMainPage, "plugin:webview|internal_toggle_devtools", false},
      // Names that are not keys of the table.
      {"main", kMainPage, "plugin:window", false},
      {"main", kMainPage, "plugin:window|close|extra", false},
      {"main", kMainPage, "plugin:", false},
      {"main", kMainPage, "plugin:Window|close", false},
      // The shell's internal channel fetch passes from everywhere.
      {"main", kMainPage, kChannelFetch, true},
      {"other", "https://evil.example/", kChannelFetch, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + std::string(c.page) + " " + std::string(c.command));
    InvocationDecision d = guard().check(c.command, {c.window, c.window, c.page});
    EXPECT_EQ(d.allowed, c.allowed);
    if (c.allowed) {
      EXPECT_TRUE(d.refusal.empty());
    } else {
      // The refusal names the command exactly as it was sent, even when the name is malformed or
      // unknown.
      EXPECT_EQ(d.refusal, "Command " + std::string(c.command) + " not allowed by ACL");
      EXPECT_TRUE(d.grants.empty());
    }
  }
}

TEST(InvocationCheck, HandsOnTheMatchingGrantsOnly) {
  InvocationDecision d = guard().check("plugin:event|listen", {"main", "main", kMainPage});
  ASSERT_TRUE(d.allowed);
  // The table above allows this command for main and for call, but the decision carries only the
  // grant that matched the caller.
  ASSERT_EQ(d.grants.size(), 1u);
  ASSERT_EQ(d.grants[0].windows.size(), 1u);
  EXPECT_EQ(d.grants[0].windows[0].source(), "main");

  d = guard().check("chat_send", {"main", "main", kMainPage});
  EXPECT_TRUE(d.allowed);
  // Allowed without a grant, because the built tables do not have the program's own commands
  // checked; an empty list therefore does not mean a refusal.
  EXPECT_TRUE(d.grants.empty());
}

TEST(InvocationCheck, ClassifiesPages) {
  // Query and fragment play no part, scheme and host are compared without regard to case, and the
  // path may be missing.
  EXPECT_TRUE(classify_page("vy-app://localhost/index.html?view=call#x", kOrigin).local);
  EXPECT_TRUE(classify_page("VY-APP://LocalHost/", kOrigin).local);
  EXPECT_TRUE(classify_page("vy-app://localhost", kOrigin).local);
  PageOrigin file = classify_page("vy-file://localhost/f", kOrigin);
  EXPECT_FALSE(file.local);
  // A foreign page keeps its address, which remote grants need for matching their pattern.
  EXPECT_EQ(file.url, "vy-file://localhost/f");
  // Without "//" the address has no host part, so it cannot equal the origin although the same
  // words appear in it. In the next check the host merely starts with the right name.
  EXPECT_FALSE(classify_page("vy-app:localhost/index.html", kOrigin).local);
  EXPECT_FALSE(classify_page("vy-app://localhostx/", kOrigin).local);
}

// An authority with a remote grant, a denial and app commands in the tables.
PermissionAuthority custom_authority() {
  // In each grant the first pattern list is for window labels and the second for web-view labels;
  // the last member says whether the grant is for local pages or for addresses matching a pattern.
  PermissionAuthority a;
  auto main = *GlobPattern::compile("main");
  auto any = *GlobPattern::compile("*");
  auto site = std::make_shared<const GlobPattern>(*GlobPattern::compile("https://docs.example/*"));
  a.allowed_commands["plugin:event|listen"] = {
      CommandGrant{std::nullopt, {main}, {}, LocalPageContext{}},
      CommandGrant{std::nullopt, {any}, {}, RemotePageContext{site}}};
  // The pattern is in the web-view list only, so the window label cannot satisfy this grant.
  a.allowed_commands["plugin:window|close"] = {CommandGrant{std::nullopt, {}, {main}, LocalPageContext{}}};
  a.allowed_commands["app_info"] = {CommandGrant{std::nullopt, {main}, {}, LocalPageContext{}}};
  a.allowed_commands["plugin:window|show"] = {CommandGrant{std::nullopt, {any}, {}, LocalPageContext{}},
                                              CommandGrant{std::nullopt, {any}, {}, RemotePageContext{site}}};
  // Names main and local pages, while the grants for the same command admit every label on local
  // pages and on the remote site.
  a.denied_commands["plugin:window|show"] = {CommandGrant{std::nullopt, {main}, {}, LocalPageContext{}}};
  // Turns on grant checks for the program's own commands, which the built tables leave off.
  a.check_app_commands = true;
  return a;
}

TEST(InvocationCheck, AppliesDenialsRemoteContextsAndWebviewPatterns) {
  // No exempt commands are passed, so each verdict below comes from the tables.
  InvocationGuard g(std::make_shared<const PermissionAuthority>(custom_authority()), std::string(kOrigin));
  auto allowed = [&](std::string_view cmd, std::string_view window, std::string_view webview, std::string_view page) {
    return g.check(cmd, {window, webview, page}).allowed;
  };
  // A remote grant admits only addresses its pattern matches.
  EXPECT_TRUE(allowed("plugin:event|listen", "other", "other", "https://docs.example/a"));
  EXPECT_FALSE(allowed("plugin:event|listen", "other", "other", "https://evil.example/a"));
  // Both grants for this command match the label main, but the page is remote, so only the remote
  // one is handed on.
  EXPECT_EQ(g.check("plugin:event|listen", {"main", "main", "https://docs.example/a"}).grants.size(), 1u);
  // Web-view patterns count as well as window patterns.
  EXPECT_TRUE(allowed("plugin:window|close", "call", "main", kMainPage));
  // The same two labels exchanged: the web view is now call, and main as a window label does not
  // count for a web-view pattern.
  EXPECT_FALSE(allowed("plugin:window|close", "main", "call", kMainPage));
  // A denial for the origin wins, whatever the labels; it leaves other origins alone.
  EXPECT_FALSE(allowed("plugin:window|show", "call", "call", kCallPage));
  // The denial is for local pages, so it does not apply to this address, and the remote grant for
  // any label admits it.
  EXPECT_TRUE(allowed("plugin:window|show", "call", "call", "https://docs.example/x"));
  // With app commands checked, the program's own commands need a grant too.
  EXPECT_TRUE(allowed("app_info", "main", "main", kMainPage));
  EXPECT_FALSE(allowed("app_info", "call", "call", kCallPage));
  // The tables have no entry for this command, which is now a refusal; the shared guard allows the
  // same call.
  EXPECT_FALSE(allowed("chat_send", "main", "main", kMainPage));
}

TEST(GlobPattern, MatchesWholeLabelsCaseSensitively) {
  struct G {
    std::string_view pattern, text;
    bool match;
  };
  // A pattern has to cover the whole text, so "main" does not match "main " with a trailing space.
  // A star may stand for nothing, as "*" against empty text shows, but "call-*" still needs its
  // hyphen. A question mark takes exactly one character, brackets take one from a set or range,
  // and a leading "!" inverts the set.
  const G cases[] = {
      {"main", "main", true},     {"main", "Main", false},   {"main", "main ", false},
      {"main", "mai", false},     {"*", "", true},           {"*", "anything", true},
      {"call-*", "call-1", true}, {"call-*", "call", false}, {"?ain", "main", true},
      {"?ain", "ain", false},     {"[mc]a*", "call", true},  {"[!mc]a*", "call", false},
      {"[a-c]x", "bx", true},     {"[a-c]x", "dx", false},   {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},   {"*.example", "x.example", true},
  };
  for (const G& c : cases) {
    auto g = GlobPattern::compile(c.pattern);
    // A pattern that does not compile gives no value, so this has to hold before g is
    // dereferenced.
    ASSERT_TRUE(g) << c.pattern;
    EXPECT_EQ(g->matches(c.text), c.match) << c.pattern << " / " << c.text;
  }
  // An unclosed bracket and a range that runs backwards are reported when the pattern is compiled,
  // not treated as patterns that match nothing.
  EXPECT_FALSE(GlobPattern::compile("[abc"));
  EXPECT_FALSE(GlobPattern::compile("[z-a]"));
}

}  // namespace
}  // namespace vy::desktop::config
