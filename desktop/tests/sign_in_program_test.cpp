// The real program signs in to the fake service under the test display: the sign-in
// screen typed into through WebKitWebDriver, the main shell reached (a screenshot
// kept under build/artifacts/), the next start restored from the credential record in
// a private keyring, the account commands' argument errors through the real bridge,
// and signing out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";
constexpr const char* kSignInScreen = "return !!document.querySelector('input[name=login]');";

void save_screenshot(DrivenProgram& program, const std::string& name) {
  auto png = murmelo::json::base64_decode(program.screenshot());
  ASSERT_TRUE(png && png->size() > 1000) << "no screenshot";
  fs::create_directories(VY_ARTIFACTS_DIR);
  std::ofstream(fs::path(VY_ARTIFACTS_DIR) / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

TEST(ProgramSignIn, SignsInRestoresAndSignsOut) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  fs::create_directories(home / "config" / "dod.oz.aridura");
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", fake.api_url()}});
  auto env = program_env(bus, home);
  // The driver's screenshots need the web view's usual rendering path.
  std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
  env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());

  {
    DrivenProgram program(VY_DESKTOP_PROGRAM, env);
    ASSERT_FALSE(program.session().empty()) << program.failure();
    ASSERT_TRUE(program.wait_for(kSignInScreen)) << "the sign-in screen did not show";
    const auto login = program.element("input[name=login]");
    const auto password = program.element("input[name=password]");
    ASSERT_FALSE(login.empty() || password.empty());
    program.type(login, demo[0].email);
    program.type(password, demo[0].password);
    program.click(program.element("form.auth-form button[type=submit]"));
    ASSERT_TRUE(program.wait_for(kMainShell)) << "the main shell did not show";
    save_screenshot(program, "sign-in-main-shell.png");

    auto answers = program.invoke_all(json::parse(R"([["auth_state", {}]])").as_array());
    ASSERT_EQ(answers.size(), 1u);
    const auto& state = answers[0].as_object().at("value").as_object();
    EXPECT_EQ(state.at("kind"), json::value("signed_in"));
    EXPECT_EQ(state.at("me").as_object().at("username"), json::value(demo[0].username));
  }

  // The next start finds the session in the keyring and goes straight to the shell.
  DrivenProgram again(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(again.session().empty()) << again.failure();
  ASSERT_TRUE(again.wait_for(kMainShell)) << "the kept session was not restored";
  std::size_t me_checks = 0;
  for (const auto& r : fake->requests()) me_checks += r.method == "GET" && r.path == "v1/me";
  EXPECT_EQ(me_checks, 1u);

  auto answers = again.invoke_all(json::parse(R"([
      ["set_locale", {"locale": "EN"}],
      ["set_last_seen_visible", {"on": "false"}],
      ["set_privacy", {"change": ["everyone", null, null, null, null, null]}],
      ["auth_sign_out", {"erase": "true"}],
      ["set_privacy", {"change": {"find": "nobody"}}],
      ["set_locale", {"locale": {"en": null}}]
    ])").as_array());
  ASSERT_EQ(answers.size(), 6u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(answers[i].as_object().at("ok"), json::value(false)) << i;
    EXPECT_TRUE(answers[i].as_object().at("value").is_string()) << i << json::serialize(answers[i]);
  }
  for (std::size_t i = 4; i < 6; ++i) {
    EXPECT_EQ(answers[i].as_object().at("ok"), json::value(true)) << json::serialize(answers[i]);
    EXPECT_EQ(answers[i].as_object().at("value").as_object().at("kind"), json::value("signed_in"));
  }

  auto out = again.invoke_all(json::parse(R"([["auth_sign_out", {}], ["auth_state", {}]])").as_array());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], json::parse(R"({"ok":true,"value":{"kind":"signed_out","reason":null}})"));
  EXPECT_EQ(out[1], out[0]);
  EXPECT_TRUE(again.wait_for(kSignInScreen)) << "the sign-in screen did not come back";
}

}  // namespace
}  // namespace vy::desktop::testing

