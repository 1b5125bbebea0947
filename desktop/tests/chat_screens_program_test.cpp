// The chat screens in the real window against the fake service: a group made, a member
// added, made an admin and restricted from the info panel's member menu, a thread opened
// from its bar and answered from the thread panel, a scheduled message listed and then
// delivered, and a chat put in a folder and pinned from the chat list's row menu.
// The New menu starts a group; a service note reads on its chip; an Arabic row keeps
// its prefix and the start of a Latin line.
// Screenshots under build/artifacts/.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_service/fake_service.h"
#include "fake_service/util.h"
#include "json/base64.h"
#include "program_driver.h"
#include "signed_in_program.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;
using namespace std::chrono_literals;

void save_still_screenshot(DrivenProgram& program, const std::string& name) {
  program.wait_for("return document.getAnimations().every((a) => a.playState !== 'running');", 5s);
  save_screenshot(program, name);
}

std::string quoted(const std::string& s) { return json::serialize(json::value(s)); }

// Radix menus open on a pointer press or a key, which the driver's click does not
// give: the trigger gets the key, a menu entry the click (or the key that opens a
// submenu).
bool key_on(DrivenProgram& program, const std::string& css, const std::string& text, const std::string& key) {
  const std::string find = "const el = [...document.querySelectorAll(" + quoted(css) + ")].find((e) => e.textContent.includes(" +
                           quoted(text) + "));";
  // An opening menu takes the focus when it has drawn, and a submenu opened before that
  // closes as the focus leaves it: an entry gets its key once its menu holds the focus.
  if (!program.wait_for(find + " const menu = el && el.closest('[role=menu]');"
                               " return !!el && (!menu || menu.contains(document.activeElement));"))
    return false;
  program.run(find + " el.focus(); el.dispatchEvent(new KeyboardEvent('keydown', {key: " + quoted(key) +
              ", bubbles: true, cancelable: true})); return true;");
  return true;
}
bool press(DrivenProgram& program, const std::string& css, const std::string& text) {
  const std::string find = "const el = [...document.querySelectorAll(" + quoted(css) + ")].find((e) => e.textContent.includes(" +
                           quoted(text) + "));";
  return program.wait_for(find + " if (el) el.click(); return !!el;");
}
// A menu that closed gives the focus back to its trigger once its closing has drawn; a
// menu opened from the keys before that (a user's click would count as a press outside
// it) loses the focus to that trigger and closes. The next menu opens after the last
// one is gone.
bool open_menu_of(DrivenProgram& program, const std::string& css) {
  return program.wait_for("return !document.querySelector('[role=menu]');") && key_on(program, css, "", "Enter");
}

// The chat list's New menu opens a new group from the start; a group's service note
// reads on its chip.
TEST(ChatScreensProgram, TheNewMenuStartsAGroupAndServiceNotesReadOnTheirChip) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_GE(demo.size(), 2u);
  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;

  ASSERT_TRUE(open_menu_of(program, ".side-head button[aria-label='New']")) << "no New button";
  ASSERT_TRUE(program.wait_for("const items = [...document.querySelectorAll('[data-testid=new-menu] [role=menuitem]')];"
                               " return items.length === 3 && items[1].textContent === 'New group';"))
      << "the New menu does not offer New group";
  save_still_screenshot(program, "new-menu.png");
  ASSERT_TRUE(key_on(program, "[data-testid=new-menu] [role=menuitem]", "New group", "Enter"));
  ASSERT_TRUE(program.wait_for("const d = document.querySelector('[role=dialog]'); return !!d && d.textContent.includes('New group')"
                               " && d.textContent.includes('Pick the people to add, then name the group.') && !!d.querySelector('.new-group-name');"))
      << "New group did not open the dialog as a new group";
  save_still_screenshot(program, "new-group-dialog.png");
  program.run("document.querySelector('[role=dialog]').dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=dialog]');"));

  // a rename's note in the demo group: dark text on an opaque chip
  const std::string group = service->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.title == "Demo group") return id;
    return std::string();
  });
  ASSERT_FALSE(group.empty());
  ASSERT_TRUE(press(program, "ul.rows button.row", "Demo group"));
  auto renamed = program.invoke("chat_rename", {{"conversationId", group}, {"title", "Demo crew"}});
  ASSERT_TRUE(renamed.at("ok").as_bool()) << renamed;
  ASSERT_TRUE(program.wait_for("return [...document.querySelectorAll('.msg-system')].some((n) => n.textContent.includes('Demo crew'));"))
      << "no rename note";
  const auto ratio = program.run(
      "const el = [...document.querySelectorAll('.msg-system')].find((n) => n.textContent.includes('Demo crew'));"
      " const rgb = (c) => c.match(/[\\d.]+/g).map(Number);"
      " const lum = (c) => c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })"
      "   .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);"
      " const st = getComputedStyle(el); const bg = rgb(st.backgroundColor);"
      " if (bg.length > 3 && bg[3] < 1) return 0;"
      " const [a, b] = [lum(rgb(st.color)), lum(bg)].sort((x, y) => y - x); return (a + 0.05) / (b + 0.05);");
  EXPECT_GE(ratio.to_number<double>(), 4.5) << "the note's contrast";
  save_still_screenshot(program, "group-service-note.png");
}

