// Formats the plugins write: window state, desktop entries, login items.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib.h>

#include <fstream>
#include <sstream>

#include "shell/deep_link.h"
#include "shell/desktop_entry.h"
#include "shell/login_item.h"
#include "shell/opener.h"
#include "shell/window_state.h"
#include "support/temp_dir.h"

namespace vy::shell {
namespace {

TEST(WindowStateFile, RoundTripsAndSkipsBrokenEntries) {
  // The last two flags are maximized and fullscreen; each window sets a different one, so a mix-up
  // of the two would show.
  std::map<std::string, SavedWindow> states{{"main", {10, 20, 1280, 800, true, false}},
                                            {"call", {0, 0, 640, 480, false, true}}};
  auto back = parse_window_states(write_window_states(states));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["main"].width, 1280);
  EXPECT_TRUE(back["main"].maximized);
  EXPECT_TRUE(back["call"].fullscreen);

  // Text that does not parse, and JSON whose root is not an object, give an empty map.
  EXPECT_TRUE(parse_window_states("not json").empty());
  EXPECT_TRUE(parse_window_states("[1,2]").empty());
  // Only "a" survives: "b" has a string for x and no size, "c" a negative width, and "d" is no
  // object. A broken entry does not cost its neighbour.
  auto partial = parse_window_states(
      R"({"a":{"x":1,"y":2,"width":3,"height":4},"b":{"x":"1"},"c":{"x":1,"y":1,"width":-5,"height":4},"d":7})");
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_TRUE(partial.contains("a"));
}

// Two layers apply in order: quoting for the command line, then escaping for the key's value.
// $HOME first becomes "\$HOME" in quotes, then its backslash is doubled. A percent sign is doubled
// because Exec reads it as the start of a field code, and an empty argument needs its quotes to
// remain an argument.
TEST(DesktopEntry, ExecQuotingTable) {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"/usr/bin/velko", "/usr/bin/velko"},
      {"--at-login", "--at-login"},
      {"/opt/My App/velko", "\"/opt/My App/velko\""},
      {"100%", "100%%"},
      {"a\"b", "\"a\\\\\"b\""},  // \" inside quotes, then the backslash escaped for the key
      {"$HOME", "\"\\\\$HOME\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_entry_quote_arg(c.arg), c.quoted) << c.arg;
  EXPECT_EQ(desktop_entry_escape("a\nb\\"), "a\\nb\\\\");
}

// The scheme matches in either case, but the bare word without its colon is an ordinary argument.
TEST(DeepLink, RecognisesOnlyConfiguredSchemes) {
  std::vector<std::string> schemes{"velko"};
  EXPECT_TRUE(DeepLink::is_link("velko://u/alice", schemes));
  EXPECT_TRUE(DeepLink::is_link("VELKO://u/alice", schemes));
  EXPECT_FALSE(DeepLink::is_link("https://u/alice", schemes));
  EXPECT_FALSE(DeepLink::is_link("velko", schemes));
  EXPECT_FALSE(DeepLink::is_link("--at-login", schemes));
  auto entry = DeepLink::desktop_entry("Velko", "/usr/bin/velko", schemes);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/velko;"), std::string::npos);
  // The launcher puts the opened link in place of %u, which is how it reaches the program as an
  // argument.
  EXPECT_NE(entry.find("Exec=/usr/bin/velko %u"), std::string::npos);
}

TEST(DeepLink, RegistersTheProgramAsTheSchemesHandler) {
  vy::testing::TempDir dir;
  // Both variables are set before registering, so that the entry and the default-handler choice
  // land in the temporary directory and not in the user's own settings.
  g_setenv("XDG_DATA_HOME", (dir / "data").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), TRUE);
  // The program named here has to exist: GLib does not load a desktop entry whose executable it
  // cannot find.
  ASSERT_TRUE(DeepLink::register_handler("org.vy.LinkTest", "Velko", "/bin/true", {"velko"}).has_value());
  EXPECT_TRUE(std::filesystem::exists(dir / "data/applications/org.vy.LinkTest.desktop"));
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("velko");
  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(g_app_info_get_id(handler), "org.vy.LinkTest.desktop");
  g_object_unref(handler);
}

// The opener works from a list of allowed schemes, compared without regard to case; a scheme
// outside it, or text with none, is refused.
TEST(Opener, OnlyWebMailAndPhoneLinksLeaveAndMissingFilesFail) {
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {{"https://example.com/", true}, {"HTTP://example.com", true}, {"mailto:a@b.c", true},
               {"tel:+15550100", true},        {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
               {"vy-app://localhost/", false}, {"ftp://x", false},           {"no scheme", false}};
  for (const auto& c : cases) EXPECT_EQ(opener_scheme_allowed(c.url), c.allowed) << c.url;
  EXPECT_FALSE(reveal_path("/nonexistent/vy/file.txt").has_value());
}

TEST(LoginItemEntry, EnableIsEnabledDisable) {
  vy::testing::TempDir dir;
  g_setenv("XDG_CONFIG_HOME", dir.path().c_str(), TRUE);
  LoginItemEntry item{"Velko", "/opt/velko/velko", {"--at-login"}};
  EXPECT_EQ(item.path(), dir.path().string() + "/autostart/Velko.desktop");
  // The outer result tells whether the check worked, the inner bool whether the item is on: a
  // missing entry is a successful false.
  ASSERT_TRUE(item.is_enabled().has_value());
  EXPECT_FALSE(*item.is_enabled());
  ASSERT_TRUE(item.enable().has_value());
  EXPECT_TRUE(*item.is_enabled());
  std::ifstream in(item.path());
  std::stringstream ss;
  ss << in.rdbuf();
  // The newlines on both sides pin a whole line, so Exec= cannot match inside TryExec=.
  EXPECT_NE(ss.str().find("\nExec=/opt/velko/velko --at-login\n"), std::string::npos);
  EXPECT_NE(ss.str().find("\nTryExec=/opt/velko/velko\n"), std::string::npos);
  // A user who turned the entry off in the session settings.
  {
    // The inner scope closes the stream, so the text is on file before is_enabled reads it.
    // Hidden=true counts as off although the entry exists.
    std::ofstream out(item.path());
    out << "[Desktop Entry]\nType=Application\nName=Velko\nExec=x\nHidden=true\n";
  }
  EXPECT_FALSE(*item.is_enabled());
  ASSERT_TRUE(item.disable().has_value());
  EXPECT_FALSE(*item.is_enabled());
  EXPECT_TRUE(item.disable().has_value());  // disabling twice is fine
  // A name cannot step out of the autostart folder.
  LoginItemEntry odd{"../x", "/bin/true", {}};
  // The slash becomes an underscore and another goes in front, so the name stays a single path
  // component.
  EXPECT_EQ(odd.path(), dir.path().string() + "/autostart/_.._x.desktop");
  // The environment belongs to the whole process, so the variable would otherwise still name this
  // test's directory in later tests.
  g_unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vy::shell
