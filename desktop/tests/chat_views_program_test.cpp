// Two real programs signed in as two demo accounts of the fake service, both in the demo
// group: one writes, replies, reacts and edits through its window; the other
// sees each change arrive live. Screenshots of both windows go to build/artifacts/.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fake_service/fake_service.h"
#include "fake_service/realtime_frames.h"
#include "fake_service/util.h"
#include "json/base64.h"
#include "program_driver.h"
#include "processes.h"
#include "support/temp_dir.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// JavaScript text of a string.
std::string js(const std::string& s) { return json::serialize(json::value(s)); }

struct Side {
  vy::testing::TempDir home;
  SessionBus bus;
  std::unique_ptr<DrivenProgram> program;
};

void start(Side& side, vy::testing::fake::FakeService& fake) {
  ASSERT_TRUE(start_keyring(side.bus, side.home));
  side.program = std::make_unique<DrivenProgram>(
      VY_DESKTOP_PROGRAM, service_program_env(side.bus, side.home, fake.api_url(), fake.ca_bundle().string()));
  ASSERT_FALSE(side.program->session().empty()) << side.program->failure();
}

void sign_in_and_open_group(DrivenProgram& p, const vy::testing::fake::DemoAccount& who) {
  ASSERT_TRUE(sign_in_on_screen(p, who.email, who.password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(p)) << "encryption was not set up";
  ASSERT_TRUE(p.wait_for("return [...document.querySelectorAll('button.row')].some((r) => r.textContent.includes('Demo group'));"))
      << "no demo group in the chat list";
  p.run("[...document.querySelectorAll('button.row')].find((r) => r.textContent.includes('Demo group')).click(); return true;");
  ASSERT_TRUE(p.wait_for("return !!document.querySelector('section.chat [data-row-message]') && !!document.querySelector('textarea.cin');"))
      << "the group's timeline did not show";
}

// Types into the composer through the page's own input path and presses Enter.
void send_text(DrivenProgram& p, const std::string& text) {
  // a menu that is still closing holds the keys
  ASSERT_TRUE(p.wait_for("return !document.querySelector('[role=menu]');")) << "a menu stayed open";
  ASSERT_TRUE(type_into(p, "textarea.cin", text))
      << "the text did not reach the box: " << p.run("return document.querySelector('textarea.cin')?.value ?? null;")
      << " focus: " << p.run("return document.activeElement?.className ?? null;");
  p.run("const el = document.querySelector('textarea.cin');"
        "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
}

// What a window's timeline shows, for failure messages.
std::string rows_of(DrivenProgram& p) {
  return json::serialize(p.run("return [...document.querySelectorAll('[data-row-message]')].map((r) => "
                               "(r.querySelector('.msg-quote') ? '[quote] ' : '') + r.textContent).join(' | ');"));
}

std::string has_message(const std::string& text) {
  return "return [...document.querySelectorAll('[data-row-message]')].some((r) => r.textContent.includes(" + js(text) + "));";
}

TEST(ChatViewsProgram, TwoAccountsSeeEachOthersChangesLive) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  vy::testing::fake::FakeService fake;
  const auto demo = vy::testing::fake::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 2u);
  Side a, b;
  ASSERT_NO_FATAL_FAILURE(start(a, fake));
  ASSERT_NO_FATAL_FAILURE(start(b, fake));
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  ASSERT_NO_FATAL_FAILURE(sign_in_and_open_group(pa, demo[0]));
  ASSERT_NO_FATAL_FAILURE(sign_in_and_open_group(pb, demo[1]));

  // a message
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Hello from the first window"));
  ASSERT_TRUE(pb.wait_for(has_message("Hello from the first window"))) << "the message did not arrive";

  // a reply, from the message's menu
  pa.run("const row = [...document.querySelectorAll('[data-row-message]')].find((r) => r.textContent.includes('Welcome to the demo group'));"
         "row.querySelector('.bubble').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));"
         "return true;");
  ASSERT_TRUE(pa.wait_for("return [...document.querySelectorAll('[role=menuitem]')].some((i) => i.textContent.trim() === 'Reply');"));
  pa.run("[...document.querySelectorAll('[role=menuitem]')].find((i) => i.textContent.trim() === 'Reply').click(); return true;");
  ASSERT_TRUE(pa.wait_for("return !!document.querySelector('.cmp-bar');")) << "no reply bar";
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "A reply to the welcome"));
  ASSERT_TRUE(pb.wait_for("return [...document.querySelectorAll('[data-row-message]')].some((r) => "
                          "r.textContent.includes('A reply to the welcome') && !!r.querySelector('.msg-quote'));"))
      << "the reply did not arrive with its quote: sender " << rows_of(pa) << "; receiver " << rows_of(pb);

  // a reaction, from the quick reactions of the menu
  pa.run("const row = [...document.querySelectorAll('[data-row-message]')].find((r) => r.textContent.includes('Welcome to the demo group'));"
         "row.querySelector('.bubble').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));"
         "return true;");
  ASSERT_TRUE(pa.wait_for("return [...document.querySelectorAll('[role=menuitem]')].some((i) => i.textContent.trim() === '👍');"));
  pa.run("[...document.querySelectorAll('[role=menuitem]')].find((i) => i.textContent.trim() === '👍').click(); return true;");
  ASSERT_TRUE(pb.wait_for("return [...document.querySelectorAll('[data-row-message]')].some((r) => "
                          "r.textContent.includes('Welcome to the demo group') && !!r.querySelector('.chip-reaction'));"))
      << "the reaction did not arrive";

  // an edit: ArrowUp in the empty box takes the last own message
  pa.run("const el = document.querySelector('textarea.cin'); el.focus();"
         "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true })); return true;");
  ASSERT_TRUE(pa.wait_for("return document.querySelector('textarea.cin').value === 'A reply to the welcome';")) << "no edit";
  pa.run("const el = document.querySelector('textarea.cin');"
         "const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
         "set.call(el, 'A reply to the welcome, edited'); el.dispatchEvent(new Event('input', { bubbles: true }));"
         "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
  ASSERT_TRUE(pb.wait_for(has_message("A reply to the welcome, edited"))) << "the edit did not arrive";

  // Polls live only in encrypted chats, whose sending is not built yet: the plain group
  // offers no poll button.
  EXPECT_EQ(pa.run("return document.querySelectorAll(\"button[aria-label='Create a poll']\").length;").as_int64(), 0);

  pa.run("document.querySelector('textarea.cin').blur(); return true;");
  save_screenshot(pa, "window-chat-views-sender.png");
  save_screenshot(pb, "window-chat-views-receiver.png");

  // Calls in the main window: a past group call as a line of the timeline, and a live one
  // in the banner under the header. The plain group offers only the locked call button,
  // and the banner's Join gives way to a note, as this web view has no WebRTC.
  namespace vf = vy::testing::fake;
  std::string group, first, second;
  fake.service().with_world([&](vf::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.title == "Demo group") group = id;
    first = w.account_by_login(demo[0].email)->id;
    second = w.account_by_login(demo[1].email)->id;
    return 0;
  });
  ASSERT_FALSE(group.empty());
  const std::string line =
      R"({"event":"call","call_id":"00000000-0000-4000-8000-00000000ca11","result":"answered","group":true,"participants":2,"duration_seconds":125})";
  fake.service().post_message(group, first, "system", line);
  ASSERT_TRUE(pb.wait_for("return !!document.querySelector('[data-testid=call-line]');")) << "no call line: " << rows_of(pb);
  EXPECT_TRUE(pb.wait_for("return document.querySelector('[data-testid=call-line]').textContent.includes('Group voice call · 2 people · 2:05');"));
  const vf::Call call = fake.service().with_world([&](vf::World& w) {
    vf::Call c;
    c.id = vf::new_uuid();
    c.conversation_id = group;
    c.group = true;
    c.status = "active";
    c.started_by = first;
    c.created_at = w.now_text();
    c.joined_count = 1;
    vf::CallParticipant host;
    host.user_id = first;
    host.state = "joined";
    c.participants = {host};
    w.calls.calls[c.id] = c;
    return c;
  });
  fake.service().publish(second, vf::group_call_started_frame(call, vf::GroupCallChange{}));
  ASSERT_TRUE(pb.wait_for("return !!document.querySelector('[data-testid=call-banner]');")) << "no live call banner";
  EXPECT_TRUE(pb.wait_for("return document.querySelector('[data-testid=call-banner]').textContent.includes(\"Calls aren't available on Linux yet\");"));
  EXPECT_TRUE(pb.wait_for("return !!document.querySelector('section.chat [data-testid=call-locked]');")) << "no locked call button";
  save_screenshot(pb, "window-chat-calls.png");
}

}  // namespace
}  // namespace vy::desktop::testing
