// A draft typed a moment before the window's own close button quits the program reaches
// the service: the draft's timer never runs, so the close saves it first.

#include <gtest/gtest.h>

#include <string>

#include "fake_service/fake_service.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fake = vy::testing::fake;

// Signs a real window in to the fake service, opens the demo group, types a draft and at once
// clicks the window's own close button, then looks for the text in the service's own data. The
// mode is set before the window starts, and the service lives in the test process, so it can still
// be read after the program has quit.
TEST(DraftExitProgram, TextTypedJustBeforeTheWindowClosesIsKeptOnTheService) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  fake::FakeService service;
  // Without encryption the window asks for no set-up, and the group's draft may go.
  service->with_world([](fake::World& w) { w.e2e.mode = "none"; });
  const auto demo = fake::seed_demo(service.service());
  ASSERT_FALSE(demo.empty());
  const std::string me = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });

  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  DrivenProgram program(VY_DESKTOP_PROGRAM, service_program_env(bus, home, service.api_url(), service.ca_bundle().string()));
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << "the main shell did not show";
  // The row is clicked in the same script that finds it; until the list has loaded the script
  // returns false and is tried again.
  ASSERT_TRUE(program.wait_for("const row = [...document.querySelectorAll('ul.rows button.row')].find((r) => r.textContent.includes('Demo group'));"
                               " if (row) row.click(); return !!row;"))
      << "the demo group is not in the list";
  const std::string box = "section.chat:not([data-ghost]) textarea.cin";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('" + box + "');"));
  ASSERT_TRUE(type_into(program, box, "typed just before closing"));
  const std::string close = program.element(".caption-close");
  ASSERT_FALSE(close.empty()) << "no close button of the window's own";
  // Nothing may wait between typing and this click: a pause could let the draft's timer save the
  // text, and the test would then pass without the save on close.
  program.click(close);
  // The save arrives while the program is closing, so the service's data is read again each round.
  // A group, member or draft that is not found counts as not yet, and only the exact text ends the
  // wait.
  EXPECT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.conversations) {
        if (c.title != "Demo group") continue;
        const auto* m = c.member(me);
        if (!m) return false;
        const auto d = m->drafts.find("");
        return d != m->drafts.end() && d->second.text == "typed just before closing";
      }
      return false;
    });
  })) << "the draft did not reach the service";
}

}  // namespace
}  // namespace vy::desktop::testing
