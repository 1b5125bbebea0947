// The call window in the real program under Xvfb against the fake service: an
// incoming call rings (heard on a sound server of the test's own without a press) and
// opens the window in the top right corner, the modes lay it
// out (mini strip bottom right, full centred), closing destroys it, and its page may
// invoke only the call commands; a group call started from the main window shows the
// group screen (screenshots under build/artifacts/).

#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fake_service/fake_service.h"
#include "fake_service/realtime_frames.h"
#include "fake_service/records.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;

json::array handles(DrivenProgram& p) {
  auto v = p.command("GET", "/window/handles");
  return v.is_array() ? v.as_array() : json::array{};
}

// The current window's picture. A window that was just laid out anew may not give one
// at once; with `may_close`, a window that closes itself first gives none.
void save_drawn_screenshot(DrivenProgram& program, const std::string& name, bool may_close = false) {
  std::optional<std::vector<std::uint8_t>> png;
  bool closed = false;
  vy::testing::wait_until(
      [&] {
        png = murmelo::json::base64_decode(program.screenshot());
        if (png && png->size() > 500) return true;
        closed = may_close && handles(program).size() < 2;
        return closed;
      },
      vy::testing::kPatience, std::chrono::milliseconds(100));
  if (closed) return;
  ASSERT_TRUE(png && png->size() > 500) << "no screenshot " << name;
  save_artifact(name, *png);
}

// The call window's handle once it is there (the main window's is `main`).
std::string wait_call_window(DrivenProgram& p, const std::string& main) {
  std::string win;
  vy::testing::wait_until([&] {
    for (const auto& h : handles(p))
      if (h.as_string() != main) win = std::string(h.as_string());
    return !win.empty();
  });
  return win;
}

struct Rect {
  std::int64_t x, y, width, height;
};
// The window's rectangle once it has settled at the given size.
std::optional<Rect> rect_when(DrivenProgram& p, std::int64_t w, std::int64_t h) {
  Rect r{};
  const bool settled = vy::testing::wait_until([&] {
    auto v = p.command("GET", "/window/rect");
    if (!v.is_object()) return false;
    r = {v.at("x").to_number<std::int64_t>(), v.at("y").to_number<std::int64_t>(),
         v.at("width").to_number<std::int64_t>(), v.at("height").to_number<std::int64_t>()};
    return r.width == w && r.height == h;
  });
  if (settled) return r;
  ADD_FAILURE() << "window is " << r.width << "x" << r.height << ", wanted " << w << "x" << h;
  return std::nullopt;
}

// A one-to-one call from `caller` to `me`, published to `me` as ringing; its
// conversation id is empty when the two have no direct chat.
fake::Call ring_from(fake::FakeService& service, const std::string& me, const std::string& caller) {
  fake::Call call = service->with_world([&](fake::World& w) {
    fake::Call c;
    c.id = fake::new_uuid();
    for (const auto& [id, conv] : w.conversations)
      if (conv.kind == "dm" && conv.member(me) && conv.member(caller)) c.conversation_id = id;
    c.started_by = caller;
    c.created_at = w.now_text();
    fake::CallParticipant from, to;
    from.user_id = caller;
    from.state = "joined";
    to.user_id = me;
    c.participants = {from, to};
    w.calls.calls[c.id] = c;
    return c;
  });
  if (!call.conversation_id.empty()) service->publish(me, fake::call_incoming_frame(call));
  return call;
}

