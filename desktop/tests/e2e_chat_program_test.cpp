// Two real programs signed in as the two people of the fake service's demo direct chat,
// its messages encrypted: messages both ways, an edit, a reaction, a poll and its vote,
// a deletion, each seen live by the other window; a group of the two encrypted and
// written in both ways; then one program stopped while the
// other writes on, an item no computer can read put into its inbox, and the stopped
// one catching up on restart without the poison holding back what came after it; and a
// member who sets up encryption only after the group was encrypted, read by the other;
// and a direct chat with someone not set up, which says so before one types; and the
// answer of a member who started over, waiting with the text held for his new code
// until the accept; and a
// member removed and added back, and one who left and came back, reading on; one added
// back while his program was closed, told of what he missed; one whose computer joined
// the group anew around an epoch it missed, told that those texts were missed; an own text whose send was
// answered only after a reconnect had brought the service's copy; and a draft typed in
// an encrypted chat, kept on that computer across a quit and never seen by the service
// or the other side.
// Screenshots of both windows go to build/artifacts/.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "fake_service/e2e_faults.h"
#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/wait.h"
#include "processes.h"
#include "signed_in_program.h"
#include "support/temp_dir.h"
#include "tls/tls_server.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace fake = vy::testing::fake;

std::string js(const std::string& s) { return json::serialize(json::value(s)); }

// One computer: its home, its bus with the keyring, its program while it runs.
struct Side {
  vy::testing::TempDir home;
  SessionBus bus;
  std::vector<std::string> env;
  std::unique_ptr<DrivenProgram> program;
};

void start(Side& side) {
  side.program = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM, side.env);
  ASSERT_FALSE(side.program->session().empty()) << side.program->failure();
}

void first_start(Side& side, fake::FakeService& service) {
  ASSERT_TRUE(start_keyring(side.bus, side.home));
  side.env = service_program_env(side.bus, side.home, service.api_url(), service.ca_bundle().string());
  ASSERT_NO_FATAL_FAILURE(start(side));
}

// The script that finds the row of the message holding `text` as `row`.
// Names in a line are set apart by bidi isolates, which the text asked for does not carry.
std::string row_with(const std::string& text) {
  return "const row = [...document.querySelectorAll('[data-row-message]')].find((r) => "
         "r.textContent.replace(/[\\u2066-\\u2069]/g, '').includes(" +
         js(text) + "));";
}

std::string has_message(const std::string& text) { return row_with(text) + "return !!row;"; }

std::string rows_of(DrivenProgram& p) {
  return json::serialize(
      p.run("return [...document.querySelectorAll('[data-row-message]')].map((r) => r.textContent).join(' | ');"));
}

void open_chat(DrivenProgram& p, const std::string& name) {
  const std::string row = "[...document.querySelectorAll('button.row')].find((r) => r.textContent.includes(" + js(name) + "))";
  ASSERT_TRUE(p.wait_for("return !!" + row + ";")) << "no chat with " << name << " in the chat list";
  p.run(row + ".click(); return true;");
  // The chat open before stays on screen until this one has drawn: its own title says
  // which is there.
  ASSERT_TRUE(p.wait_for("const s = document.querySelector('section.chat:not([data-ghost])');"
                         "return !!s && !!s.querySelector('[data-testid=chat-title]')?.textContent.includes(" + js(name) + ") && "
                         "!!s.querySelector('[data-row-message]') && !!s.querySelector('textarea.cin');"))
      << "the chat's timeline did not show";
}

void send_text(DrivenProgram& p, const std::string& text) {
  ASSERT_TRUE(p.wait_for("return !document.querySelector('[role=menu]') && !document.querySelector('[role=dialog],[role=alertdialog]');"))
      << "a menu or dialog stayed open";
  ASSERT_TRUE(type_into(p, "section.chat:not([data-ghost]) textarea.cin", text)) << "the text did not reach the box";
  p.run("const el = document.querySelector('section.chat:not([data-ghost]) textarea.cin');"
        "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
}

// Opens the menu of the message holding `text` and clicks the entry `entry`.
void menu_of(DrivenProgram& p, const std::string& text, const std::string& entry) {
  ASSERT_TRUE(p.wait_for(has_message(text))) << "no message " << text << ": " << rows_of(p);
  p.run(row_with(text) +
        "row.querySelector('.bubble').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, "
        "clientX: 10, clientY: 10 })); return true;");
  const std::string item = "[...document.querySelectorAll('[role=menuitem]')].find((i) => i.textContent.trim() === " +
                           js(entry) + ")";
  ASSERT_TRUE(p.wait_for("return !!" + item + ";")) << "no menu entry " << entry;
  p.run(item + ".click(); return true;");
}

// The demo's first two people on two computers, signed in with encryption set up, and a
// group of the two (the service may encrypt groups too) holding one plain message.
struct Group {
  std::string id, alice, bob;
};

void two_in_a_group(fake::FakeService& service, const std::vector<fake::DemoAccount>& demo, Side& a, Side& b,
                    const std::string& title, const std::string& said_before, Group& group) {
  ASSERT_GE(demo.size(), 2u);
  service->with_world([&](fake::World& w) {
    w.e2e.mode = "all";
    group.alice = w.account_by_login(demo[0].email)->id;
    group.bob = w.account_by_login(demo[1].email)->id;
    return 0;
  });
  group.id = service->add_conversation(
      {.kind = "group", .title = title, .created_by = group.alice, .member_ids = {group.bob}, .channel = {}});
  service->post_text(group.id, group.alice, said_before);
  ASSERT_NO_FATAL_FAILURE(first_start(a, service));
  ASSERT_NO_FATAL_FAILURE(first_start(b, service));
  ASSERT_TRUE(sign_in_on_screen(*a.program, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(*a.program)) << "encryption was not set up";
  ASSERT_TRUE(sign_in_on_screen(*b.program, demo[1].email, demo[1].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(*b.program)) << "encryption was not set up";
}

TEST(EncryptedChatProgram, TwoComputersTalkEncryptedAndOneCatchesUpAfterBeingAway) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  Side a, b;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Secret group", "Said before the group was encrypted", g));
  const std::string& group = g.id;
  const std::string& bob = g.bob;
  DrivenProgram& pa = *a.program;
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, demo[1].display_name));
  ASSERT_NO_FATAL_FAILURE(open_chat(*b.program, demo[0].display_name));
  std::string dm;
  service->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "dm") dm = id;
    return 0;
  });
  ASSERT_FALSE(dm.empty());

  // Messages both ways; the first one starts the chat's encryption.
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "A secret hello from Alice"));
  ASSERT_TRUE(b.program->wait_for(has_message("A secret hello from Alice")))
      << "the message did not arrive: " << rows_of(*b.program);
  EXPECT_TRUE(service->with_world([&](fake::World& w) {
    const auto& c = w.conversations.at(dm);
    return c.encrypted && c.messages.back().kind == "encrypted" && !c.messages.back().body;
  })) << "the service holds the message in the clear";
  ASSERT_NO_FATAL_FAILURE(send_text(*b.program, "A secret answer from Bob"));
  ASSERT_TRUE(pa.wait_for(has_message("A secret answer from Bob"))) << "the answer did not arrive: " << rows_of(pa);

  // An edit: ArrowUp in the empty box takes the last own message.
  pa.run("const el = document.querySelector('textarea.cin'); el.focus();"
         "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true, cancelable: true })); return true;");
  ASSERT_TRUE(pa.wait_for("return document.querySelector('textarea.cin').value === 'A secret hello from Alice';"))
      << "no edit";
  pa.run("const el = document.querySelector('textarea.cin');"
         "const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
         "set.call(el, 'A secret hello from Alice, edited'); el.dispatchEvent(new Event('input', { bubbles: true }));"
         "el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
  ASSERT_TRUE(b.program->wait_for(has_message("A secret hello from Alice, edited")))
      << "the edit did not arrive: " << rows_of(*b.program);

  // A reaction from the other side.
  ASSERT_NO_FATAL_FAILURE(menu_of(*b.program, "A secret hello from Alice, edited", "👍"));
  ASSERT_TRUE(pa.wait_for(row_with("A secret hello from Alice, edited") + "return !!row?.querySelector('.chip-reaction');"))
      << "the reaction did not arrive";

  // A poll, and a vote on it from the other side.
  ASSERT_TRUE(pa.wait_for("return !!document.querySelector(\"button[aria-label='Create a poll']\");")) << "no poll button";
  pa.run("document.querySelector(\"button[aria-label='Create a poll']\").click(); return true;");
  ASSERT_TRUE(pa.wait_for("return document.querySelectorAll('.poll-form .input input').length >= 3;")) << "no poll form";
  ASSERT_TRUE(type_into(pa, ".poll-form input[placeholder='Ask something']", "Lunch today?"));
  ASSERT_TRUE(type_into(pa, ".poll-form input[placeholder='Option 1']", "Soup"));
  ASSERT_TRUE(type_into(pa, ".poll-form input[placeholder='Option 2']", "Salad"));
  pa.run("[...document.querySelectorAll('.dlg-foot button')].find((x) => x.textContent.includes('Send poll')).click(); return true;");
  ASSERT_TRUE(b.program->wait_for("return [...document.querySelectorAll('.poll .poll-q')].some((q) => q.textContent.includes('Lunch today?'));"))
      << "the poll did not arrive: " << rows_of(*b.program);
  b.program->run("[...document.querySelectorAll('.poll-opt')].find((o) => o.textContent.includes('Soup')).click(); return true;");
  ASSERT_TRUE(pa.wait_for("const o = [...document.querySelectorAll('.poll-opt')].find((x) => x.textContent.includes('Soup'));"
                          "return !!o && o.querySelector('.poll-count').textContent.trim() === '1';"))
      << "the vote did not arrive";

  // A deletion for both.
  ASSERT_NO_FATAL_FAILURE(menu_of(pa, "A secret hello from Alice, edited", "Delete"));
  ASSERT_TRUE(pa.wait_for("return !!document.querySelector('[role=alertdialog]');")) << "no delete dialog";
  pa.run("const box = document.querySelector('[role=alertdialog] .dlg-check input'); if (box && !box.checked) box.click(); return true;");
  ASSERT_TRUE(pa.wait_for("const b = [...document.querySelectorAll('[role=alertdialog] .dlg-foot button')]"
                          ".find((x) => x.textContent.trim() === 'Delete' && !x.disabled); if (!b) return false; b.click(); return true;"))
      << "the dialog offered no Delete";
  ASSERT_TRUE(b.program->wait_for("return !(" + std::string("(() => {") + has_message("A secret hello from Alice") + "})());"))
      << "the deletion did not arrive: " << rows_of(*b.program);
  save_screenshot(pa, "window-e2e-chat-sender.png");
  save_screenshot(*b.program, "window-e2e-chat-receiver.png");

  // A group of the two, open on both sides while one encrypts it: messages both ways,
  // the other side's answer encrypted too.
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Secret group"));
  ASSERT_NO_FATAL_FAILURE(open_chat(*b.program, "Secret group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", group}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "A secret for the group"));
  ASSERT_TRUE(b.program->wait_for(has_message("A secret for the group")))
      << "the group message did not arrive: " << rows_of(*b.program);
  ASSERT_NO_FATAL_FAILURE(send_text(*b.program, "The group answers in secret"));
  ASSERT_TRUE(pa.wait_for(has_message("The group answers in secret"))) << "the group answer did not arrive: " << rows_of(pa);
  EXPECT_TRUE(service->with_world([&](fake::World& w) {
    const auto& c = w.conversations.at(group);
    return c.encrypted && c.messages.back().kind == "encrypted" && !c.messages.back().body;
  })) << "the service holds the group's answer in the clear";
  save_screenshot(*b.program, "window-e2e-group.png");
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, demo[1].display_name));

  // Bob's computer is off while Alice writes on; an item no computer can read comes in
  // between her messages.
  b.program.reset();
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Written while Bob was away"));
  ASSERT_TRUE(pa.wait_for(has_message("Written while Bob was away")));
  fake::inject_poison_e2e_item(service.service(), dm, bob);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Written after the broken item"));
  ASSERT_TRUE(pa.wait_for(has_message("Written after the broken item")));

  // On restart Bob's computer catches up past the poison.
  ASSERT_NO_FATAL_FAILURE(start(b));
  DrivenProgram& pb = *b.program;
  ASSERT_TRUE(pb.wait_for("return !!document.querySelector('main.chat');")) << "the kept session was not restored";
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, demo[0].display_name));
  ASSERT_TRUE(pb.wait_for(has_message("Written while Bob was away"))) << "not caught up: " << rows_of(pb);
  ASSERT_TRUE(pb.wait_for(has_message("Written after the broken item"))) << "the poison held back: " << rows_of(pb);
  EXPECT_TRUE(pb.wait_for(has_message("A secret answer from Bob")));
  EXPECT_FALSE(pb.run(has_message("A secret hello from Alice")).as_bool());
  // Live again, and nothing is left waiting in its inbox.
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Welcome back"));
  ASSERT_TRUE(pb.wait_for(has_message("Welcome back"))) << "the live message did not arrive: " << rows_of(pb);
  const auto inbox_empty = [&] {
    return service->with_world([&](fake::World& w) {
      for (const auto& d : w.e2e.accounts[bob].devices)
        if (!d.revoked && !w.e2e.inboxes[d.device_id].items.empty()) return false;
      return true;
    });
  };
  vy::testing::wait_until([&] { return inbox_empty(); }, vy::testing::kPatience, std::chrono::milliseconds(200));
  EXPECT_TRUE(inbox_empty()) << "items were left in the inbox";
  save_screenshot(pb, "window-e2e-chat-caught-up.png");
}

