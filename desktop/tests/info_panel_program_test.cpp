// The open chat's frame in the real window: the info panel of the demo's direct chat
// promises end-to-end encryption where the service encrypts direct chats, and not where
// they stay plain; its close button takes a click on all of it; a draft typed just before the window's own close button quits the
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
#include "signed_in_program.h"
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

// Clicks the chat list's row that names `name`.
bool open_row(DrivenProgram& program, const std::string& name) {
  return program.wait_for("const row = [...document.querySelectorAll('ul.rows button.row')].find((r) => r.textContent.includes(" +
                          json::serialize(json::value(name)) + ")); if (row) row.click(); return !!row;");
}

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class InfoPanelProgram : public ::testing::TestWithParam<Mode> {};

TEST_P(InfoPanelProgram, TheDirectChatsEncryptionPromiseHoldsWhereTheServiceKeepsIt) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const Mode& mode = GetParam();
  fake::FakeService service;
  service->with_world([&](fake::World& w) { w.e2e.mode = mode.e2e; });
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  if (mode.set_up) { ASSERT_TRUE(set_up_encryption(program)) << "encryption was not set up"; }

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
                         [](const auto& mode) { return mode.param.name; });

// The panel's close button takes a click anywhere on it, also where the panel's overlay
// scrollbar lies beside it (the panel is taller than the window).
TEST(ChatFrameProgram, TheInfoPanelsCloseButtonClosesItWhereverItIsClicked) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_FALSE(demo.empty());

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  ASSERT_TRUE(open_row(program, "Demo group")) << "the demo group is not in the list";
  const std::string toggle = "section.chat:not([data-ghost]) .chat-head .ib[aria-pressed]";
  const std::string close = "[data-testid=info-panel] .info-top button";
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('" + toggle + "');"));
  // where on the button, as a share of its width from its left edge
  for (const double at : {0.5, 0.9}) {
    SCOPED_TRACE(at);
    program.click(program.element(toggle));
    // open and at rest, so the button stands where it stays
    ASSERT_TRUE(program.wait_for("const p = document.querySelector('.panel-slot'); return !!p && !!document.querySelector('" + close +
                                 "') && p.getAnimations().length === 0 && !!document.querySelector('[data-testid=info-panel] .member-row');"))
        << "the info panel did not open";
    // a panel that scrolls, as the group's does in this window
    EXPECT_TRUE(program.run("const b = document.querySelector('[data-testid=info-panel] .info-body'); return !!b && b.scrollHeight > b.clientHeight;")
                    .as_bool())
        << "the panel does not scroll here";
    const auto where = program.run("const r = document.querySelector('" + close + "').getBoundingClientRect();"
                                   " return [Math.round(r.left + r.width * " + std::to_string(at) + "), Math.round(r.top + r.height / 2)];");
    ASSERT_TRUE(where.is_array()) << where;
    if (at == 0.5) save_screenshot(program, "info-panel-group.png");
    const int x = where.as_array().at(0).to_number<int>(), y = where.as_array().at(1).to_number<int>();
    // a mouse that comes from the chat, pauses on the button, and clicks
    program.command("POST", "/actions", json::object{{"actions", json::array{json::object{
        {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
        {"actions", json::array{json::object{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x - 200}, {"y", y + 200}, {"duration", 0}},
                                json::object{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}, {"duration", 150}},
                                json::object{{"type", "pause"}, {"duration", 300}},
                                json::object{{"type", "pointerDown"}, {"button", 0}},
                                json::object{{"type", "pointerUp"}, {"button", 0}}}}}}}});
    program.command("DELETE", "/actions");
    EXPECT_TRUE(program.wait_for("return !document.querySelector('[data-testid=info-panel]');"))
        << "a click at " << x << "," << y << " left the panel open";
  }
}

// The draft's timer never runs before the program ends: the close saves it first.
TEST(ChatFrameProgram, TextTypedJustBeforeTheWindowClosesIsKeptOnTheService) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  // Without encryption the window asks for no set-up, and the group's draft may go.
  const auto demo = seed_plain_demo(service);
  ASSERT_FALSE(demo.empty());
  const std::string me = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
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

