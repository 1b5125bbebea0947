// Alice's second computer, signed out from her first one (a lost laptop), forgets the
// account's files and key there: at once while it runs, or at its next start while it
// was closed. The first computer's dialog says so before the sign-out, and the
// signed-out computer's sign-in says who signed it out. Two real programs, each with a
// keyring of its own; screenshots go to build/artifacts/.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "fake_service/fake_service.h"
#include "processes.h"
#include "program_driver.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace json = boost::json;
namespace fake = vy::testing::fake;

std::string js(const std::string& s) { return json::serialize(json::value(s)); }

struct Side {
  vy::testing::TempDir home;
  SessionBus bus;
  std::unique_ptr<DrivenProgram> program;
};

void start(Side& side, fake::FakeService& service) {
  ASSERT_TRUE(start_keyring(side.bus, side.home));
  side.program = std::make_unique<DrivenProgram>(
      VY_DESKTOP_PROGRAM, service_program_env(side.bus, side.home, service.api_url(), service.ca_bundle().string()));
  ASSERT_FALSE(side.program->session().empty()) << side.program->failure();
}

void open_settings(DrivenProgram& p) {
  p.run("window.dispatchEvent(new KeyboardEvent('keydown', { key: ',', code: 'Comma', ctrlKey: true, bubbles: true, "
        "cancelable: true })); return true;");
  ASSERT_TRUE(p.wait_for("return !!document.querySelector('.st-nav');")) << "no settings";
}

void settings_page(DrivenProgram& p, const std::string& page) {
  ASSERT_TRUE(p.wait_for("const b = [...document.querySelectorAll('.st-nav button')].find((x) => x.textContent.includes(" +
                         js(page) + ")); if (!b) return false; b.click(); return true;"))
      << "no settings page " << page;
}

// The security page's two lists: the signed-in devices (rows of that card only) and the
// computers that still hold encrypted chats (0 when that card is not shown).
const std::string kLists =
    "const cards = [...document.querySelectorAll('section.st-card')];"
    "const card = (t) => cards.find((c) => c.querySelector(':scope > .st-card-title')?.textContent === t);"
    "const rows = (c) => c ? c.querySelectorAll(':scope > ul.st-list > li.st-row').length : 0;"
    "const signedIn = card('Signed-in devices'); const old = card('Computers that still hold encrypted chats');";

void restart(Side& side, fake::FakeService& service) {
  side.program.reset();
  side.program = std::make_unique<DrivenProgram>(
      VY_DESKTOP_PROGRAM, service_program_env(side.bus, side.home, service.api_url(), service.ca_bundle().string()));
  ASSERT_FALSE(side.program->session().empty()) << side.program->failure();
}

std::string page_text(DrivenProgram& p) { return json::serialize(p.run("return document.body.innerText;")); }

// The sign-in screen of a computer that another of the account's computers signed out.
constexpr const char* kByAnotherDevice = "Another of your computers signed this one out.";
constexpr const char* kWelcomeBack = "Welcome back.";
const std::string kSignedOutHere =
    "return !!document.querySelector('input[name=login]') && document.body.textContent.includes(" +
    js(kByAnotherDevice) + ") && !document.body.textContent.includes(" + js(kWelcomeBack) + ");";

// Signs the account's other computer out from the security page, through the dialog,
// which says first that the other computer forgets its encrypted chats when it holds
// them (when it is one of the account's encryption devices).
void sign_out_the_other(DrivenProgram& p, const std::string& shot, bool holds_chats) {
  ASSERT_NO_FATAL_FAILURE(open_settings(p));
  ASSERT_NO_FATAL_FAILURE(settings_page(p, "Security"));
  ASSERT_TRUE(p.wait_for(kLists + "return rows(signedIn) === 2;")) << "the two computers are not listed";
  p.run(kLists + "[...signedIn.querySelectorAll(':scope > ul.st-list > li.st-row button')]"
                 ".find((x) => x.textContent.trim() === 'Sign out').click(); return true;");
  ASSERT_TRUE(p.wait_for("return !!document.querySelector('[role=alertdialog]');")) << "no dialog";
  if (holds_chats) {
    ASSERT_TRUE(p.wait_for("const n = document.querySelector('[role=alertdialog] [data-testid=forgets-chats]');"
                           "return !!n && n.textContent.includes('forgets your encrypted chats the next time it connects') &&"
                           " n.textContent.includes('link it to this computer');"))
        << "the dialog does not say the other computer forgets its encrypted chats: " << page_text(p);
  } else {
    EXPECT_FALSE(p.run("return !!document.querySelector('[data-testid=forgets-chats]');").as_bool())
        << "the dialog speaks of encrypted chats a computer without keys does not hold";
  }
  save_screenshot(p, shot);
  p.run("[...document.querySelectorAll('[role=alertdialog] .dlg-foot button')].find((x) => "
        "x.textContent.trim() === 'Sign out').click(); return true;");
  ASSERT_TRUE(p.wait_for(kLists + "return rows(signedIn) === 1;")) << "the other computer is still signed in";
  ASSERT_TRUE(p.wait_for("const b = document.querySelector('.st-nav-head button'); if (!b) return false; b.click(); return true;"))
      << "no way back from the settings";
}