// In an Arabic window a row whose line is an Arabic prefix and a Latin link shows the
// prefix and the link's start; the clipping takes the link's end.
TEST(ChatScreensProgram, AnArabicRowKeepsThePrefixAndTheStartOfALatinLine) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_FALSE(demo.empty());
  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  ASSERT_TRUE(program.invoke("set_locale", json::object{{"locale", "ar"}}).at("ok").as_bool());
  program.run("location.reload(); return true;");
  ASSERT_TRUE(program.wait_for("return document.documentElement.dir === 'rtl' && !!document.querySelector('ul.rows button.row');"))
      << "no Arabic main shell";
  const std::string group = service->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.title == "Demo group") return id;
    return std::string();
  });
  ASSERT_FALSE(group.empty());
  const std::string link = "https://example.com/a/rather/long/path/to/the/page/that/was/shared/here/today";
  auto sent = program.invoke("chat_send", {{"conversationId", group}, {"clientMsgId", "00000000-0000-4000-8000-000000003001"}, {"body", link},
                                           {"options", json::object{{"reply_to_id", nullptr}, {"reply_quote", nullptr}, {"silent", false},
                                                                    {"no_preview", true}, {"send_at", nullptr}, {"thread_root_id", nullptr},
                                                                    {"also_in_chat", false}}}});
  ASSERT_TRUE(sent.at("ok").as_bool()) << sent;
  // Where the prefix's first letter and the link's "h" stand, against the line's box.
  const std::string measure =
      "const sub = [...document.querySelectorAll('ul.rows button.row .row-sub')].find((s) => s.textContent.includes('https://example.com'));"
      " if (!sub) return null;"
      " const walk = document.createTreeWalker(sub, NodeFilter.SHOW_TEXT); let node; let text = null;"
      " while ((node = walk.nextNode())) if (node.data.includes('https')) text = node;"
      " const at = (i) => { const r = document.createRange(); r.setStart(text, i); r.setEnd(text, i + 1); return r.getBoundingClientRect(); };"
      " const box = sub.getBoundingClientRect(), h = at(text.data.indexOf('https')), p = at(text.data.indexOf('\u0623'));"
      " const inside = (r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5;"
      " return [inside(p), inside(h), sub.scrollWidth > sub.clientWidth];";
  ASSERT_TRUE(program.wait_for("return !!(" + std::string("(() => {") + measure + "})());")) << "no row with the link";
  const auto where = program.run(measure);
  ASSERT_TRUE(where.is_array()) << where;
  EXPECT_EQ(where.at(2), json::value(true)) << "the line is not long enough to be clipped";
  EXPECT_EQ(where.at(0), json::value(true)) << "the prefix is clipped";
  EXPECT_EQ(where.at(1), json::value(true)) << "the link's start is clipped";
  save_still_screenshot(program, "chat-list-row-arabic-link.png");
}