// Bob starts encryption over: in their encrypted group Alice's next message is held,
// the note names Bob, and accepting his new code there lets the message through.
TEST(EncryptedChatProgram, AGroupMemberWhoStartsOverIsNamedAndAcceptedInTheGroup) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  Side a, b;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Key group", "The group before encryption", g));
  const std::string& group = g.id;
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Key group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", group}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Before Bob starts over"));
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Key group"));
  ASSERT_TRUE(pb.wait_for(has_message("Before Bob starts over"))) << "the group message did not arrive: " << rows_of(pb);

  // Bob starts over and sets encryption up afresh: his security code changes.
  const auto over = pb.invoke("e2e_start_over", {{"password", demo[1].password}});
  ASSERT_TRUE(over.at("ok").as_bool()) << json::serialize(over);
  ASSERT_TRUE(sign_in_on_screen(pb, demo[1].email, demo[1].password)) << "Bob could not sign in again";
  ASSERT_TRUE(set_up_encryption(pb)) << "Bob's new encryption was not set up";

  ASSERT_NO_FATAL_FAILURE(send_text(pa, "After Bob started over"));
  const std::string note = "[...document.querySelectorAll('[data-testid=held-person]')].find((n) => "
                           "n.textContent.includes(" + js(demo[1].display_name + "'s security code changed.") + "))";
  ASSERT_TRUE(pa.wait_for("return !!" + note + ";")) << "the held note does not name Bob";
  // Alice was at her newest message: it stays in view above the note
  ASSERT_TRUE(pa.wait_for(
      "const pane = document.querySelector('section.chat:not([data-ghost])');"
      "const held = pane && pane.querySelector('[data-testid=held-note]');"
      "const rows = pane ? [...pane.querySelectorAll('.msgs .tl-row')] : [];"
      "const newest = rows.reduce((a, b) => (Number(b.dataset.index) > Number(a ? a.dataset.index : -1) ? b : a), null);"
      "const bubble = newest && newest.querySelector('.bubble');"
      "return !!held && !!bubble && bubble.getBoundingClientRect().bottom <= held.getBoundingClientRect().top + 1;"))
      << "the newest message is under the held note";
  save_screenshot(pa, "window-e2e-group-code-changed.png");
  pa.run(note + ".querySelector('button').click(); return true;");
  ASSERT_TRUE(pa.wait_for("return !!document.querySelector('[role=alertdialog] [data-testid=new-security-code]');"))
      << "the new code was not shown before accepting";
  pa.run("[...document.querySelectorAll('[role=alertdialog] .dlg-foot button')].find((x) => "
         "x.textContent.includes('Accept new security code')).click(); return true;");
  ASSERT_TRUE(pa.wait_for("return !document.querySelector('[data-testid=held-person]');")) << "the note stayed after accepting";

  // What Alice writes now reaches Bob's new computer, encrypted.
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Key group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Welcome back, Bob"));
  ASSERT_TRUE(pb.wait_for(has_message("Welcome back, Bob"))) << "Bob's new computer did not get it: " << rows_of(pb);
  EXPECT_TRUE(service->with_world([&](fake::World& w) {
    const auto& c = w.conversations.at(group);
    return c.messages.back().kind == "encrypted" && !c.messages.back().body;
  })) << "the service holds the message in the clear";
  save_screenshot(pb, "window-e2e-group-after-start-over.png");
}