bool holds_files(const std::filesystem::path& folder) {
  return std::filesystem::exists(folder / "state.db") || std::filesystem::exists(folder / "e2e.db");
}

TEST(RemoteSignOutProgram, AComputerSignedOutFromAnotherForgetsTheAccountWhetherItRunsOrNot) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 1u);
  service->with_world([&](fake::World& w) { w.e2e.mode = "all"; });
  const auto& alice = demo[0];
  const std::string alice_id = service->with_world([&](fake::World& w) { return w.account_by_login(alice.email)->id; });

  Side a, a2;
  ASSERT_NO_FATAL_FAILURE(start(a, service));
  DrivenProgram& pa = *a.program;
  std::vector<std::string> words;
  ASSERT_TRUE(sign_in_on_screen(pa, alice.email, alice.password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pa, &words)) << "encryption was not set up";
  ASSERT_EQ(words.size(), 12u);

  // The second computer, set up with the recovery key, holds the account's files.
  ASSERT_NO_FATAL_FAILURE(start(a2, service));
  const auto folder = a2.home / "data" / "dod.oz.aridura" / "files" / alice_id;
  ASSERT_TRUE(sign_in_on_screen(*a2.program, alice.email, alice.password)) << "the second computer's shell did not show";
  ASSERT_TRUE(a2.program->wait_for("return !!document.querySelector('#e2e-words');", std::chrono::seconds(150)))
      << "the second computer did not ask for the recovery key";
  std::string all;
  for (const auto& w : words) all += (all.empty() ? "" : " ") + w;
  ASSERT_TRUE(type_into(*a2.program, "#e2e-words", all));
  ASSERT_TRUE(a2.program->wait_for(click_in_dialog("Use recovery key")));
  ASSERT_TRUE(a2.program->wait_for("return !document.querySelector('[role=dialog]');", std::chrono::seconds(150)))
      << "the recovery did not finish";
  ASSERT_TRUE(std::filesystem::exists(folder / "e2e.db"));

  // While it runs: it learns at once, forgets the account, and says who signed it out.
  ASSERT_NO_FATAL_FAILURE(sign_out_the_other(pa, "window-remote-sign-out-dialog.png", true));
  ASSERT_TRUE(a2.program->wait_for(kSignedOutHere)) << "the second computer does not say why: " << page_text(*a2.program);
  ASSERT_TRUE(vy::testing::wait_until([&] { return !holds_files(folder); })) << "its files are still there";
  save_screenshot(*a2.program, "window-remote-sign-out-signed-out.png");
  ASSERT_NO_FATAL_FAILURE(restart(a2, service));
  ASSERT_TRUE(a2.program->wait_for(kSignedOutHere)) << "the next start does not say why: " << page_text(*a2.program);
  EXPECT_FALSE(holds_files(folder));

  // Signed in again it is a new device of the account, one that must link or recover
  // to read; then it is closed, and signed out while closed: its next start forgets the
  // account and says so.
  ASSERT_TRUE(sign_in_on_screen(*a2.program, alice.email, alice.password)) << page_text(*a2.program);
  EXPECT_FALSE(a2.program->run(kSignedOutHere).as_bool()) << "the sign-in did not clear the note";
  ASSERT_TRUE(vy::testing::wait_until([&] { return std::filesystem::exists(folder / "state.db"); }))
      << "the new session made no files";
  a2.program.reset();
  ASSERT_NO_FATAL_FAILURE(sign_out_the_other(pa, "window-remote-sign-out-dialog-closed.png", false));
  ASSERT_NO_FATAL_FAILURE(restart(a2, service));
  ASSERT_TRUE(a2.program->wait_for(kSignedOutHere)) << "the start after the sign-out does not say why: "
                                                    << page_text(*a2.program);
  ASSERT_TRUE(vy::testing::wait_until([&] { return !holds_files(folder); })) << "its files are still there";
  save_screenshot(*a2.program, "window-remote-sign-out-next-start.png");
}

}  // namespace
}  // namespace vy::desktop::testing