TEST(ChatScreensProgram, GroupMembersThreadScheduleAndFolders) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 3u);
  const auto id_of = [&](const std::string& login) {
    return service->with_world([&](fake::World& w) { return w.account_by_login(login)->id; });
  };
  const std::string me = id_of(demo[0].email), second = id_of(demo[1].email), third = id_of(demo[2].email);
  const std::string third_name = service->with_world([&](fake::World& w) { return w.accounts.at(third).username; });

  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  auto env = service_program_env(bus, home, service.api_url(), service.ca_bundle().string());
  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  // A group with one member, then a second added.
  auto created = program.invoke("chat_create_group", {{"title", "Launch"}, {"memberIds", json::array{second}}});
  ASSERT_TRUE(created.at("ok").as_bool()) << created;
  const std::string group(created.at("value").as_string());
  auto added = program.invoke("chat_add_members", {{"conversationId", group}, {"userIds", json::array{third}}});
  ASSERT_TRUE(added.at("ok").as_bool()) << added;

  // The info panel lists both, with a member menu for the newcomer.
  ASSERT_TRUE(press(program, "ul.rows button.row", "Launch")) << "the group is not in the list";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('section.chat .ib[aria-pressed]');"));
  program.click(program.element("section.chat .ib[aria-pressed]"));
  const std::string row = "[data-testid=member-row][data-user=" + quoted(third_name) + "]";
  ASSERT_TRUE(program.wait_for("return document.querySelectorAll('[data-testid=member-row]').length === 3 && !!document.querySelector(" +
                               quoted(row + " button.ib") + ");"))
      << "the member rows did not arrive";
  ASSERT_TRUE(open_menu_of(program, row + " button.ib"));
  ASSERT_TRUE(press(program, "[role=menuitem]", "Make admin"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector(" + quoted(row + " .tag") + ");")) << "no admin tag";
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return w.conversations.at(group).member(third)->admin; }));

  // Restricting the other member for a day.
  const std::string second_name = service->with_world([&](fake::World& w) { return w.accounts.at(second).username; });
  const std::string row2 = "[data-testid=member-row][data-user=" + quoted(second_name) + "]";
  ASSERT_TRUE(open_menu_of(program, row2 + " button.ib"));
  ASSERT_TRUE(key_on(program, "[role=menuitem]", "Restrict", "ArrowRight"));
  ASSERT_TRUE(press(program, "[role=menu] [role=menuitem]", "For 1 day"))
      << "no submenu; the menus: "
      << program.run("return [...document.querySelectorAll('[role=menu]')].map((m) => m.textContent).join(' | ') +"
                     " '; the focus: ' + (document.activeElement?.outerHTML ?? 'none').slice(0, 200);");
  ASSERT_TRUE(program.wait_for("return !!document.querySelector(" + quoted(row2 + " [data-testid=restricted-note]") + ");"))
      << "no restriction note";
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return w.conversations.at(group).member(second)->restricted_until.has_value(); }));
  save_still_screenshot(program, "window-chat-info-members.png");
  program.click(program.element("section.chat .ib[aria-pressed]"));

  // A thread: a root and a first reply, then an answer typed into the thread panel.
  const auto send = [&](const std::string& body, const json::value& root) {
    return program.invoke("chat_send", {{"conversationId", group}, {"clientMsgId", json::value(std::string("00000000-0000-4000-8000-00000000") + std::to_string(1000 + body.size()))},
                                        {"body", body}, {"options", json::object{{"reply_to_id", nullptr}, {"reply_quote", nullptr}, {"silent", false},
                                                                                 {"no_preview", false}, {"send_at", nullptr}, {"thread_root_id", root},
                                                                                 {"also_in_chat", false}}}});
  };
  ASSERT_TRUE(send("Who reviews the plan?", nullptr).at("ok").as_bool());
  const std::string root_id = service->with_world([&](fake::World& w) { return w.conversations.at(group).messages.back().id; });
  ASSERT_TRUE(send("I can", json::value(root_id)).at("ok").as_bool());
  // clicked where it stands, not at a point: the info panel's closing still moves the
  // timeline, and a click at the bar's earlier place meets something else
  ASSERT_TRUE(press(program, "[data-testid=thread-bar]", "")) << "no thread bar";
  ASSERT_TRUE(program.wait_for("const p = document.querySelector('[data-testid=thread-panel]'); return !!p && p.textContent.includes('I can');"))
      << "the thread did not open";
  program.type(program.element("[data-testid=thread-panel] textarea"), "On it today");
  program.click(program.element("[data-testid=thread-panel] .thread-composer-foot .btn-primary"));
  const auto replies = [&] {
    return service->with_world([&](fake::World& w) {
      int n = 0;
      for (const auto& m : w.conversations.at(group).messages) n += m.thread_root_id == root_id;
      return n;
    });
  };
  vy::testing::wait_until([&] { return replies() >= 2; }, vy::testing::kPatience, std::chrono::milliseconds(100));
  EXPECT_EQ(replies(), 2);
  ASSERT_TRUE(program.wait_for("return document.querySelector('[data-testid=thread-panel]').textContent.includes('On it today');"));
  save_still_screenshot(program, "window-thread-panel.png");
  program.click(program.element("[data-testid=thread-panel] .thread-head .ib:last-child"));

  // A scheduled message: listed from the header's count button, then delivered.
  const std::string at = service->with_world([&](fake::World& w) { return fake::rfc3339(w.now() + 2h); });
  auto scheduled = program.invoke("chat_send", {{"conversationId", group}, {"clientMsgId", "00000000-0000-4000-8000-000000002001"},
                                                {"body", "Standup at ten"}, {"options", json::object{{"reply_to_id", nullptr}, {"reply_quote", nullptr},
                                                {"silent", false}, {"no_preview", false}, {"send_at", at}, {"thread_root_id", nullptr}, {"also_in_chat", false}}}});
  ASSERT_TRUE(scheduled.at("ok").as_bool()) << scheduled;
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.sch-btn');")) << "no scheduled count";
  program.click(program.element(".sch-btn"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[data-testid=scheduled-item]');")) << "the list is empty";
  save_still_screenshot(program, "window-scheduled-list.png");
  service->with_world([&](fake::World& w) { w.clock_offset += 3h; return 0; });
  EXPECT_EQ(service->deliver_due_scheduled(), 1u);
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=dialog]') && "
                               "[...document.querySelectorAll('[data-row-message]')].some((m) => m.textContent.includes('Standup at ten'));"))
      << "the scheduled message was not delivered";
  save_still_screenshot(program, "window-scheduled-delivered.png");

  // A folder, the chat put in it and pinned there from the row menu.
  auto folder = program.invoke("folder_create", {{"def", json::object{{"name", "Projects"}, {"icon", "briefcase"}, {"include_types", json::array{}},
                                                                      {"include_spaces", json::array{}}, {"include_chat_ids", json::array{}},
                                                                      {"exclude_chat_ids", json::array{}}, {"exclude_muted", false},
                                                                      {"exclude_read", false}, {"exclude_archived", true}}}});
  ASSERT_TRUE(folder.at("ok").as_bool()) << folder;
  const auto open_menu = [&] {
    program.run("const r = [...document.querySelectorAll('ul.rows button.row')].find((b) => b.textContent.includes('Launch'));"
                "r.focus(); r.dispatchEvent(new KeyboardEvent('keydown', {key: 'ContextMenu', bubbles: true})); return true;");
    return program.wait_for("return !!document.querySelector('[role=menu][aria-label=\"Chat actions\"]');");
  };
  ASSERT_TRUE(open_menu()) << "no row menu";
  ASSERT_TRUE(key_on(program, "[role=menuitem]", "Add to folder", "ArrowRight"));
  ASSERT_TRUE(press(program, "[role=menuitemcheckbox]", "Projects"));
  const auto in_folder = [&] {
    return service->with_world([&](fake::World& w) {
      const auto& f = w.folders[me].folders;
      return !f.empty() && std::ranges::count(f.front().include_chat_ids, group) == 1;
    });
  };
  vy::testing::wait_until([&] { return in_folder(); }, vy::testing::kPatience, std::chrono::milliseconds(100));
  EXPECT_TRUE(in_folder());
  program.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=menu]');")) << "the menu did not close";
  ASSERT_TRUE(open_menu()) << "no row menu";
  save_still_screenshot(program, "window-row-menu.png");
  ASSERT_TRUE(press(program, "[role=menuitem]", "Pin"));
  const auto pinned = [&] {
    return service->with_world([&](fake::World& w) { return w.conversations.at(group).member(me)->settings.pinned_position.has_value(); });
  };
  vy::testing::wait_until([&] { return pinned(); }, vy::testing::kPatience, std::chrono::milliseconds(100));
  EXPECT_TRUE(pinned());
  save_still_screenshot(program, "window-chat-pinned.png");
}