// Alice learned Bob's code in their group; Bob starts over and writes there from his
// new computer. Alice writes to him in their direct chat, never encrypted before: her
// text stops at his changed code, and that chat offers the accept. His answer there
// says what it waits for and is not marked read; one accept in the direct chat reads
// it, sends her text, and reads what waited in the group too.
TEST(EncryptedChatProgram, AChangedCodeLearnedInAGroupIsAcceptedInTheDirectChatAndEverythingWaitingReads) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  Side a, b;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Trust group", "The group before encryption", g));
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Trust group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", g.id}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Before Bob starts over"));
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Trust group"));
  ASSERT_TRUE(pb.wait_for(has_message("Before Bob starts over"))) << rows_of(pb);

  const auto over = pb.invoke("e2e_start_over", {{"password", demo[1].password}});
  ASSERT_TRUE(over.at("ok").as_bool()) << json::serialize(over);
  ASSERT_TRUE(sign_in_on_screen(pb, demo[1].email, demo[1].password)) << "Bob could not sign in again";
  ASSERT_TRUE(set_up_encryption(pb)) << "Bob's new encryption was not set up";
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Trust group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob in the group after starting over"));
  ASSERT_TRUE(pb.wait_for(has_message("Bob in the group after starting over"))) << rows_of(pb);

  // Alice writes in the direct chat: stopped, and the accept is offered there.
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, demo[1].display_name));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Hello after your start over"));
  const std::string accept = "const n = document.querySelector('section.chat:not([data-ghost]) [data-testid=held-note]');"
                             "const btn = n && [...n.querySelectorAll('button')].find((x) => x.textContent.includes('Accept new security code'));";
  ASSERT_TRUE(pa.wait_for(accept + "return !!btn;")) << "the direct chat offers no accept: "
      << json::serialize(pa.run("return document.querySelector('section.chat:not([data-ghost])')?.textContent ?? null;"));
  EXPECT_TRUE(pa.run(accept + "return n.textContent.includes(" + js(demo[1].display_name + "'s security code changed") + ");").as_bool())
      << "the held note does not say whose code changed";

  // Bob answers some minutes later (the service's clock moves on): it waits on Alice's
  // side, says why, and is not marked read.
  service->with_world([&](fake::World& w) { w.clock_offset += std::chrono::minutes(10); return 0; });
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, demo[0].display_name));
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Answer from the new computer"));
  const std::string why = "const w = [...document.querySelectorAll('section.chat:not([data-ghost]) [data-testid=unreadable-why]')]"
                          ".some((x) => x.textContent.includes(" + js("Waiting for you to check " + demo[1].display_name + "'s new security code.") + "));";
  ASSERT_TRUE(pa.wait_for(why + "return w;")) << "Bob's answer does not say what it waits for: " << rows_of(pa);
  pa.run("window.focus(); return true;");
  save_screenshot(pa, "window-e2e-direct-chat-code-changed.png");
  std::string dm;
  std::int64_t answer_seq = 0, alice_read = 0;
  service->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "dm" && std::ranges::any_of(c.members, [&](const fake::Member& m) { return m.user_id == g.bob; })) {
        dm = id;
        if (!c.messages.empty()) answer_seq = c.messages.back().seq;
        for (const auto& m : c.members)
          if (m.user_id == g.alice) alice_read = m.last_read_seq;
      }
    return 0;
  });
  ASSERT_FALSE(dm.empty());
  EXPECT_LT(alice_read, answer_seq) << "a message Alice's computer cannot read was marked read";

  // One accept, in the direct chat.
  pa.run(accept + "btn.click(); return true;");
  ASSERT_TRUE(pa.wait_for("return !!document.querySelector('[role=alertdialog] [data-testid=new-security-code]');"))
      << "the new code was not shown before accepting";
  pa.run("[...document.querySelectorAll('[role=alertdialog] .dlg-foot button')].find((x) => "
         "x.textContent.includes('Accept new security code')).click(); return true;");
  ASSERT_TRUE(pa.wait_for(has_message("Answer from the new computer"))) << "Bob's answer did not read after the accept: " << rows_of(pa);
  ASSERT_TRUE(pb.wait_for(has_message("Hello after your start over"))) << "Alice's stopped text did not reach Bob: " << rows_of(pb);
  // Her text went out after his answer: it stands there, as the service ordered it, on
  // both sides.
  const std::string in_service_order =
      "const rows = [...document.querySelectorAll('section.chat:not([data-ghost]) [data-row-message]')].map((r) => r.textContent);"
      "const q = rows.findIndex((t) => t.includes('Hello after your start over'));"
      "const a = rows.findIndex((t) => t.includes('Answer from the new computer'));"
      "return a >= 0 && q > a;";
  EXPECT_TRUE(pa.wait_for(in_service_order)) << "the text that waited is not below the answer on Alice's side: " << rows_of(pa);
  EXPECT_TRUE(pb.wait_for(in_service_order)) << "the text that waited is not below the answer on Bob's side: " << rows_of(pb);
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Trust group"));
  ASSERT_TRUE(pa.wait_for(has_message("Bob in the group after starting over")))
      << "the group's message did not read after the accept in the direct chat: " << rows_of(pa);
  EXPECT_FALSE(pa.run("return !!document.querySelector('section.chat:not([data-ghost]) [data-testid=held-note]');").as_bool())
      << "the group still asks for the code accepted in the direct chat";
  save_screenshot(pa, "window-e2e-group-read-after-direct-accept.png");
}

