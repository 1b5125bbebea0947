// Alice's second computer, signed out from her first one, signs in again with the
// password alone: it is the same computer, it reads the encrypted chats it held, and
// her first computer lists it once. Three real programs (Alice twice, Bob), each with a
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

// Names in a line are set apart by bidi isolates, which the text asked for does not carry.
std::string has_message(const std::string& text) {
  return "return [...document.querySelectorAll('[data-row-message]')].some((r) => "
         "r.textContent.replace(/[\\u2066-\\u2069]/g, '').includes(" + js(text) + "));";
}

std::string rows_of(DrivenProgram& p) {
  return json::serialize(
      p.run("return [...document.querySelectorAll('[data-row-message]')].map((r) => r.textContent).join(' | ');"));
}

void open_chat(DrivenProgram& p, const std::string& name) {
  const std::string row = "[...document.querySelectorAll('button.row')].find((r) => r.textContent.includes(" + js(name) + "))";
  ASSERT_TRUE(p.wait_for("return !!" + row + ";")) << "no chat with " << name << " in the chat list";
  p.run(row + ".click(); return true;");
  ASSERT_TRUE(p.wait_for("const s = document.querySelector('section.chat:not([data-ghost])');"
                         "return !!s && !!s.querySelector('[data-testid=chat-title]')?.textContent.includes(" + js(name) + ") && "
                         "!!s.querySelector('textarea.cin');"))
      << "the chat did not open";
}

void send_text(DrivenProgram& p, const std::string& text) {
  ASSERT_TRUE(type_into(p, "section.chat:not([data-ghost]) textarea.cin", text)) << "the text did not reach the box";
  p.run("const el = document.querySelector('section.chat:not([data-ghost]) textarea.cin');"
        "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
  ASSERT_TRUE(p.wait_for(has_message(text))) << "the text did not show: " << rows_of(p);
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

TEST(RemoteSignOutProgram, ASecondComputerSignedOutFromTheFirstComesBackWithItsEncryptedHistory) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  service->with_world([&](fake::World& w) { w.e2e.mode = "all"; });
  const auto& alice = demo[0];
  const auto& bob = demo[1];

  Side a, a2, b;
  ASSERT_NO_FATAL_FAILURE(start(a, service));
  ASSERT_NO_FATAL_FAILURE(start(b, service));
  DrivenProgram& pa = *a.program;
  std::vector<std::string> words;
  ASSERT_TRUE(sign_in_on_screen(pa, alice.email, alice.password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pa, &words)) << "encryption was not set up";
  ASSERT_EQ(words.size(), 12u);
  ASSERT_TRUE(sign_in_on_screen(*b.program, bob.email, bob.password)) << "Bob's main shell did not show";
  ASSERT_TRUE(set_up_encryption(*b.program)) << "Bob's encryption was not set up";
  b.program.reset();  // Bob's computer can be off: what is sent to him waits for it

  // The second computer, set up with the recovery key, holds the chat it read and wrote.
  ASSERT_NO_FATAL_FAILURE(start(a2, service));
  DrivenProgram& pa2 = *a2.program;
  ASSERT_TRUE(sign_in_on_screen(pa2, alice.email, alice.password)) << "the second computer's shell did not show";
  ASSERT_TRUE(pa2.wait_for("return !!document.querySelector('#e2e-words');", std::chrono::seconds(150)))
      << "the second computer did not ask for the recovery key";
  std::string all;
  for (const auto& w : words) all += (all.empty() ? "" : " ") + w;
  ASSERT_TRUE(type_into(pa2, "#e2e-words", all));
  ASSERT_TRUE(pa2.wait_for(click_in_dialog("Use recovery key")));
  ASSERT_TRUE(pa2.wait_for("return !document.querySelector('[role=dialog]');", std::chrono::seconds(150)))
      << "the recovery did not finish";
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, bob.display_name));
  ASSERT_NO_FATAL_FAILURE(open_chat(pa2, bob.display_name));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Read on the second computer"));
  ASSERT_TRUE(pa2.wait_for(has_message("Read on the second computer"))) << rows_of(pa2);
  ASSERT_NO_FATAL_FAILURE(send_text(pa2, "Written on the second computer"));
  ASSERT_TRUE(pa.wait_for(has_message("Written on the second computer"))) << rows_of(pa);

  // The first computer signs the second one out; the dialog says it still reads.
  ASSERT_NO_FATAL_FAILURE(open_settings(pa));
  ASSERT_NO_FATAL_FAILURE(settings_page(pa, "Security"));
  ASSERT_TRUE(pa.wait_for(kLists + "return rows(signedIn) === 2;")) << "the two computers are not listed";
  pa.run(kLists + "[...signedIn.querySelectorAll(':scope > ul.st-list > li.st-row button')]"
                  ".find((x) => x.textContent.trim() === 'Sign out').click(); return true;");
  ASSERT_TRUE(pa.wait_for("return !!document.querySelector('[role=alertdialog] [data-testid=keeps-keys]');"))
      << "the dialog does not say the computer still reads";
  save_screenshot(pa, "window-remote-sign-out-dialog.png");
  pa.run("[...document.querySelectorAll('[role=alertdialog] .dlg-foot button')].find((x) => "
         "x.textContent.trim() === 'Sign out').click(); return true;");
  ASSERT_TRUE(pa2.wait_for("return !!document.querySelector('input[name=login]');"))
      << "the second computer was not signed out";
  ASSERT_TRUE(pa.wait_for(kLists + "return rows(signedIn) === 1 && rows(old) === 1;"))
      << "the signed-out computer is not among those that still hold encrypted chats";

  // The password alone brings it back: no recovery key, its history there, and it reads on.
  ASSERT_TRUE(sign_in_on_screen(pa2, alice.email, alice.password)) << "the second computer could not sign in again";
  ASSERT_NO_FATAL_FAILURE(open_chat(pa2, bob.display_name));
  ASSERT_TRUE(pa2.wait_for(has_message("Read on the second computer"))) << "its history is gone: " << rows_of(pa2);
  ASSERT_TRUE(pa2.wait_for(has_message("Written on the second computer"))) << "its history is gone: " << rows_of(pa2);
  EXPECT_EQ(pa2.invoke("e2e_status", {}), json::value(json::object{{"ok", true}, {"value", "ready"}}));
  EXPECT_FALSE(pa2.run("return !!document.querySelector('#e2e-words');").as_bool()) << "it asks for the recovery key";
  ASSERT_TRUE(pa.wait_for("const b = document.querySelector('.st-nav-head button'); if (!b) return false; b.click(); return true;"))
      << "no way back from the settings";
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, bob.display_name));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "After the second computer came back"));
  ASSERT_TRUE(pa2.wait_for(has_message("After the second computer came back"))) << rows_of(pa2);
  save_screenshot(pa2, "window-remote-sign-out-back.png");

  // The first computer lists it once, signed in, and no computer that nobody holds.
  ASSERT_NO_FATAL_FAILURE(open_settings(pa));
  ASSERT_NO_FATAL_FAILURE(settings_page(pa, "Security"));
  ASSERT_TRUE(pa.wait_for(kLists + "return rows(signedIn) === 2 && !old;"))
      << "the lists: " << json::serialize(pa.run(kLists + "return [rows(signedIn), rows(old)];"));
  save_screenshot(pa, "window-remote-sign-out-listed-once.png");
}

}  // namespace
}  // namespace vy::desktop::testing