// The info panel's members and the dialogs over it, measured in the real window: each
// member's avatar has its tone and initials, a role tag keeps off the row's edge, the
// remove-member confirm's scrim lies over the panel, a forwarded copy names its author
// though no chat here has them, the new group's name field has the dialog's width and
// marks an empty name, the delete dialog's sentence follows its box, and the poll
// dialog's fields have the text field's full size.
TEST(ChatScreensProgram, MembersDialogsAndForwardedAuthorsAsTheStylesheetDrawsThem) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 3u);
  std::string me, second, third, dm;
  service->with_world([&](fake::World& w) {
    me = w.account_by_login(demo[0].email)->id;
    second = w.account_by_login(demo[1].email)->id;
    third = w.account_by_login(demo[2].email)->id;
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "dm") dm = id;
    return 0;
  });
  // Someone who shares no chat with this account, quoted in the demo direct chat.
  fake::NewAccount stranger;
  stranger.username = "zed";
  stranger.display_name = "Zed Stranger";
  stranger.password = "zed-pass-1";
  const std::string zed = service->add_account(stranger);
  json::object origin{{"sender_id", zed}, {"message_id", "00000000-0000-4000-8000-00000000f0f0"}, {"sent_at", "2026-01-01T09:00:00Z"}};
  service->post_message(dm, second, "text", std::string("Passing this on"), json::object{{"forwarded_from", origin}});
  service->post_text(dm, me, "Lunch at noon?");
  // Bob has set encryption up on a computer of his, so the direct chat takes messages
  // (its box stands where a note would otherwise say why not); nothing is sent to it.
  service->with_world([&](fake::World& w) {
    auto& bob = w.e2e.accounts[second];
    bob.account_key = std::vector<std::uint8_t>(32, 7);
    bob.account_key_id = "00000000-0000-4000-8000-00000000b0b0";
    fake::E2eDevice computer;
    computer.device_id = "00000000-0000-4000-8000-00000000b0b1";
    computer.suite = w.e2e.suite;
    computer.signature_key = std::vector<std::uint8_t>(32, 8);
    computer.certificate = std::vector<std::uint8_t>(64, 9);
    bob.devices.push_back(computer);
    return 0;
  });

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up";

  auto created = program.invoke("chat_create_group", {{"title", "Look"}, {"memberIds", json::array{second, third}}});
  ASSERT_TRUE(created.at("ok").as_bool()) << created;
  const std::string group(created.at("value").as_string());
  auto admin = program.invoke("chat_set_member_admin", {{"conversationId", group}, {"userId", third}, {"admin", true}});
  ASSERT_TRUE(admin.at("ok").as_bool()) << admin;

  ASSERT_TRUE(press(program, "ul.rows button.row", "Look")) << "the group is not in the list";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('section.chat .ib[aria-pressed]');"));
  program.click(program.element("section.chat .ib[aria-pressed]"));
  // Measured once the panel has slid in: mid-slide, its boxes stand at fractions of a
  // pixel, and a gap between them can read a fifth of a pixel short. An animation that
  // has just finished still holds its last frame until the page's style is updated, so
  // the panel is at rest only when none of its own is listed, running or finished.
  ASSERT_TRUE(program.wait_for("return document.querySelectorAll('[data-testid=member-row]').length === 3 && "
                               "document.querySelectorAll('[data-testid=member-row] .tag').length === 2 && "
                               "(() => { const s = document.querySelector('.panel-slot');"
                               "  return !!s && !document.getAnimations().some((a) =>"
                               "    a.effect && a.effect.target && s.contains(a.effect.target)); })();"))
      << "the member rows and their role tags did not arrive, or the panel did not come to rest";
  const auto avatars = program.run(
      "return [...document.querySelectorAll('[data-testid=member-row] .av')].map((a) => "
      "[a.dataset.tone ?? '', a.textContent, getComputedStyle(a).backgroundColor]);");
  ASSERT_EQ(avatars.as_array().size(), 3u) << avatars;
  for (const auto& a : avatars.as_array()) {
    const auto& v = a.as_array();
    EXPECT_TRUE(std::string(v[0].as_string()).find_first_of("12345") == 0) << "an avatar without a tone: " << a;
    EXPECT_EQ(v[1].as_string().size(), 2u) << "not two initials: " << a;  // "Alice Example" -> "AE"
  }
  const auto gaps = program.run(
      "return [...document.querySelectorAll('[data-testid=member-row] .tag')].map((t) => {"
      "  const r = t.closest('[data-testid=member-row]').getBoundingClientRect(), g = t.getBoundingClientRect();"
      "  const next = t.nextElementSibling; return next ? next.getBoundingClientRect().left - g.right : r.right - g.right; });");
  for (const auto& g : gaps.as_array()) EXPECT_GE(g.to_number<double>(), 4.0) << "a role tag touches its neighbour or the edge: " << gaps;
  save_still_screenshot(program, "window-look-members.png");

  // The remove-member confirm: its scrim takes the presses meant for the panel below
  // (the member rows brought into view, below the panel's head and rules).
  program.run("document.querySelector('[data-testid=member-row]').scrollIntoView({block: 'center'}); return true;");
  const std::string row = "[data-testid=member-row][data-user=\"bob\"]";
  ASSERT_TRUE(open_menu_of(program, row + " button.ib"));
  ASSERT_TRUE(press(program, "[role=menuitem]", "Remove from group"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=alertdialog]');")) << "no confirm";
  // The row is brought into view first: the panel's head, with the chat's photo, can
  // push the member rows below the window.
  EXPECT_TRUE(program.wait_for(
      "const el = document.querySelector('" + row + "'); el.scrollIntoView({block: 'center'});"
      "const r = el.getBoundingClientRect();"
      "const top = document.elementFromPoint(r.left + 4, r.top + r.height / 2);"
      "return !!top && top.classList.contains('scrim');"))
      << "the panel is not under the confirm's scrim";
  save_still_screenshot(program, "window-look-remove-member.png");
  ASSERT_TRUE(press(program, "[role=alertdialog] button", "Cancel"));
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=alertdialog]');"));

  // The new group's name field: the dialog's full width, its placeholder whole, and an
  // empty name marks the field itself.
  ASSERT_TRUE(open_menu_of(program, "button.ib[aria-label=\"New\"]"));
  ASSERT_TRUE(key_on(program, "[data-testid=new-menu] [role=menuitem]", "New chat", "Enter"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('#people-picker-q');")) << "no new-chat dialog";
  for (const auto& [login, name] : {std::pair{"@bob", "Bob Example"}, std::pair{"@carol", "Carol Example"}}) {
    // A pick empties the field; typed into before it has, the next name would be cut.
    ASSERT_TRUE(program.wait_for("return document.querySelector('#people-picker-q').value === '';"));
    program.type(program.element("#people-picker-q"), login);
    ASSERT_TRUE(press(program, ".picker-row:not([aria-pressed=true])", name))
        << name << " is not offered for " << json::serialize(program.run("return document.querySelector('#people-picker-q').value;"));
  }
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.new-group-name input');")) << "two people did not make a group";
  const auto field = program.run(
      "const f = document.querySelector('.new-group-name .input'), p = document.querySelector('.picker .input');"
      "const i = f.querySelector('input'), cs = getComputedStyle(i), c = document.createElement('canvas').getContext('2d');"
      "c.font = cs.font; const room = i.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);"
      "return [f.getBoundingClientRect().width, p.getBoundingClientRect().width, c.measureText(i.placeholder).width, room];");
  const auto& fv = field.as_array();
  ASSERT_EQ(fv.size(), 4u) << field;
  EXPECT_GE(fv[0].to_number<double>(), fv[1].to_number<double>() - 1) << "the name field is narrower than the search field: " << field;
  EXPECT_LE(fv[2].to_number<double>(), fv[3].to_number<double>()) << "the placeholder is cut: " << field;
  ASSERT_TRUE(press(program, ".dlg-foot button", "Create group"));
  EXPECT_TRUE(program.wait_for(
      "const f = document.querySelector('.new-group-name');"
      "return !!f && !!f.querySelector('.input[data-invalid]') && f.querySelector('input').getAttribute('aria-invalid') === 'true' &&"
      " f.querySelector('.field-error')?.textContent === 'Give the group a name.';"))
      << "an empty name did not mark the name field";
  save_still_screenshot(program, "window-look-new-group.png");
  ASSERT_TRUE(press(program, ".dlg-foot button", "Cancel"));
  ASSERT_TRUE(program.wait_for("return !document.querySelector('.new-group-name');"));

  // The direct chat: the forwarded copy names its author, looked up by id.
  const std::string dm_row = "button.row[data-drop-chat='" + dm + "']";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector(" + quoted(dm_row) + ");")) << "the direct chat is not in the list";
  program.click(program.element(dm_row));
  EXPECT_TRUE(program.wait_for("return [...document.querySelectorAll('.msg-forward')].some((f) => f.textContent === 'Forwarded from Zed Stranger');"))
      << "the forwarded copy does not name its author";
  save_still_screenshot(program, "window-look-forwarded.png");

  // The delete dialog of an own message: the sentence follows the box.
  program.run("const b = [...document.querySelectorAll('.bubble')].find((x) => x.textContent.includes('Lunch at noon?'));"
              "b.querySelector('.msg-menu-btn').setAttribute('data-test-target', '1'); return true;");
  ASSERT_TRUE(open_menu_of(program, ".msg-menu-btn[data-test-target]"));
  ASSERT_TRUE(press(program, "[role=menuitem]", "Delete"));
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('[role=alertdialog] input[type=checkbox]');")) << "no delete dialog";
  const std::string text = "return document.querySelector('[role=alertdialog] .dlg-text').textContent;";
  const std::string box = "return document.querySelector('[role=alertdialog] .dlg-check').textContent.trim();";
  EXPECT_EQ(program.run(box).as_string(), "Also delete for Bob Example");
  EXPECT_TRUE(program.run("return document.querySelector('[role=alertdialog] input[type=checkbox]').checked;").as_bool());
  EXPECT_EQ(program.run(text).as_string(), "It disappears for everyone in this chat. This cannot be undone.");
  save_still_screenshot(program, "window-look-delete-for-both.png");
  program.click(program.element("[role=alertdialog] input[type=checkbox]"));
  EXPECT_TRUE(program.wait_for(text.substr(0, text.size() - 1) + " === 'It disappears for you on all your devices. Others in the chat still see it.';"))
      << "the sentence did not follow the box";
  save_still_screenshot(program, "window-look-delete-for-me.png");
  ASSERT_TRUE(press(program, "[role=alertdialog] button", "Cancel"));
  ASSERT_TRUE(program.wait_for("return !document.querySelector('[role=alertdialog]');"));

  // The poll dialog, in the direct chat once it is encrypted: full-size fields.
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('button[aria-label=\"Create a poll\"]');"))
      << "no poll button in the encrypted direct chat";
  program.click(program.element("button[aria-label=\"Create a poll\"]"));
  ASSERT_TRUE(program.wait_for("return document.querySelectorAll('.poll-form .input').length === 3;")) << "no poll dialog";
  save_still_screenshot(program, "window-look-poll.png");  // once the dialog has grown to its size
  const auto boxes = program.run(
      "return [...document.querySelectorAll('.poll-form .input')].map((b) => [b.getBoundingClientRect().height, "
      "b.getBoundingClientRect().width / document.querySelector('.poll-form').getBoundingClientRect().width]);");
  for (const auto& b : boxes.as_array()) {
    EXPECT_GE(b.as_array()[0].to_number<double>(), 44.0) << boxes;
    EXPECT_GE(b.as_array()[1].to_number<double>(), 0.8) << boxes;
  }
}

}  // namespace
}  // namespace vy::desktop::testing