// A group of three who have read each other. Bob starts over; Carol writes before she
// checked his new code, and Bob answers from his new computer. In Carol's window her
// text and his answer wait with the bar that offers the accept, also once her program
// has read past his answer, and nothing says that texts of the chat aren't shown: her
// computer did not change; her next text waits with them. Once she accepts, her texts
// reach Bob and his answer reads.
TEST(EncryptedChatProgram, AnAnswerOfAMemberWhoStartedOverWaitsWithTheHeldTextUntilTheAccept) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 3u);
  std::string alice, bob, carol;
  service->with_world([&](fake::World& w) {
    w.e2e.mode = "all";
    alice = w.account_by_login(demo[0].email)->id;
    bob = w.account_by_login(demo[1].email)->id;
    carol = w.account_by_login(demo[2].email)->id;
    return 0;
  });
  const std::string group = service->add_conversation(
      {.kind = "group", .title = "Over group", .created_by = alice, .member_ids = {bob, carol}, .channel = {}});
  service->post_text(group, alice, "The group before encryption");
  // A chat of Alice and Carol alone: what Alice writes there tells when Carol's program
  // has read her inbox past Bob's answer.
  const std::string aside = service->add_conversation(
      {.kind = "group", .title = "Aside group", .created_by = alice, .member_ids = {carol}, .channel = {}});
  service->post_text(aside, alice, "The aside before encryption");
  Side a, b, c;
  for (auto [side, who] : {std::pair{&a, 0}, std::pair{&b, 1}, std::pair{&c, 2}}) {
    ASSERT_NO_FATAL_FAILURE(first_start(*side, service));
    ASSERT_TRUE(sign_in_on_screen(*side->program, demo[who].email, demo[who].password)) << demo[who].email;
    ASSERT_TRUE(set_up_encryption(*side->program)) << "encryption was not set up for " << demo[who].email;
  }
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  DrivenProgram& pc = *c.program;
  const json::value ok = json::parse(R"({"ok":true,"value":null})");
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Over group"));
  ASSERT_EQ(pa.invoke("e2e_start", {{"conversationId", group}}), ok);
  ASSERT_EQ(pa.invoke("e2e_start", {{"conversationId", aside}}), ok);
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Over group"));
  ASSERT_NO_FATAL_FAILURE(open_chat(pc, "Over group"));
  for (auto [p, text] : {std::pair{&pa, "Alice writes to all three"}, std::pair{&pb, "Bob writes to all three"},
                         std::pair{&pc, "Carol writes to all three"}}) {
    ASSERT_NO_FATAL_FAILURE(send_text(*p, text));
    for (DrivenProgram* reader : {&pa, &pb, &pc})
      ASSERT_TRUE(reader->wait_for(has_message(text))) << text << " did not read: " << rows_of(*reader);
  }

  // Bob starts over; his new computer joins the group.
  const auto epoch = [&] { return service->with_world([&](fake::World& w) { return w.e2e.groups.at(group).epoch; }); };
  const auto before = epoch();
  const auto over = pb.invoke("e2e_start_over", {{"password", demo[1].password}});
  ASSERT_TRUE(over.at("ok").as_bool()) << json::serialize(over);
  ASSERT_TRUE(sign_in_on_screen(pb, demo[1].email, demo[1].password)) << "Bob could not sign in again";
  ASSERT_TRUE(set_up_encryption(pb)) << "Bob's new encryption was not set up";
  ASSERT_TRUE(vy::testing::wait_until([&] { return epoch() > before; })) << "Bob's new computer did not join the group";

  // Carol writes: her text waits on his new code, with the bar to accept it.
  const std::string question = "Is that you, Bob?", answer = "Yes, from a new computer";
  ASSERT_NO_FATAL_FAILURE(send_text(pc, question));
  const std::string note = "[...document.querySelectorAll('section.chat:not([data-ghost]) [data-testid=held-person]')].find((n) => "
                           "n.textContent.includes(" + js(demo[1].display_name + "'s security code changed.") + "))";
  // Held for the code, not sent and not waiting for the network to send by itself.
  const std::string held_text = "[...document.querySelectorAll('section.chat:not([data-ghost]) .msg-row.pending[data-state=failed]')]"
                                ".some((r) => r.textContent.includes(" + js(question) + "))";
  ASSERT_TRUE(pc.wait_for("return !!" + note + ";")) << "Carol's window offers no accept of Bob's code: " << rows_of(pc);
  ASSERT_TRUE(pc.wait_for("return " + held_text + ";")) << "Carol's text is not held in her window: " << rows_of(pc);

  // Bob answers; the service takes it, which puts it in Carol's inbox.
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Over group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pb, answer));
  ASSERT_TRUE(pb.wait_for(has_message(answer))) << rows_of(pb);
  ASSERT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) {
      return std::ranges::count_if(w.conversations.at(group).messages, [&](const fake::Message& m) { return m.sender_id == bob; }) == 2;
    });
  })) << "the service did not take Bob's answer";
  // Alice writes in the other chat, after his answer in Carol's inbox: once Carol's
  // list reads it, her program has read her inbox past his answer.
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Aside group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice asks Carol aside"));
  ASSERT_TRUE(pc.wait_for("return [...document.querySelectorAll('button.row')].some((r) => r.textContent.includes('Aside group') && "
                          "r.querySelector('.row-sub')?.textContent.includes('Alice asks Carol aside'));"))
      << "Carol's program did not read the text after Bob's answer";

  // The bar stays, his answer says what it waits for, her text still waits, and no
  // line says her computer can't read the chat.
  const std::string waits = "[...document.querySelectorAll('section.chat:not([data-ghost]) [data-testid=unreadable-why]')].some((x) => "
                            "x.textContent.includes(" + js("Waiting for you to check " + demo[1].display_name + "'s new security code.") + "))";
  const std::string no_line = "!document.querySelector('section.chat:not([data-ghost]) [data-testid=before-join]')";
  EXPECT_TRUE(pc.run("return !!" + note + ";").as_bool()) << "the bar went away before the accept";
  EXPECT_TRUE(pc.wait_for("return " + waits + ";")) << "Bob's answer does not wait with the held text: " << rows_of(pc);
  EXPECT_TRUE(pc.run("return !!" + note + " && " + held_text + ";").as_bool()) << "the bar or the held text went: " << rows_of(pc);
  EXPECT_TRUE(pc.run("return " + no_line + ";").as_bool())
      << "Carol's window says texts aren't shown though her computer did not change: " << rows_of(pc);
  EXPECT_FALSE(pb.run(has_message(question)).as_bool()) << "Carol's text went out before she accepted";
  // Her next text waits with the first, and the answer with them.
  const std::string again = "Bob, are you there?";
  ASSERT_NO_FATAL_FAILURE(send_text(pc, again));
  const std::string both_held = "const held = [...document.querySelectorAll('section.chat:not([data-ghost]) .msg-row.pending[data-state=failed]')]"
                                ".map((r) => r.textContent); return [" + js(question) + ", " + js(again) +
                                "].every((t) => held.some((h) => h.includes(t)));";
  EXPECT_TRUE(pc.wait_for(both_held)) << "Carol's next text does not wait with the first: " << rows_of(pc);
  EXPECT_TRUE(pc.run("return !!" + note + " && " + waits + " && " + no_line + ";").as_bool())
      << "Carol's next text changed what waits: " << rows_of(pc);

  // Carol accepts: her texts go, and his answer reads.
  ASSERT_TRUE(pc.run("const n = " + note + "; if (!n) return false; n.querySelector('button').click(); return true;").as_bool())
      << "no accept left to click";
  ASSERT_TRUE(pc.wait_for("return !!document.querySelector('[role=alertdialog] [data-testid=new-security-code]');"))
      << "the new code was not shown before accepting";
  pc.run("[...document.querySelectorAll('[role=alertdialog] .dlg-foot button')].find((x) => "
         "x.textContent.includes('Accept new security code')).click(); return true;");
  ASSERT_TRUE(pc.wait_for("return !document.querySelector('[data-testid=held-person]');")) << "the bar stayed after the accept";
  EXPECT_TRUE(pc.wait_for(has_message(answer))) << "Bob's answer did not read after the accept: " << rows_of(pc);
  for (const auto& text : {question, again}) {
    EXPECT_TRUE(pc.wait_for(has_message(text))) << text << " did not go out after the accept: " << rows_of(pc);
    EXPECT_TRUE(pb.wait_for(has_message(text))) << text << " did not reach Bob: " << rows_of(pb);
  }
  EXPECT_TRUE(pc.wait_for("return !document.querySelector('section.chat:not([data-ghost]) .msg-row.pending');")) << rows_of(pc);
  EXPECT_TRUE(pc.run("return " + no_line + ";").as_bool()) << rows_of(pc);
}

// The lines of who joined and left show in an encrypted group as in a plain one, on
// every member's computer: Alice adds Carol, then takes her out again. The chat goes
// from Carol's list, but what she read there stays on her computer (her search finds
// it): a removal is no word that the chat was deleted, and the service cannot give
// the decrypted copies back.
TEST(EncryptedChatProgram, AnEncryptedGroupShowsWhoJoinedAndLeftAndARemovedMemberKeepsWhatSheRead) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 3u);
  Side a, b, c;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Line group", "The group before encryption", g));
  ASSERT_NO_FATAL_FAILURE(first_start(c, service));
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  DrivenProgram& pc = *c.program;
  ASSERT_TRUE(sign_in_on_screen(pc, demo[2].email, demo[2].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pc)) << "Carol's encryption was not set up";
  const std::string carol = service->with_world([&](fake::World& w) { return w.account_by_login(demo[2].email)->id; });
  // Carol reads in Arabic: the lines about her join "you" to the verb.
  ASSERT_TRUE(pc.invoke("set_locale", json::object{{"locale", "ar"}}).at("ok").as_bool());
  pc.run("location.reload(); return true;");
  ASSERT_TRUE(pc.wait_for("return document.documentElement.dir === 'rtl' && !!document.querySelector('ul.rows button.row');"))
      << "no Arabic main shell for Carol";

  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Line group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", g.id}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Said in the encrypted group"));
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Line group"));
  ASSERT_TRUE(pb.wait_for(has_message("Said in the encrypted group"))) << rows_of(pb);

  const auto added = pa.invoke("chat_add_members", {{"conversationId", g.id}, {"userIds", json::array{json::value(carol)}}});
  ASSERT_TRUE(added.at("ok").as_bool()) << json::serialize(added);
  ASSERT_TRUE(pa.wait_for(has_message("You added " + demo[2].display_name))) << "no line on the adder's computer: " << rows_of(pa);
  ASSERT_TRUE(pb.wait_for(has_message(demo[0].display_name + " added " + demo[2].display_name)))
      << "no line on a member's computer: " << rows_of(pb);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Welcome in, Carol, from the zebrafish team"));
  ASSERT_NO_FATAL_FAILURE(open_chat(pc, "Line group"));
  ASSERT_TRUE(pc.wait_for(has_message("from the zebrafish team"))) << "Carol did not read the group: " << rows_of(pc);
  EXPECT_TRUE(pc.wait_for(has_message("أضافك " + demo[0].display_name + " إلى المحادثة")))
      << "the line of Carol's add does not read as hers: " << rows_of(pc);
  save_screenshot(pc, "window-e2e-added-you-ar.png");
  const auto hits = [&] {
    const auto found = pc.invoke("chat_search", {{"query", {{"q", "zebrafish"}}}});
    if (!found.at("ok").as_bool()) return std::int64_t{-1};
    return static_cast<std::int64_t>(found.at("value").at("items").as_array().size());
  };
  ASSERT_TRUE(vy::testing::wait_until([&] { return hits() > 0; })) << "Carol's search does not find what she read";

  const auto removed = pa.invoke("chat_remove_member", {{"conversationId", g.id}, {"userId", carol}});
  ASSERT_TRUE(removed.at("ok").as_bool()) << json::serialize(removed);
  ASSERT_TRUE(pa.wait_for(has_message("You removed " + demo[2].display_name))) << rows_of(pa);
  ASSERT_TRUE(pb.wait_for(has_message(demo[0].display_name + " removed " + demo[2].display_name))) << rows_of(pb);
  save_screenshot(pb, "window-e2e-group-membership-lines.png");
  ASSERT_TRUE(pc.wait_for("return ![...document.querySelectorAll('button.row')].some((r) => r.textContent.includes('Line group'));"))
      << "the group stayed in the removed member's list";
  // ... and her list says who took her out, until she has seen it.
  const std::string removed_line = "أزالك " + demo[0].display_name + " من المحادثة";
  EXPECT_TRUE(pc.wait_for("return [...document.querySelectorAll('[data-testid=removed-notice]')].some((t) => t.textContent.includes('Line group') && "
                          "t.textContent.replace(/[\\u2066-\\u2069]/g, '').includes(" + js(removed_line) + "));"))
      << "no word of the removal in the removed member's list";
  save_screenshot(pc, "window-e2e-removed-you-ar.png");
  EXPECT_GT(hits(), 0) << "the removal wiped what the removed member had read";
  save_screenshot(pc, "window-e2e-removed-member.png");
}

