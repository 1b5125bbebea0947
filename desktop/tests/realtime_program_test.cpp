// Two real programs under the test display, signed in as two demo accounts, each on a
// bus and home of its own: a message one account sends through the fake service
// reaches the other's chat list through its realtime connection, and a burst of them
// reaches the open chat in its order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;

constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";
constexpr const char* kSignInScreen = "return !!document.querySelector('input[name=login]');";

// One program's own folders and bus, pointed at the service.
struct Instance {
  vy::testing::TempDir home;
  SessionBus bus;
  std::vector<std::string> env;
  std::unique_ptr<DrivenProgram> program;

  bool start(const fake::FakeService& service) {
    if (!start_keyring(bus, home)) return false;
    fs::create_directories(home / "config" / "dod.oz.aridura");
    std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
        << json::serialize(json::object{{"server_url", service.api_url()}});
    env = program_env(bus, home);
    std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
    env.push_back("SSL_CERT_FILE=" + service.ca_bundle().string());
    program = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM, env);
    return !program->session().empty();
  }
  bool sign_in(const fake::DemoAccount& account) {
    if (!program->wait_for(kSignInScreen)) return false;
    program->type(program->element("input[name=login]"), account.email);
    program->type(program->element("input[name=password]"), account.password);
    program->click(program->element("form.auth-form button[type=submit]"));
    return program->wait_for(kMainShell);
  }
};

TEST(RealtimeProgram, AMessageOfOneAccountReachesTheOthersChatList) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  fake::FakeService service;
  auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);

  Instance first, second;
  ASSERT_TRUE(first.start(service)) << first.program->failure();
  ASSERT_TRUE(second.start(service)) << second.program->failure();
  ASSERT_TRUE(first.sign_in(demo[0])) << "the first account did not sign in";
  ASSERT_TRUE(second.sign_in(demo[1])) << "the second account did not sign in";

  // Both connected: the service sees one realtime connection per account.
  std::string sender, receiver, chat;
  service->with_world([&](fake::World& w) {
    for (const auto& [id, a] : w.accounts) {
      if (a.username == demo[0].username) sender = id;
      if (a.username == demo[1].username) receiver = id;
    }
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "dm" && c.member(sender) && c.member(receiver)) chat = id;
    return 0;
  });
  ASSERT_FALSE(chat.empty()) << "the demo has no direct chat of the two";
  auto connected = [&] {
    return service->realtime_connections(sender) == 1 && service->realtime_connections(receiver) == 1;
  };
  vy::testing::wait_until([&] { return connected(); }, vy::testing::kPatience, std::chrono::milliseconds(50));
  ASSERT_TRUE(connected());

  const std::string text = "Sent over realtime 7f3a";
  service->post_text(chat, sender, text);
  const std::string shown = "return [...document.querySelectorAll('.row-sub')].some(e => e.textContent.includes('" + text +
                            "'));";
  EXPECT_TRUE(second.program->wait_for(shown)) << "the message did not reach the second chat list";
  EXPECT_TRUE(first.program->wait_for(shown)) << "the sender's own list did not show it either";
  save_screenshot(*second.program, "realtime-second-account-chat-list.png");

  // With the chat open, messages sent one right after another all show, in their order.
  DrivenProgram& p = *second.program;
  p.run("[...document.querySelectorAll('button.row')].find((r) => r.textContent.includes('" + text +
        "')).click(); return true;");
  ASSERT_TRUE(p.wait_for(
      "return [...document.querySelectorAll('section.chat [data-row-message]')].some((r) => r.textContent.includes('" +
      text + "'));"))
      << "the chat did not open";
  for (int i = 1; i <= 6; ++i) service->post_text(chat, sender, "Burst " + std::to_string(i) + " of six");
  const std::string burst =
      "[...document.querySelectorAll('section.chat [data-row-message]')].map((r) => "
      "(r.textContent.match(/Burst (\\d) of six/) || [])[1]).filter(Boolean).join('')";
  EXPECT_TRUE(p.wait_for("return " + burst + ".length === 6;")) << "not all of the burst showed: " << p.run("return " + burst + ";");
  EXPECT_EQ(p.run("return " + burst + ";"), json::value("123456"));
}

}  // namespace
}  // namespace vy::desktop::testing