TEST(CallsProgram, AnIncomingCallOpensTheCallWindowWhichTheModesLayOut) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  const auto id_of = [&](const std::string& login) {
    return service->with_world([&](fake::World& w) { return w.account_by_login(login)->id; });
  };
  const std::string me = id_of(demo[0].email), caller = id_of(demo[1].email);
  // Groups may be encrypted too, so a group call can be started.
  service->with_world([](fake::World& w) { w.e2e.mode = "all"; });
  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  auto env = service_program_env(bus, home, service.api_url(), service.ca_bundle().string());

  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << "the main shell did not show";
  ASSERT_TRUE(set_up_encryption(program)) << "the encryption set-up did not finish";
  const std::string main = std::string(program.command("GET", "/window").as_string());
  // The realtime connection is up once the service counts it.
  ASSERT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) { return !w.realtime.empty(); });
  })) << "the realtime connection did not come up";

  // A one-to-one call from the other person rings here.
  const fake::Call call = ring_from(service, me, caller);
  ASSERT_FALSE(call.conversation_id.empty()) << "the demo has no direct chat between the two";

  const std::string win = wait_call_window(program, main);
  ASSERT_FALSE(win.empty()) << "no call window";
  program.command("POST", "/window", json::object{{"handle", win}});
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.call-ring .call-btn-end');"))
      << "no ringing panel: " << json::serialize(program.run("return document.body.innerHTML.slice(0, 600) + ' ' + location.href;"));
  // This window has no WebRTC: the panel says from the start that the call cannot be
  // answered here, and offers Decline only.
  EXPECT_TRUE(program.wait_for("return !!document.querySelector('.call-ring [data-testid=call-ring-unsupported]');"));
  EXPECT_EQ(program.run("return document.querySelectorAll('.call-ring .call-btn-accept').length;"), 0);
  const auto area = program.run("return [screen.availLeft, screen.availTop, screen.availWidth, screen.availHeight];");
  const auto ax = area.at(0).to_number<std::int64_t>(), ay = area.at(1).to_number<std::int64_t>();
  const auto aw = area.at(2).to_number<std::int64_t>(), ah = area.at(3).to_number<std::int64_t>();
  if (auto r = rect_when(program, 360, 132)) {
    EXPECT_EQ(r->x, ax + aw - 360 - 16);
    EXPECT_EQ(r->y, ay + 16);
  }
  save_drawn_screenshot(program, "window-call-ring.png");

  // The call window's page reaches the call commands, and nothing else.
  const auto refused = program.invoke("people_blocks", json::object{});
  EXPECT_FALSE(refused.at("ok").as_bool()) << json::serialize(refused);
  const auto taken = program.invoke("call_window_take", json::object{});
  EXPECT_TRUE(taken.at("ok").as_bool() && taken.at("value").is_null()) << json::serialize(taken);

  // The modes, asked for from the main window: the mini strip, then the full window.
  program.command("POST", "/window", json::object{{"handle", main}});
  // A main window that starts again while the call window is open leaves no call.
  service->clear_requests();
  EXPECT_TRUE(program.invoke("call_abandon", json::object{}).at("ok").as_bool());
  for (const auto& r : service->requests()) EXPECT_FALSE(r.path.ends_with("/leave")) << r.path;
  EXPECT_TRUE(program.invoke("call_window_mode", json::object{{"mode", "mini"}, {"video", false}}).at("ok").as_bool());
  const auto bad = program.invoke("call_window_mode", json::object{{"mode", "big"}, {"video", false}});
  EXPECT_FALSE(bad.at("ok").as_bool());
  program.command("POST", "/window", json::object{{"handle", win}});
  if (auto r = rect_when(program, 300, 64)) {
    EXPECT_EQ(r->x, ax + aw - 300 - 16);
    EXPECT_EQ(r->y, ay + ah - 64 - 16);
  }
  save_drawn_screenshot(program, "window-call-mini.png");
  program.command("POST", "/window", json::object{{"handle", main}});
  program.invoke("call_window_mode", json::object{{"mode", "full"}, {"video", true}});
  program.command("POST", "/window", json::object{{"handle", win}});
  if (auto r = rect_when(program, 880, 560)) {
    EXPECT_NEAR(static_cast<double>(r->x), static_cast<double>(ax + (aw - 880) / 2), 1);
    EXPECT_NEAR(static_cast<double>(r->y), static_cast<double>(ay + (ah - 560) / 2), 1);
  }
  save_drawn_screenshot(program, "window-call-full.png");

  // Declining ends the call at the service; the window then closes itself.
  program.run("document.querySelector('.call-ring .call-btn-end').click(); return true;");
  program.command("POST", "/window", json::object{{"handle", main}});
  EXPECT_TRUE(vy::testing::wait_until([&] { return handles(program).size() == 1; })) << "the call window stayed";
  std::optional<std::string> result;
  vy::testing::wait_until([&] {
    result = service->with_world([&](fake::World& w) { return w.calls.calls.at(call.id).result; });
    return result.has_value();
  });
  EXPECT_EQ(result, "declined");

  // A group call started from the main window in an encrypted group: the call window
  // shows the group screen with the own tile. Without WebRTC in this web view the
  // media connection fails, so the call ends there and the window closes.
  const std::string team = service->with_world([&](fake::World& w) {
    for (const auto& [id, conv] : w.conversations)
      if (conv.kind == "group" && conv.member(me)) return id;
    return std::string{};
  });
  ASSERT_FALSE(team.empty()) << "the demo has no group of the signed-in person";
  const auto started = program.invoke("e2e_start", json::object{{"conversationId", team}});
  ASSERT_TRUE(started.at("ok").as_bool()) << json::serialize(started);
  const auto opened = program.invoke("call_window_start", json::object{{"conversationId", team}, {"video", false}, {"group", true},
                                                                      {"chat", json::object{{"title", "Team"}, {"photo", nullptr}, {"caller", nullptr}}}});
  ASSERT_TRUE(opened.at("ok").as_bool()) << json::serialize(opened);
  const std::string group_win = wait_call_window(program, main);
  ASSERT_FALSE(group_win.empty()) << "no call window for the group call";
  program.command("POST", "/window", json::object{{"handle", group_win}});
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.call-group .call-tile[data-own]');"))
      << json::serialize(program.run("return document.body.innerText.slice(0, 300);"));
  // The call ends by itself once its media connection fails, and its window with it:
  // on a busy machine that may come before the picture.
  save_drawn_screenshot(program, "window-call-group.png", true);
  EXPECT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.calls.calls)
        if (c.conversation_id == team) return true;
      return false;
    });
  })) << "no group call at the service";
}