// Carol is removed from an encrypted group and added back; later Bob leaves it and is
// added back. Each one back reads what the others write from then on, keeps the own
// text in the own window, and the group is joined once: it stays at its epoch after.
TEST(EncryptedChatProgram, AMemberAddedBackReadsOnKeepsTheOwnTextAndJoinsOnce) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 3u);
  Side a, b, c;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Return group", "The group before encryption", g));
  ASSERT_NO_FATAL_FAILURE(first_start(c, service));
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  DrivenProgram& pc = *c.program;
  ASSERT_TRUE(sign_in_on_screen(pc, demo[2].email, demo[2].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pc)) << "Carol's encryption was not set up";
  const std::string carol = service->with_world([&](fake::World& w) { return w.account_by_login(demo[2].email)->id; });
  const auto epoch = [&] {
    return service->with_world([&](fake::World& w) { return w.e2e.groups.at(g.id).epoch; });
  };
  const auto add = [&](const std::string& user) {
    const auto added = pa.invoke("chat_add_members", {{"conversationId", g.id}, {"userIds", json::array{json::value(user)}}});
    ASSERT_TRUE(added.at("ok").as_bool()) << json::serialize(added);
  };
  const auto in_list = [](DrivenProgram& p, bool shown) {
    return p.wait_for(std::string("return ") + (shown ? "" : "!") +
                      "[...document.querySelectorAll('button.row')].some((r) => r.textContent.includes('Return group'));");
  };

  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Return group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", g.id}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(add(carol));
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Return group"));
  ASSERT_NO_FATAL_FAILURE(open_chat(pc, "Return group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice writes to all three"));
  ASSERT_TRUE(pc.wait_for(has_message("Alice writes to all three"))) << "Carol did not read the group: " << rows_of(pc);
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob writes to all three"));
  ASSERT_NO_FATAL_FAILURE(send_text(pc, "Carol writes to all three"));
  ASSERT_TRUE(pa.wait_for(has_message("Carol writes to all three"))) << rows_of(pa);
  ASSERT_TRUE(pb.wait_for(has_message("Carol writes to all three"))) << rows_of(pb);

  // Carol out, one text without her, Carol back.
  const auto removed = pa.invoke("chat_remove_member", {{"conversationId", g.id}, {"userId", carol}});
  ASSERT_TRUE(removed.at("ok").as_bool()) << json::serialize(removed);
  ASSERT_TRUE(pb.wait_for(has_message(demo[0].display_name + " removed " + demo[2].display_name))) << rows_of(pb);
  ASSERT_TRUE(in_list(pc, false)) << "the group stayed in the removed member's list";
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Said while Carol is out"));
  ASSERT_TRUE(pb.wait_for(has_message("Said while Carol is out"))) << rows_of(pb);
  ASSERT_NO_FATAL_FAILURE(add(carol));
  ASSERT_TRUE(pb.wait_for(has_message(demo[0].display_name + " added " + demo[2].display_name))) << rows_of(pb);
  ASSERT_TRUE(in_list(pc, true)) << "the group did not come back to Carol's list";
  ASSERT_NO_FATAL_FAILURE(open_chat(pc, "Return group"));

  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice welcomes Carol back"));
  ASSERT_TRUE(pc.wait_for(has_message("Alice welcomes Carol back"))) << "Carol added back reads nothing: " << rows_of(pc);
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob welcomes Carol back"));
  ASSERT_TRUE(pc.wait_for(has_message("Bob welcomes Carol back"))) << rows_of(pc);
  ASSERT_NO_FATAL_FAILURE(send_text(pc, "Carol is glad to be back"));
  ASSERT_TRUE(pa.wait_for(has_message("Carol is glad to be back"))) << rows_of(pa);
  ASSERT_TRUE(pb.wait_for(has_message("Carol is glad to be back"))) << rows_of(pb);
  ASSERT_TRUE(pc.wait_for(has_message("Carol is glad to be back"))) << "Carol's own text left her window: " << rows_of(pc);
  EXPECT_FALSE(pc.run(has_message("Said while Carol is out")).as_bool())
      << "Carol reads what was said while she was out";
  save_screenshot(pc, "window-e2e-added-back.png");

  // Joined once: what comes next reads at the same epoch, and the own text stays.
  const auto settled = epoch();
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice checks the group holds"));
  ASSERT_TRUE(pc.wait_for(has_message("Alice checks the group holds"))) << rows_of(pc);
  ASSERT_TRUE(pb.wait_for(has_message("Alice checks the group holds"))) << rows_of(pb);
  EXPECT_EQ(epoch(), settled) << "a member added back joined the group again";
  EXPECT_TRUE(pc.wait_for(has_message("Carol is glad to be back"))) << rows_of(pc);

  // Bob leaves by himself and is added back.
  const auto left = pb.invoke("chat_leave", {{"conversationId", g.id}});
  ASSERT_TRUE(left.at("ok").as_bool()) << json::serialize(left);
  ASSERT_TRUE(in_list(pb, false)) << "the group stayed in the list of the one who left";
  ASSERT_NO_FATAL_FAILURE(send_text(pc, "Carol writes while Bob is away"));
  ASSERT_TRUE(pa.wait_for(has_message("Carol writes while Bob is away"))) << rows_of(pa);
  ASSERT_NO_FATAL_FAILURE(add(g.bob));
  ASSERT_TRUE(in_list(pb, true)) << "the group did not come back to Bob's list";
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Return group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pc, "Carol welcomes Bob back"));
  ASSERT_TRUE(pb.wait_for(has_message("Carol welcomes Bob back"))) << "Bob added back reads nothing: " << rows_of(pb);
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob is back too"));
  ASSERT_TRUE(pa.wait_for(has_message("Bob is back too"))) << rows_of(pa);
  ASSERT_TRUE(pc.wait_for(has_message("Bob is back too"))) << rows_of(pc);
  ASSERT_TRUE(pb.wait_for(has_message("Bob is back too"))) << "Bob's own text left his window: " << rows_of(pb);
  const auto again = epoch();
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice to both who came back"));
  ASSERT_TRUE(pb.wait_for(has_message("Alice to both who came back"))) << rows_of(pb);
  ASSERT_TRUE(pc.wait_for(has_message("Alice to both who came back"))) << rows_of(pc);
  EXPECT_EQ(epoch(), again) << "a member added back joined the group again";
}

