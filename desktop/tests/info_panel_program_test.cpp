// The info panel of the demo's direct chat in the real window: it promises end-to-end
// encryption where the service encrypts direct chats, and not where they stay plain.
// Screenshots under build/artifacts/.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fake_service/fake_service.h"
#include "program_driver.h"

namespace vy::desktop::testing {
namespace {

namespace fake = vy::testing::fake;

struct Mode {
  std::string name;
  std::string e2e;   // the service's mode
  bool set_up;       // the window asks to set encryption up first
  bool promised;
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class InfoPanelProgram : public ::testing::TestWithParam<Mode> {};

TEST_P(InfoPanelProgram, TheDirectChatsEncryptionPromiseHoldsWhereTheServiceKeepsIt) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  const Mode& mode = GetParam();
  fake::FakeService service;
  service->with_world([&](fake::World& w) { w.e2e.mode = mode.e2e; });
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);

  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  DrivenProgram program(VY_DESKTOP_PROGRAM, service_program_env(bus, home, service.api_url(), service.ca_bundle().string()));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << "the main shell did not show";
  if (mode.set_up) ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  // The direct chat with the demo's second account, then its info panel.
  const std::string name = demo[1].display_name;
  ASSERT_TRUE(program.wait_for("const row = [...document.querySelectorAll('ul.rows button.row')].find((r) => r.textContent.includes(" +
                               json::serialize(json::value(name)) + ")); if (row) row.click(); return !!row;"))
      << "the direct chat is not in the list";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('section.chat:not([data-ghost]) .chat-head .ib[aria-pressed]');"));
  program.click(program.element("section.chat:not([data-ghost]) .chat-head .ib[aria-pressed]"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[data-testid=info-panel] .info-head .av-lg') &&"
                               " !!document.querySelector('[data-testid=info-panel] .info-top button');"))
      << "the info panel did not open";
  // The encryption status is read as the shell starts: the panel shows its answer once
  // the security page's record is in, which the section's presence waits for.
  const std::string promise = "return !!document.querySelector('[data-testid=info-e2e]');";
  if (mode.promised) {
    EXPECT_TRUE(program.wait_for(promise)) << "no promise where direct chats are encrypted";
  } else {
    // The page has asked the program whether encryption is required and heard the answer.
    ASSERT_TRUE(program.wait_for("return !!document.querySelector('[data-testid=info-panel] .info-sub');"));
    EXPECT_FALSE(program.run(promise).as_bool()) << "a promise where direct chats stay plain";
  }
  save_screenshot(program, "info-panel-direct-" + mode.name + ".png");
  program.click(program.element("[data-testid=info-panel] .info-top button"));
  EXPECT_TRUE(program.wait_for("return !document.querySelector('[data-testid=info-panel]');")) << "Close left the panel open";
}

INSTANTIATE_TEST_SUITE_P(Modes, InfoPanelProgram,
                         ::testing::Values(Mode{"encrypted", "dms", true, true}, Mode{"plain", "none", false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vy::desktop::testing