// The ring sounds with nobody at the computer: the call window's page plays it on a
// sound server of the test's own without a press or a key.
TEST(CallsProgram, AnIncomingCallRingsOnTheSoundServerWithoutAPress) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  const auto id_of = [&](const std::string& login) {
    return service->with_world([&](fake::World& w) { return w.account_by_login(login)->id; });
  };
  const std::string me = id_of(demo[0].email), caller = id_of(demo[1].email);
  vy::testing::TempDir home;
  ToneMicrophone sound(home);
  ASSERT_FALSE(sound.env().empty()) << "no PulseAudio server of the test's own";
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  auto env = service_program_env(bus, home, service.api_url(), service.ca_bundle().string());
  env.push_back(sound.env());

  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  ASSERT_TRUE(sign_in_on_screen(program, demo[0].email, demo[0].password)) << "the main shell did not show";
  const std::string main = std::string(program.command("GET", "/window").as_string());
  ASSERT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) { return !w.realtime.empty(); });
  })) << "the realtime connection did not come up";
  // Nothing of the program plays before the call comes.
  EXPECT_EQ(sound.playbacks(), 0u) << sound.pactl("list sink-inputs").value_or("");

  const fake::Call call = ring_from(service, me, caller);
  ASSERT_FALSE(call.conversation_id.empty()) << "the demo has no direct chat between the two";
  const std::string win = wait_call_window(program, main);
  ASSERT_FALSE(win.empty()) << "no call window";
  program.command("POST", "/window", json::object{{"handle", win}});
  ASSERT_TRUE(program.wait_for("return !!document.querySelector('.call-ring .call-btn-end');")) << "no ringing panel";
  EXPECT_TRUE(vy::testing::wait_until([&] { return sound.playbacks() > 0; }))
      << "the ring reached no sound output: " << sound.pactl("list sink-inputs").value_or("no answer");
  program.run("document.querySelector('.call-ring .call-btn-end').click(); return true;");
  program.command("POST", "/window", json::object{{"handle", main}});
  EXPECT_TRUE(vy::testing::wait_until([&] { return handles(program).size() == 1; })) << "the call window stayed";
}

// One program of an account: signed in and its encryption set up through its bridge.
struct Member {
  Member(fake::FakeService& service, const std::string& login, const std::string& password)
      : keyring(start_keyring(bus, home)),
        env(service_program_env(bus, home, service.api_url(), service.ca_bundle().string())),
        program(VY_DESKTOP_PROGRAM, env) {
    if (program.session().empty()) {
      ADD_FAILURE() << program.failure();
      return;
    }
    EXPECT_TRUE(keyring) << "no keyring";
    if (!sign_in_on_screen(program, login, password)) {
      ADD_FAILURE() << "the main shell did not show";
      return;
    }
    auto begun = program.invoke("e2e_begin_setup", {});
    if (!begun.at("ok").as_bool()) {
      ADD_FAILURE() << json::serialize(begun);
      return;
    }
    std::vector<std::string> words;
    std::stringstream split(std::string(begun.at("value").as_string()));
    for (std::string w; split >> w;) words.push_back(w);
    if (words.size() != 12) return;
    ready = program.invoke("e2e_finish_setup",
                           {{"typed", json::array{json::array{0, words[0]}, json::array{5, words[5]},
                                                  json::array{11, words[11]}}}})
                .at("ok")
                .as_bool();
  }
  vy::testing::TempDir home;
  SessionBus bus;
  bool keyring = false;
  std::vector<std::string> env;
  DrivenProgram program;
  bool ready = false;
};