// Bob's program is closed while Alice takes him out of an encrypted group, writes, adds
// him back and writes again. Nobody's computer can take his into the group while it is
// closed, so it never reads those texts: started again, his window says so with the
// one line for what it can't read, never with a bubble it can't read nor with nothing,
// also once he and Alice write again; and what they write then reads on both sides.
TEST(EncryptedChatProgram, AMemberAddedBackWhileHisProgramIsClosedIsToldWhatHeMissedAndReadsOn) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  Side a, b;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Away group", "The group before encryption", g));
  DrivenProgram& pa = *a.program;
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Away group"));
  ASSERT_NO_FATAL_FAILURE(open_chat(*b.program, "Away group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", g.id}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice writes before Bob goes"));
  ASSERT_TRUE(b.program->wait_for(has_message("Alice writes before Bob goes"))) << rows_of(*b.program);
  ASSERT_NO_FATAL_FAILURE(send_text(*b.program, "Bob writes before he goes"));
  ASSERT_TRUE(pa.wait_for(has_message("Bob writes before he goes"))) << rows_of(pa);

  b.program.reset();
  const auto removed = pa.invoke("chat_remove_member", {{"conversationId", g.id}, {"userId", g.bob}});
  ASSERT_TRUE(removed.at("ok").as_bool()) << json::serialize(removed);
  ASSERT_TRUE(pa.wait_for(has_message("You removed " + demo[1].display_name))) << rows_of(pa);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Said while Bob is out"));
  ASSERT_TRUE(pa.wait_for(has_message("Said while Bob is out"))) << rows_of(pa);
  const auto added = pa.invoke("chat_add_members", {{"conversationId", g.id}, {"userIds", json::array{json::value(g.bob)}}});
  ASSERT_TRUE(added.at("ok").as_bool()) << json::serialize(added);
  ASSERT_TRUE(pa.wait_for(has_message("You added " + demo[1].display_name))) << rows_of(pa);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Said after Bob was added back"));
  ASSERT_TRUE(pa.wait_for(has_message("Said after Bob was added back"))) << rows_of(pa);

  ASSERT_NO_FATAL_FAILURE(start(b));
  DrivenProgram& pb = *b.program;
  ASSERT_TRUE(pb.wait_for("return !!document.querySelector('main.chat');")) << "the kept session was not restored";
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Away group"));
  // The line stands both where the texts said while he was out were and where those
  // said after his add were: right after the line that he was removed, and right after
  // the one that he was added.
  const std::string told =
      "const s = document.querySelector('section.chat:not([data-ghost])'); if (!s) return false;"
      "const rows = [...s.querySelectorAll('[data-row-message], [data-testid=before-join]')].map((r) => "
      "r.matches('[data-testid=before-join]') ? 'LINE' : r.textContent.replace(/[\\u2066-\\u2069]/g, ''));"
      "const out = rows.findIndex((t) => t.includes(" + js(demo[0].display_name + " removed you") + "));"
      "const back = rows.findIndex((t) => t.includes(" + js(demo[0].display_name + " added you") + "));"
      "return out >= 0 && back > out + 1 && rows[out + 1] === 'LINE' && rows[back + 1] === 'LINE' && "
      "![...s.querySelectorAll('.msg-note')].some((n) => n.textContent.includes(\"can't read\"));";
  ASSERT_TRUE(pb.wait_for(has_message(demo[0].display_name + " added you"))) << rows_of(pb);
  EXPECT_TRUE(pb.wait_for(told)) << "what Bob missed is not told as the line: " << rows_of(pb);
  EXPECT_TRUE(pb.wait_for(has_message("Bob writes before he goes"))) << rows_of(pb);

  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice writes once Bob is back"));
  ASSERT_TRUE(pb.wait_for(has_message("Alice writes once Bob is back"))) << "Bob back reads nothing: " << rows_of(pb);
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob is back"));
  ASSERT_TRUE(pa.wait_for(has_message("Bob is back"))) << rows_of(pa);
  ASSERT_TRUE(pb.wait_for(has_message("Bob is back"))) << "Bob's own text left his window: " << rows_of(pb);
  EXPECT_TRUE(pb.wait_for(told)) << "Bob's own text hides that he missed some: " << rows_of(pb);
  EXPECT_FALSE(pb.run(has_message("Said while Bob is out")).as_bool()) << rows_of(pb);
  save_screenshot(pb, "window-e2e-added-back-while-closed.png");
}

// Bob's program is closed while Alice takes Carol out of an encrypted group (a commit
// that never reaches Bob, and that the service no longer holds) and writes. Started
// again, his computer joins the group anew and gives up what was written at the epoch
// it missed: his window says they were missed, in the line where they stood, and says
// so again after another start; what Alice writes then reads.
TEST(EncryptedChatProgram, TextsAJoinGaveUpAreSaidToBeMissedAcrossARestart) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 3u);
  Side a, b, c;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Missed group", "The group before encryption", g));
  ASSERT_NO_FATAL_FAILURE(first_start(c, service));
  DrivenProgram& pa = *a.program;
  ASSERT_TRUE(sign_in_on_screen(*c.program, demo[2].email, demo[2].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(*c.program)) << "Carol's encryption was not set up";
  const std::string carol = service->with_world([&](fake::World& w) { return w.account_by_login(demo[2].email)->id; });
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Missed group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", g.id}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  const auto added = pa.invoke("chat_add_members", {{"conversationId", g.id}, {"userIds", json::array{json::value(carol)}}});
  ASSERT_TRUE(added.at("ok").as_bool()) << json::serialize(added);
  ASSERT_NO_FATAL_FAILURE(open_chat(*b.program, "Missed group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice writes before Bob closes"));
  ASSERT_TRUE(b.program->wait_for(has_message("Alice writes before Bob closes"))) << rows_of(*b.program);

  const auto epoch = [&] { return service->with_world([&](fake::World& w) { return w.e2e.groups.at(g.id).epoch; }); };
  const auto before = epoch();
  b.program.reset();
  const auto removed = pa.invoke("chat_remove_member", {{"conversationId", g.id}, {"userId", carol}});
  ASSERT_TRUE(removed.at("ok").as_bool()) << json::serialize(removed);
  ASSERT_TRUE(pa.wait_for(has_message("You removed " + demo[2].display_name))) << rows_of(pa);
  ASSERT_TRUE(vy::testing::wait_until([&] { return epoch() > before; })) << "Carol's removal made no commit";
  const auto missed_epoch = epoch();
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Said in the epoch Bob missed"));
  ASSERT_TRUE(pa.wait_for(has_message("Said in the epoch Bob missed"))) << rows_of(pa);
  // The commit is lost on its way to Bob, and the service keeps none to read again.
  service->with_world([&](fake::World& w) {
    for (const auto& d : w.e2e.accounts[g.bob].devices)
      std::erase_if(w.e2e.inboxes[d.device_id].items,
                    [&](const fake::E2eInboxItem& i) { return i.kind == "commit" && i.conversation_id == g.id; });
    w.e2e.groups.at(g.id).commits.clear();
    return 0;
  });

  // The line where the texts stood, between what he read and what reads after the join.
  const std::string missed_line =
      "const s = document.querySelector('section.chat:not([data-ghost])'); if (!s) return false;"
      "const rows = [...s.querySelectorAll('[data-row-message], [data-testid=before-join]')].map((r) => "
      "r.matches('[data-testid=before-join]') ? 'LINE:' + r.textContent : r.textContent.replace(/[\\u2066-\\u2069]/g, ''));"
      "const before = rows.findIndex((t) => t.includes('Alice writes before Bob closes'));"
      "const line = rows.findIndex((t) => t.startsWith('LINE:') && t.includes('were missed'));"
      "const after = rows.findIndex((t) => t.includes('Alice writes after Bob joined again'));"
      "return before >= 0 && line > before && after > line && "
      "![...s.querySelectorAll('.msg-note')].some((n) => n.textContent.includes(\"can't read\"));";
  ASSERT_NO_FATAL_FAILURE(start(b));
  DrivenProgram& pb = *b.program;
  ASSERT_TRUE(pb.wait_for("return !!document.querySelector('main.chat');")) << "the kept session was not restored";
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Missed group"));
  // Bob's computer joined anew: what Alice writes from now on is of his group.
  ASSERT_TRUE(vy::testing::wait_until([&] { return epoch() > missed_epoch; })) << "Bob's computer did not join the group again";
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Alice writes after Bob joined again"));
  ASSERT_TRUE(pb.wait_for(has_message("Alice writes after Bob joined again"))) << "Bob reads nothing after the join: " << rows_of(pb);
  EXPECT_TRUE(pb.wait_for(missed_line)) << "the line does not say that texts were missed: " << rows_of(pb);
  EXPECT_FALSE(pb.run(has_message("Said in the epoch Bob missed")).as_bool()) << rows_of(pb);

  b.program.reset();
  ASSERT_NO_FATAL_FAILURE(start(b));
  DrivenProgram& again = *b.program;
  ASSERT_TRUE(again.wait_for("return !!document.querySelector('main.chat');")) << "the kept session was not restored";
  ASSERT_NO_FATAL_FAILURE(open_chat(again, "Missed group"));
  EXPECT_TRUE(again.wait_for(missed_line)) << "the line forgot the missed texts at the restart: " << rows_of(again);
}

