// Two real programs signed in as two demo accounts of the fake service, both in the demo
// group: one writes, replies, reacts and edits through its window; the other
// sees each change arrive live. Screenshots of both windows go to build/artifacts/.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "fake_service/fake_service.h"
#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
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

// The demo group's id and those of the demo's first two accounts.
struct DemoIds {
  std::string group, first, second;
};
DemoIds demo_ids(vy::testing::fake::FakeService& fake, const std::vector<vy::testing::fake::DemoAccount>& demo) {
  DemoIds ids;
  fake.service().with_world([&](vy::testing::fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.title == "Demo group") ids.group = id;
    ids.first = w.account_by_login(demo[0].email)->id;
    ids.second = w.account_by_login(demo[1].email)->id;
    return 0;
  });
  return ids;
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
  const DemoIds ids = demo_ids(fake, demo);
  const std::string &group = ids.group, &first = ids.first, &second = ids.second;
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

// A user pages back in a busy group past the chat window's bound while messages keep
// arriving: the rows being read stay where they stand, and a change to one of them
// still reaches it (the window kept it), while the newest came in below.
TEST(ChatViewsProgram, RowsPagedBackStayWhileMessagesArrive) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  namespace vf = vy::testing::fake;
  vf::FakeService fake;
  const auto demo = vf::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 2u);
  const DemoIds ids = demo_ids(fake, demo);
  const std::string &group = ids.group, &first = ids.first, &second = ids.second;
  ASSERT_FALSE(group.empty());
  auto numbered = [](const char* what, int n) {
    std::string digits = std::to_string(n);
    return std::string(what) + " " + std::string(4 - digits.size(), '0') + digits;
  };
  constexpr int kOld = 560, kNew = 200, kLater = 150;
  for (int n = 0; n < kOld; ++n) fake.service().post_text(group, second, numbered("row", n));
  // Read before: the chat opens at its newest messages, and the user pages back.
  fake.service().with_world([&](vf::World& w) {
    auto& c = w.conversations.at(group);
    c.member(first)->last_read_seq = c.last_seq;
    return 0;
  });
  Side a;
  ASSERT_NO_FATAL_FAILURE(start(a, fake));
  DrivenProgram& pa = *a.program;
  ASSERT_NO_FATAL_FAILURE(sign_in_and_open_group(pa, demo[0]));

  // Messages arrive while the user pages back to the group's start, and after.
  auto arriving = std::async(std::launch::async, [&] {
    for (int n = 0; n < kNew; ++n) {
      fake.service().post_text(group, second, numbered("new", n));
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  const std::string list = "document.querySelector('section.chat .msgs')";
  const std::string row5 = "[...document.querySelectorAll('[data-row-message]')].find((r) => r.textContent.includes('row 0005'))";
  ASSERT_TRUE(pa.wait_for("const el = " + list + "; el.scrollTop = 0; return !!" + row5 + ";"))
      << "paging back never reached the group's start: " << rows_of(pa);
  pa.run(row5 + ".scrollIntoView({block: 'start'}); return true;");
  // Where the row stands in the list once two looks agree.
  const std::string place = "const r = " + row5 + "; const at = r ? Math.round(r.getBoundingClientRect().top - " + list +
                            ".getBoundingClientRect().top) : null;";
  ASSERT_TRUE(pa.wait_for(place + "const same = at !== null && window.__rowAt === at; window.__rowAt = at; return same;"))
      << "the row did not settle";
  const auto settled = pa.run("return window.__rowAt;");
  arriving.get();
  // And more while the user reads there.
  for (int n = kNew; n < kNew + kLater; ++n) fake.service().post_text(group, second, numbered("new", n));
  ASSERT_TRUE(pa.wait_for("return [...document.querySelectorAll('button.row')].some((r) => r.textContent.includes('Demo group') && r.textContent.includes('" +
                          numbered("new", kNew + kLater - 1) + "'));"))
      << "the newest message did not arrive";

  // The row being read has not moved, and its edit shows.
  EXPECT_TRUE(pa.wait_for(place + "return at !== null && Math.abs(at - window.__rowAt) < 2;"))
      << "the row being read moved from " << json::serialize(settled) << ": "
      << json::serialize(pa.run(place + "return at;")) << " " << rows_of(pa);
  std::string frame;
  fake.service().with_world([&](vf::World& w) {
    auto& c = w.conversations.at(group);
    for (auto& m : c.messages) {
      if (m.body != numbered("row", 5)) continue;
      m.body = numbered("row", 5) + " edited";
      m.edited_at = w.now_text();
      m.rev = ++c.last_rev;
      frame = vf::message_updated_frame(vf::message_json(w, c, m, first));
    }
    return 0;
  });
  ASSERT_FALSE(frame.empty());
  fake.service().publish(first, frame);
  EXPECT_TRUE(pa.wait_for(has_message("row 0005 edited"))) << "the edit of a row in view did not reach it: " << rows_of(pa);
  save_screenshot(pa, "window-chat-paged-back.png");
}

// The search panel finds a file sent in a group by its name, counts it on the Files
// tab, and lists the newest match first.
TEST(ChatViewsProgram, SearchFindsAFileByItsNameNewestFirst) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  namespace vf = vy::testing::fake;
  vf::FakeService fake;
  const auto demo = vf::seed_demo(fake.service());
  ASSERT_GE(demo.size(), 2u);
  const DemoIds ids = demo_ids(fake, demo);
  const std::string &group = ids.group, &second = ids.second;
  ASSERT_FALSE(group.empty());
  fake.service().post_text(group, second, "the notes, older");
  vf::Attachment file;
  file.id = vf::new_uuid();
  file.filename = "notes.txt";
  file.content_type = "text/plain";
  file.size_bytes = 2048;
  file.created_at = "2026-12-01T10:00:00Z";
  fake.service().post_message(group, second, "file", std::nullopt,
                              json::object{{"attachment", vf::attachment_json(file)}, {"attachments", json::array{}}});
  Side a;
  ASSERT_NO_FATAL_FAILURE(start(a, fake));
  DrivenProgram& pa = *a.program;
  ASSERT_NO_FATAL_FAILURE(sign_in_and_open_group(pa, demo[0]));
  pa.run("document.querySelector(\"button[aria-label='Search']\").click(); return true;");
  ASSERT_TRUE(pa.wait_for("return !!document.querySelector('input.search-input');")) << "no search panel";
  ASSERT_TRUE(type_into(pa, "input.search-input", "notes"));
  const std::string rows = "[...document.querySelectorAll('.search-row:not(.search-row-placeholder)')]";
  EXPECT_TRUE(pa.wait_for("const r = " + rows + "; return r.length === 2 && r[0].textContent.includes('notes.txt') && "
                          "r[1].textContent.includes('the notes, older');"))
      << json::serialize(pa.run("return " + rows + ".map((r) => r.textContent);"));
  EXPECT_TRUE(pa.wait_for("return [...document.querySelectorAll('.search-tab')].some((t) => t.textContent === 'Files1');"))
      << json::serialize(pa.run("return [...document.querySelectorAll('.search-tab')].map((t) => t.textContent);"));
  save_screenshot(pa, "window-search-file-by-name.png");
}

}  // namespace
}  // namespace vy::desktop::testing
