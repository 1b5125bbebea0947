/*
 * Checks the three things the shell receives from the application context: its configuration, the
 * check run on each invocation, and the lookup that serves page assets. All are made from one
 * context built over the embedded assets, so expected values here follow both the configuration
 * and the web build.
 */
#include "config/shell_config.h"

#include <gtest/gtest.h>

#include <string>

namespace vy::desktop::config {
namespace {

const AppContext& context() {
  static const AppContext c = generate_app_context(embedded_assets());
  return c;
}

TEST(ShellConfig, CarriesIdentityWindowAndLinks) {
  shell::AppConfig c = to_shell_config(context());
  EXPECT_EQ(c.identifier, "dod.oz.aridura");
  EXPECT_EQ(c.product_name, "Velko");
  EXPECT_EQ(c.version, "0.5.0");
  EXPECT_TRUE(c.freeze_prototype);
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"velko"});
  // Must stop the test on failure, because the first window is indexed next.
  ASSERT_EQ(c.windows.size(), 1u);
  const shell::WindowOptions& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Velko");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_FALSE(w.max_width);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.drag_drop);
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_FALSE(w.devtools);
  ASSERT_TRUE(c.window_icon);
  EXPECT_EQ(c.window_icon->width, 256);
  // Four bytes per pixel: 256 × 256 × 4 = 262144.
  EXPECT_EQ(c.window_icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_TRUE(c.assets);
  EXPECT_TRUE(c.check);
}

TEST(ShellConfig, ChecksInvocationsAtTheShellsPageOrigin) {
  shell::InvocationCheck check = make_shell_invocation_check(context());
  const std::string page = std::string(shell::kPageOrigin) + "/index.html";
  // Uses the window name for the caller's first two fields, so the cases below vary only command,
  // window and URL.
  auto decide = [&](std::string_view command, std::string window, std::string url) {
    shell::Caller caller{window, window, url, false};
    return check(shell::InvocationRequest{command, caller});
  };
  EXPECT_TRUE(decide("chat_send", "main", page).allowed);
  // The query string does not affect the decision; the page still counts as local.
  EXPECT_TRUE(decide("plugin:event|listen", "call", page + "?view=call").allowed);
  // Same command and window as the first case, so the URL alone causes the refusal.
  shell::CheckResult file = decide("chat_send", "main", "vy-file://localhost/f/1");
  EXPECT_FALSE(file.allowed);
  EXPECT_EQ(file.refusal, "Command chat_send not allowed by ACL");
  // Here the page is accepted and the window is what fails: "main" holds the close grant, "call"
  // does not.
  EXPECT_EQ(decide("plugin:window|close", "call", page).refusal,
            "Command plugin:window|close not allowed by ACL");
}

TEST(ShellConfig, ServesThePageSchemeWithItsPolicy) {
  shell::AssetLookup lookup = make_shell_asset_lookup(context());
  shell::HttpResponse page = lookup("/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(shell::find_header(page.headers, "content-type"), "text/html");
  auto policy = shell::find_header(page.headers, "Content-Security-Policy");
  ASSERT_TRUE(policy);
  // Matches only the start of a hash source, so the test does not depend on the contents of the
  // built scripts.
  EXPECT_NE(policy->find("script-src 'self' 'sha256-"), std::string_view::npos);
  EXPECT_GT(page.body_size(), 0u);

  // A path outside the asset table gets a plain-text 404 without the policy header, not the index
  // page.
  shell::HttpResponse missing = lookup("/assets/missing-00000000.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(shell::find_header(missing.headers, "content-type"), "text/plain");
  EXPECT_FALSE(shell::find_header(missing.headers, "Content-Security-Policy"));
}

}  // namespace
}  // namespace vy::desktop::config