// Alice has a second computer, set up from her recovery key. Bob starts over; Alice
// accepts his new code on her first computer and writes. Her second computer keeps its
// own trust: there her text says what it waits for, the group offers the accept, and
// everything reads once she accepts there too.
TEST(EncryptedChatProgram, OnASecondComputerAHeldOwnMessageSaysWhyAndReadsAtTheAcceptThere) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  service->with_world([&](fake::World& w) { w.e2e.mode = "all"; });
  const std::string alice = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  const std::string bob = service->with_world([&](fake::World& w) { return w.account_by_login(demo[1].email)->id; });
  const std::string group = service->add_conversation(
      {.kind = "group", .title = "Two computers", .created_by = alice, .member_ids = {bob}, .channel = {}});
  service->post_text(group, alice, "The group before encryption");
  Side a, a2, b;
  ASSERT_NO_FATAL_FAILURE(first_start(a, service));
  ASSERT_NO_FATAL_FAILURE(first_start(b, service));
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  std::vector<std::string> words;
  ASSERT_TRUE(sign_in_on_screen(pa, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pa, &words)) << "encryption was not set up";
  ASSERT_EQ(words.size(), 12u);
  ASSERT_TRUE(sign_in_on_screen(pb, demo[1].email, demo[1].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pb)) << "Bob's encryption was not set up";
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Two computers"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", group}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Before the second computer"));
  // Their direct chat, read in the clear before, is encrypted now.
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, demo[1].display_name));
  for (const char* text : {"A direct word before the second computer", "And one more"}) {
    ASSERT_NO_FATAL_FAILURE(send_text(pa, text));
    ASSERT_TRUE(pa.wait_for(has_message(text))) << rows_of(pa);
  }
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Two computers"));
  // Bob answers there while Alice reads the group: his word stays unread.
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, demo[0].display_name));
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob's word before the second computer"));
  const std::string dm_row =
      "const row = [...document.querySelectorAll('button.row')].find((r) => r.textContent.includes(" + js(demo[1].display_name) + "));";
  ASSERT_TRUE(pa.wait_for(dm_row + "return !!row && !!row.querySelector('.badge');")) << "Bob's word did not count unread";
  std::string dm;
  std::int64_t bobs_word = 0;
  service->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "dm" && std::ranges::any_of(c.members, [&](const fake::Member& m) { return m.user_id == bob; })) {
        dm = id;
        for (const auto& m : c.messages)
          if (m.sender_id == bob) bobs_word = m.seq;
      }
    return 0;
  });
  ASSERT_FALSE(dm.empty());
  const auto alice_read = [&] {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(dm).members)
        if (m.user_id == alice) return m.last_read_seq;
      return std::int64_t{-1};
    });
  };
  ASSERT_LT(alice_read(), bobs_word);

  // The second computer: signed in, and the recovery key typed in.
  ASSERT_NO_FATAL_FAILURE(first_start(a2, service));
  DrivenProgram& pa2 = *a2.program;
  ASSERT_TRUE(sign_in_on_screen(pa2, demo[0].email, demo[0].password)) << "the second computer's shell did not show";
  ASSERT_TRUE(pa2.wait_for("return !!document.querySelector('#e2e-words');", std::chrono::seconds(150)))
      << "the second computer did not ask for the recovery key";
  std::string all;
  for (const auto& w : words) all += (all.empty() ? "" : " ") + w;
  ASSERT_TRUE(type_into(pa2, "#e2e-words", all));
  ASSERT_TRUE(pa2.wait_for(click_in_dialog("Use recovery key")));
  ASSERT_TRUE(pa2.wait_for("return !document.querySelector('[role=dialog]');", std::chrono::seconds(150)))
      << "the recovery did not finish";
  // The direct chat shows the one line for what came before this computer, as a group
  // does, and no bubble it cannot read.
  ASSERT_NO_FATAL_FAILURE(open_chat(pa2, demo[1].display_name));
  ASSERT_TRUE(pa2.wait_for("const s = document.querySelector('section.chat:not([data-ghost])');"
                           "return !!s.querySelector('[data-testid=before-join]') && "
                           "![...s.querySelectorAll('[data-row-message]')].some((r) => r.textContent.includes(\"can't read\"));"))
      << "the direct chat shows what this computer cannot read: " << rows_of(pa2);
  // What the line stands for is read, and the chat's row says the line, not a message to read.
  EXPECT_TRUE(pa2.wait_for(dm_row + "return !!row && !row.querySelector('.badge') && "
                           "row.querySelector('.row-sub').textContent.includes(\"aren't shown\");"))
      << "the row still counts or previews what the chat does not show: "
      << json::serialize(pa2.run(dm_row + "return row?.textContent ?? null;"));
  EXPECT_GE(alice_read(), bobs_word) << "what the line stands for was not marked read";
  save_screenshot(pa2, "window-e2e-direct-chat-after-recovery.png");
  ASSERT_NO_FATAL_FAILURE(open_chat(pa2, "Two computers"));
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Seen on both computers"));
  ASSERT_TRUE(pa2.wait_for(has_message("Seen on both computers"))) << "the second computer does not read: " << rows_of(pa2);

  // Bob starts over and writes; Alice accepts on her first computer, and writes.
  const auto over = pb.invoke("e2e_start_over", {{"password", demo[1].password}});
  ASSERT_TRUE(over.at("ok").as_bool()) << json::serialize(over);
  ASSERT_TRUE(sign_in_on_screen(pb, demo[1].email, demo[1].password)) << "Bob could not sign in again";
  ASSERT_TRUE(set_up_encryption(pb)) << "Bob's new encryption was not set up";
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Two computers"));
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob is back"));
  const std::string note = "[...document.querySelectorAll('section.chat:not([data-ghost]) [data-testid=held-person]')].find((n) => "
                           "n.textContent.includes(" + js(demo[1].display_name + "'s security code changed.") + "))";
  const auto accept_on = [&](DrivenProgram& p) {
    ASSERT_TRUE(p.wait_for("return !!" + note + ";")) << "the held note does not name Bob: " << rows_of(p);
    p.run(note + ".querySelector('button').click(); return true;");
    ASSERT_TRUE(p.wait_for("return !!document.querySelector('[role=alertdialog] [data-testid=new-security-code]');"))
        << "the new code was not shown before accepting";
    p.run("[...document.querySelectorAll('[role=alertdialog] .dlg-foot button')].find((x) => "
          "x.textContent.includes('Accept new security code')).click(); return true;");
    ASSERT_TRUE(p.wait_for("return !document.querySelector('[data-testid=held-person]');")) << "the note stayed after accepting";
  };
  ASSERT_NO_FATAL_FAILURE(accept_on(pa));
  ASSERT_TRUE(pa.wait_for(has_message("Bob is back"))) << rows_of(pa);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "From the first computer"));
  ASSERT_TRUE(pb.wait_for(has_message("From the first computer"))) << "Bob did not get it: " << rows_of(pb);

  // The second computer says why its own text waits, and offers the accept.
  ASSERT_TRUE(pa2.wait_for("return [...document.querySelectorAll('section.chat:not([data-ghost]) [data-testid=unreadable-why]')]"
                           ".some((x) => x.textContent.includes('Sent from another of your computers'));"))
      << "the own text does not say why it waits: " << rows_of(pa2);
  save_screenshot(pa2, "window-e2e-second-computer-waits.png");
  ASSERT_NO_FATAL_FAILURE(accept_on(pa2));
  ASSERT_TRUE(pa2.wait_for(has_message("From the first computer"))) << "the own text did not read after the accept: " << rows_of(pa2);
  ASSERT_TRUE(pa2.wait_for(has_message("Bob is back"))) << rows_of(pa2);
}

// Bob sets encryption up only after Alice encrypted their group and wrote in it: his
// first words join the group on their way, and Alice's window shows them.
TEST(EncryptedChatProgram, AMemberWhoSetsUpAfterTheGroupWasEncryptedIsReadByTheOthers) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  std::string alice, bob;
  service->with_world([&](fake::World& w) {
    w.e2e.mode = "all";
    alice = w.account_by_login(demo[0].email)->id;
    bob = w.account_by_login(demo[1].email)->id;
    return 0;
  });
  const std::string group = service->add_conversation(
      {.kind = "group", .title = "Late group", .created_by = alice, .member_ids = {bob}, .channel = {}});
  service->post_text(group, alice, "The group before encryption");
  Side a, b;
  ASSERT_NO_FATAL_FAILURE(first_start(a, service));
  ASSERT_NO_FATAL_FAILURE(first_start(b, service));
  DrivenProgram& pa = *a.program;
  DrivenProgram& pb = *b.program;
  ASSERT_TRUE(sign_in_on_screen(pa, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pa)) << "encryption was not set up";
  ASSERT_TRUE(sign_in_on_screen(pb, demo[1].email, demo[1].password)) << "the main shell did not show";

  ASSERT_NO_FATAL_FAILURE(open_chat(pa, "Late group"));
  const auto started = pa.invoke("e2e_start", {{"conversationId", group}});
  ASSERT_EQ(started, json::parse(R"({"ok":true,"value":null})")) << json::serialize(started);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Before Bob set up"));
  ASSERT_TRUE(pa.wait_for(has_message("Before Bob set up"))) << rows_of(pa);

  ASSERT_TRUE(set_up_encryption(pb)) << "Bob's encryption was not set up";
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, "Late group"));
  ASSERT_NO_FATAL_FAILURE(send_text(pb, "Bob's first encrypted words"));
  ASSERT_TRUE(pb.wait_for(has_message("Bob's first encrypted words"))) << rows_of(pb);
  ASSERT_TRUE(pa.wait_for(has_message("Bob's first encrypted words")))
      << "Alice did not read Bob's first message: " << rows_of(pa);
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Welcome in, Bob"));
  ASSERT_TRUE(pb.wait_for(has_message("Welcome in, Bob"))) << "Bob did not read Alice's answer: " << rows_of(pb);
  EXPECT_TRUE(service->with_world([&](fake::World& w) {
    const auto& c = w.conversations.at(group);
    return c.messages.back().kind == "encrypted" && !c.messages.back().body;
  })) << "the service holds the message in the clear";
  save_screenshot(pa, "window-e2e-late-member-read.png");
}