// The members of a key list answered by a program, by identity (the keys compared, never printed).
std::map<std::string, std::string> keys_by_identity(const json::value& list) {
  std::map<std::string, std::string> out;
  for (const auto& k : list.at("keys").as_array())
    out[std::string(k.at("identity").as_string())] = std::string(k.at("key").as_string());
  return out;
}

// Off until a program joins a chat's group from the Welcome in its inbox by itself: the
// Welcome waits there and the second program never gets the group. The same agreement
// is tested on the core's side with three computers (core/tests/chat/calls).
TEST(CallsProgram, TwoProgramsInAnEncryptedGroupCallDeriveTheSameKeys) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
  if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
  fake::FakeService service;
  const auto demo = fake::seed_demo(service.service());
  ASSERT_GE(demo.size(), 2u);
  service->with_world([](fake::World& w) { w.e2e.mode = "all"; });
  const auto id_of = [&](const std::string& login) {
    return service->with_world([&](fake::World& w) { return w.account_by_login(login)->id; });
  };
  const std::string ann = id_of(demo[0].email), bob = id_of(demo[1].email);
  const std::string team = service->add_conversation(
      {.kind = "group", .title = "Call keys", .created_by = ann, .member_ids = {bob}, .channel = {}});

  Member a(service, demo[0].email, demo[0].password);
  Member b(service, demo[1].email, demo[1].password);
  ASSERT_TRUE(a.ready && b.ready) << "encryption was not set up on both";

  // Ann starts the chat's group; bob's program joins it from the Welcome on its own.
  const auto started = a.program.invoke("e2e_start", {{"conversationId", team}});
  ASSERT_TRUE(started.at("ok").as_bool()) << json::serialize(started);
  const bool joined = vy::testing::wait_until(
      [&] {
        const auto people = b.program.invoke("e2e_chat_people", {{"conversationId", team}});
        return people.at("ok").as_bool() && people.at("value").is_array() && people.at("value").as_array().size() == 2;
      },
      vy::testing::kPatience, std::chrono::milliseconds(250));
  ASSERT_TRUE(joined) << "bob's program did not join the chat's group: "
                      << json::serialize(b.program.invoke("e2e_chat_people", {{"conversationId", team}}));

  // Ann starts a group call and bob joins it: both join answers carry one key list.
  const auto call = a.program.invoke("call_start_group", {{"conversationId", team}, {"video", false}});
  ASSERT_TRUE(call.at("ok").as_bool()) << json::serialize(call);
  const std::string call_id(call.at("value").at("call").at("id").as_string());
  const auto join = b.program.invoke("call_join", {{"callId", call_id}});
  ASSERT_TRUE(join.at("ok").as_bool()) << json::serialize(join);
  const auto& ann_keys = call.at("value").at("keys");
  const auto& bob_keys = join.at("value").at("keys");
  EXPECT_EQ(ann_keys.at("epoch"), bob_keys.at("epoch"));
  EXPECT_EQ(ann_keys.at("call_id").as_string(), call_id);
  const auto ours = keys_by_identity(ann_keys), theirs = keys_by_identity(bob_keys);
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_TRUE(ours == theirs) << "the two programs derived different keys";
  const std::string ann_identity(call.at("value").at("identity").as_string());
  const std::string bob_identity(join.at("value").at("identity").as_string());
  EXPECT_TRUE(ours.contains(ann_identity) && ours.contains(bob_identity));
  EXPECT_NE(ours.at(ann_identity), ours.at(bob_identity));
  // The call-keys command answers the same list on both.
  const auto again_a = a.program.invoke("call_keys", {{"callId", call_id}});
  const auto again_b = b.program.invoke("call_keys", {{"callId", call_id}});
  ASSERT_TRUE(again_a.at("ok").as_bool() && again_b.at("ok").as_bool());
  EXPECT_TRUE(keys_by_identity(again_a.at("value")) == ours && keys_by_identity(again_b.at("value")) == ours);
}

}  // namespace
}  // namespace vy::desktop::testing