// Two pinned chats: the second dragged above the first with the mouse, as a user would;
// the new order reaches the service.
TEST(ChatFrameProgram, PinnedChatsAreDraggedIntoANewOrder) {
  if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
  fake::FakeService service;
  const auto demo = seed_plain_demo(service);
  ASSERT_GE(demo.size(), 2u);
  const std::string me = service->with_world([&](fake::World& w) { return w.account_by_login(demo[0].email)->id; });
  const auto chat_titled = [&](const std::function<bool(const fake::Conversation&)>& is) {
    return service->with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.conversations)
        if (c.member(me) && is(c)) return id;
      return std::string();
    });
  };
  const std::string group = chat_titled([](const fake::Conversation& c) { return c.title == "Demo group"; });
  const std::string dm = chat_titled([](const fake::Conversation& c) { return c.kind == "dm"; });
  ASSERT_FALSE(group.empty());
  ASSERT_FALSE(dm.empty());

  SignedIn run;
  ASSERT_EQ(run.start(service, demo[0]), "");
  DrivenProgram& program = *run.program;
  auto pinned = program.invoke("chat_set_pins", {{"folderId", nullptr}, {"chatIds", json::array{group, dm}}});
  ASSERT_TRUE(pinned.at("ok").as_bool()) << pinned;
  // The saved-messages row comes above the pins once the program is online; the rows
  // stand where they stay only after it has.
  ASSERT_TRUE(program.wait_for("const p = [...document.querySelectorAll('ul.rows > li[data-pin]')].map((li) => li.dataset.pin);"
                               " return p.join() === " + json::serialize(json::value(group + "," + dm)) +
                               " && !!document.querySelector('.rows-lead > .row');"))
      << "the pinned rows did not come: "
      << json::serialize(program.run(
             "return { pins: [...document.querySelectorAll('ul.rows > li[data-pin]')].map((li) => li.dataset.pin),"
             " lead: document.querySelector('.rows-lead')?.textContent ?? null,"
             " rows: [...document.querySelectorAll('ul.rows > li')].map((li) => li.textContent).slice(0, 6) };"))
      << " wanted " << group << "," << dm;
  // Where the two rows stand before the drag moves them (the rows slide while it runs).
  const auto where = program.run(
      "return [...document.querySelectorAll('ul.rows > li[data-pin]')].map((li) => { const r = li.getBoundingClientRect();"
      " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2), Math.round(r.top)]; });");
  ASSERT_TRUE(where.is_array() && where.as_array().size() == 2) << where;
  const auto coord = [&](std::size_t row, std::size_t i) { return where.as_array().at(row).as_array().at(i).to_number<int>(); };
  const int x = coord(1, 0), from_y = coord(1, 1), to_y = coord(0, 2) + 4;
  const auto to = [&](int y) {
    return json::object{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}, {"duration", 100}};
  };
  program.command("POST", "/actions", json::object{{"actions", json::array{json::object{
      {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
      {"actions", json::array{to(from_y), json::object{{"type", "pointerDown"}, {"button", 0}}, to(from_y - 12), to(to_y),
                              json::object{{"type", "pointerUp"}, {"button", 0}}}}}}}});
  const auto position = [&](const std::string& id) {
    return service->with_world([&](fake::World& w) { return w.conversations.at(id).member(me)->settings.pinned_position.value_or(-1); });
  };
  EXPECT_TRUE(vy::testing::wait_until([&] { return position(dm) == 0 && position(group) == 1; }))
      << "the new order did not reach the service: dm " << position(dm) << ", group " << position(group);
  EXPECT_TRUE(program.wait_for("const p = [...document.querySelectorAll('ul.rows > li[data-pin]')].map((li) => li.dataset.pin);"
                               " return p.join() === " + json::serialize(json::value(dm + "," + group)) + ";"))
      << "the list does not show the new order";
  // the release opened neither chat
  EXPECT_FALSE(program.run("return !!document.querySelector('section.chat');").as_bool());
  save_screenshot(program, "chat-list-pins-dragged.png");
}

}  // namespace
}  // namespace vy::desktop::testing