// Alice types in the encrypted direct chat and closes her window: the draft never goes
// to the service, so Bob never sees it; her program started again has it in the box.
TEST(EncryptedChatProgram, AnEncryptedChatsDraftIsBackAfterAQuitAndNeverReachesTheService) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  Side a, b;
  Group g;
  ASSERT_NO_FATAL_FAILURE(two_in_a_group(service, demo, a, b, "Secret group", "Said before the group was encrypted", g));
  ASSERT_NO_FATAL_FAILURE(open_chat(*a.program, demo[1].display_name));
  ASSERT_NO_FATAL_FAILURE(open_chat(*b.program, demo[0].display_name));
  ASSERT_NO_FATAL_FAILURE(send_text(*a.program, "Hello before the draft"));
  ASSERT_TRUE(b.program->wait_for(has_message("Hello before the draft"))) << rows_of(*b.program);
  const pid_t pid = tray_pid(a.home / "dod.oz.aridura");
  ASSERT_GT(pid, 0);

  const std::string text = "a draft only this computer keeps";
  const std::string box = "section.chat:not([data-ghost]) textarea.cin";
  ASSERT_TRUE(a.program->wait_for("return document.querySelector('" + box + "')?.value === '';"));
  ASSERT_TRUE(type_into(*a.program, box, text));
  // The window's own close quits here, where no panel shows the tray's icon.
  ASSERT_FALSE(a.program->element(".caption-close").empty()) << "no close button of the window's own";
  // Clicked from the page: the driver's own click waits for the hidden window to draw.
  a.program->run("document.querySelector('.caption-close').click(); return true;");
  const auto ended = [&] {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  };
  ASSERT_TRUE(vy::testing::wait_until(ended)) << "the program did not end";
  a.program.reset();
  for (const auto& r : service->requests())
    EXPECT_EQ(r.body.find(text), std::string::npos) << "the draft went to the service: " << r.method << " " << r.path;
  EXPECT_EQ(b.program->run("return document.body.textContent.includes(" + js(text) + ");"), json::value(false));

  ASSERT_NO_FATAL_FAILURE(start(a));
  DrivenProgram& again = *a.program;
  ASSERT_TRUE(again.wait_for("return !!document.querySelector('main.chat');")) << "the kept session was not restored";
  ASSERT_NO_FATAL_FAILURE(open_chat(again, demo[1].display_name));
  EXPECT_TRUE(again.wait_for("return document.querySelector('" + box + "')?.value === " + js(text) + ";"))
      << "the draft is not back: " << again.run("return document.querySelector('" + box + "')?.value ?? null;");
  for (const auto& r : service->requests()) EXPECT_EQ(r.body.find(text), std::string::npos) << r.method << " " << r.path;
}

// A direct chat starts its encryption at its first send, which needs the other person
// set up: before one types, the chat with someone who never set up says so in place of
// the box; once they have, the box is back (when the window comes back into focus)
// and the first message reaches them.
TEST(EncryptedChatProgram, ADirectChatWithSomeoneNotSetUpSaysSoBeforeOneTypes) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  service->with_world([](fake::World& w) { w.e2e.mode = "all"; });
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  Side a, b;
  ASSERT_NO_FATAL_FAILURE(first_start(a, service));
  DrivenProgram& pa = *a.program;
  ASSERT_TRUE(sign_in_on_screen(pa, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pa)) << "encryption was not set up";

  const std::string name = demo[1].display_name;
  const std::string row = "[...document.querySelectorAll('button.row')].find((r) => r.textContent.includes(" + js(name) + "))";
  ASSERT_TRUE(pa.wait_for("return !!" + row + ";")) << "no chat with " << name;
  pa.run(row + ".click(); return true;");
  const std::string pane = "const s = document.querySelector('section.chat:not([data-ghost])');"
                           "if (!s || !s.querySelector('[data-testid=chat-title]')?.textContent.includes(" + js(name) + ")) return false;";
  ASSERT_TRUE(pa.wait_for(pane + "const n = s.querySelector('[data-testid=composer-note]');"
                          "return !!n && n.textContent.includes(" + js(name + " hasn't set up encryption yet") + ") && "
                          "!s.querySelector('textarea.cin');"))
      << "the chat did not say why it cannot be written to: "
      << json::serialize(pa.run("return document.querySelector('section.chat .composer')?.textContent ?? null;"));
  save_screenshot(pa, "window-e2e-direct-chat-not-set-up.png");

  ASSERT_NO_FATAL_FAILURE(first_start(b, service));
  DrivenProgram& pb = *b.program;
  ASSERT_TRUE(sign_in_on_screen(pb, demo[1].email, demo[1].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pb)) << "Bob's encryption was not set up";

  pa.run("window.dispatchEvent(new Event('focus')); return true;");
  ASSERT_TRUE(pa.wait_for(pane + "return !!s.querySelector('textarea.cin') && !s.querySelector('[data-testid=composer-note]');"))
      << "the box did not come back once Bob had set up";
  ASSERT_NO_FATAL_FAILURE(send_text(pa, "Hello now that you are set up"));
  ASSERT_NO_FATAL_FAILURE(open_chat(pb, demo[0].display_name));
  ASSERT_TRUE(pb.wait_for(has_message("Hello now that you are set up"))) << "the message did not arrive: " << rows_of(pb);
}

// The connection goes just before Alice writes, so that the text's realtime event reaches
// no connection, and the service answers her send only once the connection is back: its
// catch-up brought the chat's newest page with the service's copy of the text, which this
// computer cannot read. Once answered, the text shows, and nothing says it is unreadable.
TEST(EncryptedChatProgram, AnOwnTextShowsWhenAReconnectBroughtItsCopyBeforeItsSendWasAnswered) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService service;
  service->with_world([](fake::World& w) { w.e2e.mode = "all"; });
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  const std::string alice = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  Side a, b;
  ASSERT_NO_FATAL_FAILURE(first_start(b, service));
  ASSERT_TRUE(sign_in_on_screen(*b.program, demo[1].email, demo[1].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(*b.program)) << "Bob's encryption was not set up";
  ASSERT_NO_FATAL_FAILURE(first_start(a, service));
  DrivenProgram& pa = *a.program;
  ASSERT_TRUE(sign_in_on_screen(pa, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(pa)) << "encryption was not set up";
  ASSERT_NO_FATAL_FAILURE(open_chat(pa, demo[1].display_name));
  ASSERT_TRUE(vy::testing::wait_until([&] { return service->realtime_connections(alice) == 1; }));

  auto ticket = std::make_shared<vy::testing::ReplyGate>();
  auto answer = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add({.method = "POST", .path = "v1/realtime/ticket", .times = 1, .gate = ticket});
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 1, .gate = answer});
  service->drop_realtime(alice);
  ASSERT_TRUE(vy::testing::wait_until([&] { return ticket->held() == 1; })) << "the program did not connect again";
  const std::string text = "Written while the connection was away";
  ASSERT_NO_FATAL_FAILURE(send_text(pa, text));
  ASSERT_TRUE(vy::testing::wait_until([&] { return answer->held() == 1; })) << "the text was not sent";
  ticket->open();
  const std::string unreadable = "document.body.textContent.includes(" +
                                 js("Messages sent before this computer joined this encrypted chat aren't shown") + ")";
  ASSERT_TRUE(pa.wait_for("return " + unreadable + ";")) << "the catch-up did not bring the service's copy: " << rows_of(pa);
  answer->open();
  EXPECT_TRUE(pa.wait_for(has_message(text))) << "the own text never showed: " << rows_of(pa);
  EXPECT_TRUE(pa.wait_for("return !" + unreadable + ";"))
      << "the chat still says its newest message cannot be read";
  save_screenshot(pa, "window-e2e-own-text-after-reconnect.png");
}

}  // namespace
}  // namespace vy::desktop::testing
