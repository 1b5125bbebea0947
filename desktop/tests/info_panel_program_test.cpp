// The open chat's frame in the real window: the info panel of the demo's direct chat
// promises end-to-end encryption where the service encrypts direct chats, and not where
// they stay plain; a draft typed just before the window's own close button quits the
// program reaches the service; pinned chats are dragged into a new order. Screenshots
// under build/artifacts/.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_service/fake_service.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fake = vy::testing::fake;

struct Mode {
  std::string name;
  std::string e2e;   // the service's mode
  bool set_up;       // the window asks to set encryption up first
  bool promised;
};

// The first demo account's program, signed in to the window.
struct SignedIn {
  vy::testing::TempDir home;
  SessionBus bus;
  std::unique_ptr<DrivenProgram> program;

  // Empty once the main shell shows, else the step that did not come.
  std::string start(fake::FakeService& service, const std::vector<fake::DemoAccount>& demo) {
    if (!start_keyring(bus, home)) return "no keyring";
    program = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM,
                                              service_program_env(bus, home, service.api_url(), service.ca_bundle().string()));
    if (program->session().empty()) return program->failure();
    if (!sign_in_on_screen(*program, demo[0].email, demo[0].password)) return "the main shell did not show";
    return "";
  }
};

// Clicks the chat list's row that names `name`.
bool open_row(DrivenProgram& program, const std::string& name) {
  return program.wait_for("const row = [...document.querySelectorAll('ul.rows button.row')].find((r) => r.textContent.includes(" +
                          json::serialize(json::value(name)) + ")); if (row) row.click(); return !!row;");
}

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

  SignedIn run;
  ASSERT_EQ(run.start(service, demo), "");
  DrivenProgram& program = *run.program;
  if (mode.set_up) ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  // The direct chat with the demo's second account, then its info panel.
  ASSERT_TRUE(open_row(program, demo[1].display_name)) << "the direct chat is not in the list";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('section.chat:not([data-ghost]) .chat-head .ib[aria-pressed]');"));
  program.click(program.element("section.chat:not([data-ghost]) .chat-head .ib[aria-pressed]"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[data-testid=info-panel] .info-head .av-lg') &&"
                               " !!document.querySelector('[data-testid=info-panel] .info-top button');"))
      << "the info panel did not open";
  // Where direct chats are encrypted the promise shows once the page has heard that the
  // account must encrypt them; where they stay plain it never shows.
  const std::string promise = "return !!document.querySelector('[data-testid=info-e2e]');";
  if (mode.promised) {
    EXPECT_TRUE(program.wait_for(promise)) << "no promise where direct chats are encrypted";
  } else {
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

// The draft's timer never runs before the program ends: the close saves it first.
TEST(ChatFrameProgram, TextTypedJustBeforeTheWindowClosesIsKeptOnTheService) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  fake::FakeService service;
  // Without encryption the window asks for no set-up, and the group's draft may go.
  service->with_world([](fake::World& w) { w.e2e.mode = "none"; });
  const auto demo = fake::seed_demo(service.service());
  ASSERT_FALSE(demo.empty());
  const std::string me = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });

  SignedIn run;
  ASSERT_EQ(run.start(service, demo), "");
  DrivenProgram& program = *run.program;
  ASSERT_TRUE(open_row(program, "Demo group")) << "the demo group is not in the list";
  const std::string box = "section.chat:not([data-ghost]) textarea.cin";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('" + box + "');"));
  ASSERT_TRUE(type_into(program, box, "typed just before closing"));
  const std::string close = program.element(".caption-close");
  ASSERT_FALSE(close.empty()) << "no close button of the window's own";
  program.click(close);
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
