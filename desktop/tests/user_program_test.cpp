// The program as a user meets it, with two real programs on one fake service: pictures
// of a plain group and a profile photo load in both windows, a picture becomes a
// sticker of a new pack, a right-click opens a message's menu and Reply leaves the
// keyboard in the composer, the window closes with a dialog open, and a stranger's
// message arrives as a request that, accepted, is an ordinary chat on both sides,
// while a block stops the stranger's messages. Screenshots go under build/artifacts/.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "fake_service/fake_service.h"
#include "file_chooser_portal.h"
#include "program_driver.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;
using namespace std::chrono_literals;

constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";

// A w x h picture: a blue to green gradient with an orange band.
std::string picture_png(int w, int h) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back('\0');
    for (int x = 0; x < w; ++x) {
      const bool band = y > h / 3 && y < h / 2;
      const char rgb[3] = {static_cast<char>(band ? 0xF5 : 0x20), static_cast<char>(band ? 0x9E : 80 + 150 * x / w),
                           static_cast<char>(band ? 0x0B : 200 - 120 * y / h)};
      raw.append(rgb, 3);
    }
  }
  return png_of_rows(w, h, false, raw);
}

// The width and height a PNG or WebP file declares; {0, 0} for anything else.
std::pair<int, int> picture_size(const std::string& f) {
  auto byte = [&](std::size_t i) { return i < f.size() ? static_cast<unsigned char>(f[i]) : 0u; };
  auto be32 = [&](std::size_t i) { return static_cast<int>(byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3)); };
  if (f.rfind("\x89PNG", 0) == 0) return {be32(16), be32(20)};
  if (f.size() < 30 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 4, "WEBP") != 0) return {0, 0};
  const std::string chunk = f.substr(12, 4);
  if (chunk == "VP8X") return {1 + static_cast<int>(byte(24) | byte(25) << 8 | byte(26) << 16),
                               1 + static_cast<int>(byte(27) | byte(28) << 8 | byte(29) << 16)};
  if (chunk == "VP8L") {
    const unsigned bits = byte(21) | byte(22) << 8 | byte(23) << 16 | byte(24) << 24;
    return {static_cast<int>((bits & 0x3FFF) + 1), static_cast<int>(((bits >> 14) & 0x3FFF) + 1)};
  }
  if (chunk == "VP8 ") return {static_cast<int>((byte(26) | byte(27) << 8) & 0x3FFF), static_cast<int>((byte(28) | byte(29) << 8) & 0x3FFF)};
  return {0, 0};
}

struct Instance : ServiceProgram {
  bool start(const fake::FakeService& service) {
    // Files are picked through the test's portal.
    return ServiceProgram::start(VY_DESKTOP_PROGRAM, service.api_url(), service.ca_bundle().string(), {"GTK_USE_PORTAL=1"});
  }
  json::object call(const std::string& name, json::object args) {
    return program->invoke(name, std::move(args)).as_object();
  }
  // Stages `bytes` as the page would a picked file; the token, or the failure.
  std::string stage(const std::string& name, const std::string& bytes) {
    json::array list;
    for (unsigned char c : bytes) list.push_back(c);
    auto v = program->run("return window.__VY__.invoke('files_stage_bytes', new Uint8Array(" + json::serialize(list) +
                          "), {headers: {'x-vy-name': '" + name + "'}}).then(s => s.token, e => 'failed: ' + JSON.stringify(e));");
    return v.is_string() ? std::string(v.as_string()) : json::serialize(v);
  }
  void open_chat(const std::string& id) {
    const std::string row = "button.row[data-drop-chat='" + id + "']";
    ASSERT_TRUE(program->wait_for("return !!document.querySelector(\"" + row + "\");")) << "no row for " << id;
    program->click(program->element(row));
    ASSERT_TRUE(program->wait_for("return document.querySelector('section.chat') !== null;")) << "the chat did not open";
  }
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = vy::testing::kPatience) {
  return vy::testing::wait_until(done, limit, 100ms);
}

class UserPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_GE(demo.size(), 2u);
    service.service().with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.conversations)
        if (c.title == "Demo group") group = id;
      ann = w.account_by_login(demo[0].email)->id;
      return 0;
    });
  }
  void start(int i, const std::string& login, const std::string& password) {
    ASSERT_TRUE(people[i].start(service)) << "program " << i << " did not start";
    auto state = people[i].call("auth_sign_in", {{"login", login}, {"password", password}});
    ASSERT_TRUE(state.at("ok").as_bool()) << json::serialize(state);
    ASSERT_TRUE(people[i].program->wait_for(kMainShell)) << "the main shell did not show";
    ASSERT_TRUE(set_up_encryption(*people[i].program)) << "encryption was not set up";
  }

  fake::FakeService service;
  std::vector<fake::DemoAccount> demo = fake::seed_demo(service.service());
  std::string group, ann;
  Instance people[2];
};

// The controls under `css` that a click at their middle would miss: what lies topmost
// there is something else (the window's caption buttons above an overlay, say).
std::string covered_controls(const std::string& css) {
  return "return [...document.querySelectorAll('" + css + "')].filter((b) => {"
         "  const r = b.getBoundingClientRect(); if (!r.width || !r.height) return false;"
         "  const e = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
         "  return !e || !b.contains(e);"
         "}).map((b) => (b.getAttribute('aria-label') || b.className) + ' under ' +"
         "  (document.elementFromPoint(b.getBoundingClientRect().left + 4, b.getBoundingClientRect().top + 4)?.className ?? 'nothing')).join('; ');";
}

constexpr const char* kLoadedPicture =
    "const i = document.querySelector('.msgs .pic-img'); return !!i && i.complete && i.naturalWidth === 320;";

TEST_F(UserPrograms, PicturesPhotosStickersTheMenuAndClosing) {
  start(0, demo[0].email, demo[0].password);
  start(1, demo[1].email, demo[1].password);
  auto& me = people[0];
  auto& other = people[1];
  me.open_chat(group);
  other.open_chat(group);

  // A picture into the plain group shows in both windows and in the viewer.
  const std::string token = me.stage("sunset.png", picture_png(320, 200));
  auto sent = me.call("chat_send_file", {{"conversationId", group},
                                         {"clientMsgId", "5a1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f"},
                                         {"token", token},
                                         {"caption", "The view from here"}});
  ASSERT_TRUE(sent.at("ok").as_bool()) << json::serialize(sent);
  EXPECT_TRUE(other.program->wait_for(kLoadedPicture)) << "the picture did not load for the other account";
  save_screenshot(*other.program, "window-user-plain-picture.png");
  other.program->run("document.querySelector('.msgs .pic').click(); return true;");
  EXPECT_TRUE(other.program->wait_for("return !!document.querySelector('.mv .mv-full[data-loaded]');"))
      << "the viewer did not load the picture";
  save_screenshot(*other.program, "window-user-plain-viewer.png");
  // The viewer's close and save are what a click there meets, not the window's own
  // close and maximise, and its close closes the viewer, not the window.
  EXPECT_EQ(other.program->run(covered_controls(".mv button")), json::value("")) << "a viewer control lies under something";
  other.program->click(other.program->element(".mv-bar button[aria-label='Close']"));
  EXPECT_TRUE(other.program->wait_for("return !document.querySelector('.mv');")) << "the viewer's close did not close it";
  EXPECT_TRUE(other.program->wait_for("return !!document.querySelector('section.chat');")) << "the window went with the viewer";
  // The sender's own window, once its kept copy has given way to the service's picture.
  EXPECT_TRUE(me.program->wait_for(kLoadedPicture)) << "the picture did not load for the sender";

  // A right-click on a short message opens its menu and picks nothing.
  ASSERT_TRUE(me.program->wait_for("return [...document.querySelectorAll('.bubble')].some((b) => b.textContent.includes('Welcome to the demo group.'));"));
  me.program->run(
      "const b = [...document.querySelectorAll('.bubble')].find((x) => x.textContent.includes('Welcome to the demo group.'));"
      "b.setAttribute('data-test-target', '1'); return true;");
  const std::string bubble = me.program->element(".bubble[data-test-target]");
  ASSERT_FALSE(bubble.empty());
  const json::object origin{{"element-6066-11e4-a52e-4f735466cecf", bubble}};
  me.program->command("POST", "/actions", json::object{{"actions", json::array{json::object{
      {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
      {"actions", json::array{json::object{{"type", "pointerMove"}, {"origin", origin}, {"x", 0}, {"y", 0}},
                              json::object{{"type", "pointerDown"}, {"button", 2}},
                              json::object{{"type", "pause"}, {"duration", 120}},
                              json::object{{"type", "pointerUp"}, {"button", 2}}}}}}}});
  ASSERT_TRUE(me.program->wait_for("return !!document.querySelector('[role=menu]');")) << "no menu";
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(me.program->wait_for("return !!document.querySelector('[role=menu]');")) << "the menu closed itself";
  const bool reacted = service.service().with_world([&](fake::World& w) {
    for (const auto& m : w.conversations.at(group).messages)
      if (!m.reactions.empty()) return true;
    return false;
  });
  EXPECT_FALSE(reacted) << "the right button's release picked a reaction";
  save_screenshot(*me.program, "window-user-message-menu.png");
  // Reply leaves the keyboard in the composer: what is typed next goes there.
  me.program->run("[...document.querySelectorAll('[role=menu] [role=menuitem]')].find((x) => x.textContent === 'Reply').click(); return true;");
  ASSERT_TRUE(me.program->wait_for("return !document.querySelector('[role=menu]');"));
  EXPECT_TRUE(me.program->wait_for("return document.activeElement?.tagName === 'TEXTAREA';")) << "the focus is not in the composer";
  auto active = me.program->command("GET", "/element/active");
  if (active.is_object() && active.as_object().contains("element-6066-11e4-a52e-4f735466cecf"))
    me.program->type(std::string(active.at("element-6066-11e4-a52e-4f735466cecf").as_string()), "thanks");
  EXPECT_TRUE(me.program->wait_for("return document.activeElement?.value === 'thanks';")) << "the typed text went nowhere";

  // A profile photo shows on the profile page.
  const std::string face = me.stage("face.png", picture_png(256, 256));
  auto photo = me.call("photo_set", {{"kind", "me"}, {"id", ann}, {"token", face}});
  ASSERT_TRUE(photo.at("ok").as_bool()) << json::serialize(photo);
  me.program->run(
      "window.dispatchEvent(new KeyboardEvent('keydown', {key: ',', code: 'Comma', ctrlKey: true, bubbles: true}));"
      "return true;");
  EXPECT_TRUE(me.program->wait_for(
      "const i = document.querySelector('.st-profile-av img'); return !!i && i.complete && i.naturalWidth === 256;"))
      << "the profile photo did not load";
  save_screenshot(*me.program, "window-user-profile-photo.png");

  // A picture made into a sticker of a new pack.
  auto pack = me.call("sticker_pack_create", {{"title", "Views"}, {"visibility", "private"}});
  ASSERT_TRUE(pack.at("ok").as_bool()) << json::serialize(pack);
  const std::string made = me.stage("sticker.png", picture_png(512, 320));
  auto added = me.call("sticker_add", {{"packId", pack.at("value").at("id")}, {"token", made}, {"emoji", "🌅"}});
  EXPECT_TRUE(added.at("ok").as_bool()) << json::serialize(added);

  // The window's close button works while a dialog is open.
  me.program->run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true})); return true;");
  ASSERT_TRUE(me.program->wait_for("return !!document.querySelector('[role=dialog]');")) << "no dialog opened";
  save_screenshot(*me.program, "window-user-dialog-open.png");
  EXPECT_EQ(me.program->run(covered_controls("[role=dialog] button, [role=dialog] input")), json::value(""))
      << "a dialog control lies under something";
  const std::string close = me.program->element(".caption-close");
  ASSERT_FALSE(close.empty());
  me.program->click(close);
  EXPECT_TRUE(eventually([&] {
    auto handles = me.program->command("GET", "/window/handles");
    return !handles.is_array() || handles.as_array().empty();
  })) << "the window did not close";
}

// What one account shares, the other finds: a picture and a file in the plain group and
// in the encrypted direct chat stand in chat info's shared media (the encrypted ones read
// from the local decrypted history), and a new profile photo replaces the initials in the
// other window's chat list, header and info panel.
TEST_F(UserPrograms, SharedMediaAndANewProfilePhotoReachTheOtherSide) {
  start(0, demo[0].email, demo[0].password);
  start(1, demo[1].email, demo[1].password);
  auto& me = people[0];
  auto& other = people[1];
  std::string dm;
  service.service().with_world([&](fake::World& w) {
    const std::string bob = w.account_by_login(demo[1].email)->id;
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "dm" && c.member(ann) && c.member(bob)) dm = id;
    return 0;
  });
  ASSERT_FALSE(dm.empty()) << "the demo has no direct chat of the two";

  const std::string notes(36, 'n');
  struct Send { std::string chat, client, name, bytes; };
  const std::vector<Send> sends = {
      {group, "6a1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e01", "view.png", picture_png(320, 200)},
      {group, "6a1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e02", "notes.txt", notes},
      {dm, "6a1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e03", "secret-view.png", picture_png(240, 160)},
      {dm, "6a1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e04", "secret-notes.txt", notes},
  };
  for (const auto& x : sends) {
    auto sent = me.call("chat_send_file", {{"conversationId", x.chat}, {"clientMsgId", x.client}, {"token", me.stage(x.name, x.bytes)}});
    ASSERT_TRUE(sent.at("ok").as_bool()) << x.name << ": " << json::serialize(sent);
  }
  auto linked = me.call("chat_send", {{"conversationId", dm}, {"clientMsgId", "6a1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e05"},
                                      {"body", "the plan: https://example.com/plan"}});
  ASSERT_TRUE(linked.at("ok").as_bool()) << json::serialize(linked);

  // The other side's lists, as the info panel asks for them (the encrypted ones once
  // its copy has decrypted them).
  auto names_of = [&](const std::string& chat, const std::string& kind) {
    auto page = other.call("chat_shared", {{"conversationId", chat}, {"kind", kind}, {"beforeSeq", nullptr}});
    std::string out;
    if (!page.at("ok").as_bool()) return "failed: " + json::serialize(page);
    for (const auto& m : page.at("value").at("items").as_array()) {
      const auto& o = m.as_object();
      const auto& files = o.at("attachments").as_array();
      if (!files.empty()) for (const auto& f : files) out += std::string(f.at("filename").as_string()) + " ";
      else if (o.at("attachment").is_object()) out += std::string(o.at("attachment").at("filename").as_string()) + " ";
      else out += "link ";
    }
    return out;
  };
  struct Want { std::string chat, kind, names; };
  const std::vector<Want> wants = {
      {group, "media", "view.png "}, {group, "files", "notes.txt "},
      {dm, "media", "secret-view.png "}, {dm, "files", "secret-notes.txt "}, {dm, "links", "link "},
  };
  for (const auto& w : wants) {
    std::string got;
    EXPECT_TRUE(eventually([&] { return (got = names_of(w.chat, w.kind)) == w.names; }))
        << w.kind << " of " << (w.chat == dm ? "the direct chat" : "the group") << ": " << got;
  }

  // In the window: the group's Photos show the picture, its Files the file's name and size.
  other.open_chat(group);
  other.program->run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'i', code: 'KeyI', ctrlKey: true, bubbles: true})); return true;");
  EXPECT_TRUE(other.program->wait_for(
      "const i = document.querySelector('[data-testid=shared-media] .shared-tile img'); return !!i && i.complete && i.naturalWidth > 0;"))
      << "the Photos grid shows no picture";
  other.program->run("[...document.querySelectorAll('[data-testid=shared-media] [role=tab]')].find((b) => b.textContent === 'Files').click(); return true;");
  EXPECT_TRUE(other.program->wait_for(
      "const r = document.querySelector('[data-testid=shared-media] .shared-row'); return !!r && r.textContent.includes('notes.txt') && r.textContent.includes('36 B');"))
      << "the Files row has no name or size: " << json::serialize(other.program->run(
             "return document.querySelector('[data-testid=shared-media]')?.textContent ?? '';"));
  save_screenshot(*other.program, "window-user-shared-files.png");

  // A new profile photo reaches the other window live: list, header and info panel.
  const std::string face = me.stage("face.png", picture_png(256, 256));
  auto photo = me.call("photo_set", {{"kind", "me"}, {"id", ann}, {"token", face}});
  ASSERT_TRUE(photo.at("ok").as_bool()) << json::serialize(photo);
  other.open_chat(dm);
  const std::string loaded = "const i = document.querySelector(SEL); return !!i && i.complete && i.naturalWidth > 0;";
  for (const std::string& where : std::vector<std::string>{"button.row[data-drop-chat='" + dm + "'] .av-photo img", "section.chat .av-photo img"}) {
    std::string script = loaded;
    script.replace(script.find("SEL"), 3, "\"" + where + "\"");
    EXPECT_TRUE(other.program->wait_for(script)) << "no photo at " << where;
  }
  // The encrypted chat's Photos show its picture, decrypted on this computer.
  EXPECT_TRUE(other.program->wait_for(
      "const i = document.querySelector('[data-testid=shared-media] .shared-tile img'); return !!i && i.complete && i.naturalWidth === 240;"))
      << "the encrypted chat's Photos show no picture";
  save_screenshot(*other.program, "window-user-photo-other-side.png");

  // A member who leaves keeps their name where it is known: their messages and the note
  // about them, in the other window too ("Former member" only for someone unknown).
  ASSERT_GE(demo.size(), 3u);
  const std::string carol = service.service().with_world([&](fake::World& w) { return w.account_by_login(demo[2].email)->id; });
  other.open_chat(group);
  auto removed = me.call("chat_remove_member", {{"conversationId", group}, {"userId", carol}});
  ASSERT_TRUE(removed.at("ok").as_bool()) << json::serialize(removed);
  EXPECT_TRUE(other.program->wait_for(
      "return [...document.querySelectorAll('.msg-system')].some((n) => n.textContent.includes('Carol'));"))
      << "the note of the removal does not name her";
  EXPECT_EQ(other.program->run("return document.querySelector('.msgs')?.textContent.includes('Former member') ?? true;"), json::value(false))
      << "a former member lost her name: " << json::serialize(other.program->run("return document.querySelector('.msgs')?.textContent ?? '';"));
}

// A group's new photo reaches the other member live, with the chat open: its row and
// its header leave the initials for the photo, and a second photo replaces the first.
TEST_F(UserPrograms, AGroupPhotoReachesTheOtherMemberLive) {
  start(0, demo[0].email, demo[0].password);
  start(1, demo[1].email, demo[1].password);
  auto& me = people[0];
  auto& other = people[1];
  other.open_chat(group);
  const std::vector<std::string> places = {"button.row[data-drop-chat='" + group + "'] .av", "section.chat header.chat-head .av"};
  // The photo id each place shows once its picture has loaded, or "" while it has none.
  const auto shown = [&](const std::string& where) {
    auto v = other.program->run("const i = document.querySelector(" + json::serialize(json::value(where + " img")) + ");"
                                " return i && i.complete && i.naturalWidth > 0 ? i.getAttribute('src') : '';");
    return v.is_string() ? std::string(v.as_string()) : std::string();
  };
  for (const auto& where : places) {
    ASSERT_TRUE(other.program->wait_for("return !!document.querySelector(" + json::serialize(json::value(where)) + ");"))
        << "nothing at " << where;
    ASSERT_EQ(shown(where), "") << where << " has a photo before one was set";
  }

  std::string first;
  for (int round = 0; round < 2; ++round) {
    const std::string face = me.stage("group-" + std::to_string(round) + ".png", picture_png(200 + 56 * round, 200 + 56 * round));
    auto set = me.call("photo_set", {{"kind", "chat"}, {"id", group}, {"token", face}});
    ASSERT_TRUE(set.at("ok").as_bool()) << json::serialize(set);
    const std::string id = service.service().with_world([&](fake::World& w) { return w.conversations.at(group).photo->id; });
    for (const auto& where : places) {
      std::string got;
      EXPECT_TRUE(eventually([&] { got = shown(where); return got.find(id) != std::string::npos; }))
          << (round ? "the second" : "the first") << " photo did not reach " << where << ": it shows '" << got << "'";
      if (round == 0 && first.empty()) first = got;
    }
    if (round == 1) {
      EXPECT_NE(shown(places[0]), first) << "the row kept the first photo";
    }
  }
  save_screenshot(*other.program, "window-user-group-photo-other-side.png");
}

// A picture too large to go as it is is cropped and re-encoded in the window, then added
// to a new pack: the crop must not taint the canvas that encodes it.
TEST_F(UserPrograms, APictureThatNeedsCroppingBecomesAStickerOfANewPack) {
  start(0, demo[0].email, demo[0].password);
  auto& me = *people[0].program;
  auto pack = people[0].call("sticker_pack_create", {{"title", "Views"}, {"visibility", "private"}});
  ASSERT_TRUE(pack.at("ok").as_bool()) << json::serialize(pack);
  const std::string pack_id(pack.at("value").at("id").as_string());
  me.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: ',', code: 'Comma', ctrlKey: true, bubbles: true})); return true;");
  ASSERT_TRUE(me.wait_for(
      "const b = [...document.querySelectorAll('.st-nav button')].find((x) => x.textContent.trim() === 'Stickers');"
      "if (b) b.click(); return !!b;"));
  ASSERT_TRUE(me.wait_for(
      "const r = [...document.querySelectorAll('.stk-row')].find((x) => x.textContent.includes('Views'));"
      "const b = r && [...r.querySelectorAll('button')].find((x) => x.textContent === 'Edit'); if (b) b.click(); return !!b;"))
      << "the new pack is not listed";
  ASSERT_TRUE(me.wait_for("return !!document.querySelector('.stk-editor .stk-add-tile');")) << "no editor";
  const fs::path photo = people[0].home / "landscape.png";
  std::ofstream(photo, std::ios::binary) << picture_png(800, 600);
  FileChooserPortal portal(people[0].bus.address(), {photo.string()});
  ASSERT_TRUE(portal.ready()) << "no file chooser portal";
  me.run("document.querySelector('.stk-add-tile').click(); return true;");
  ASSERT_TRUE(me.wait_for("return !!document.querySelector('.stk-making [role=slider]');")) << "no crop area";
  // The picture is drawn in the stage, and the crop area starts as the whole of it.
  EXPECT_TRUE(me.wait_for("const i = document.querySelector('.stk-making .stk-pic img'); return !!i && i.complete && i.naturalWidth === 800;"))
      << "the staged picture did not show in the crop stage";
  EXPECT_EQ(me.run("return document.querySelector('.stk-making [role=slider]').getAttribute('aria-valuetext');").as_string(),
            "800 × 600");
  save_screenshot(me, "window-user-sticker-crop.png");
  // Alt moves the south-east corner: the area shrinks by 1% of the longer side a press.
  for (int i = 0; i < 5; ++i)
    me.run("const a = document.querySelector('.stk-making [role=slider]'); a.focus();"
           "a.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft', altKey: true, bubbles: true, cancelable: true})); return true;");
  EXPECT_TRUE(me.wait_for("return document.querySelector('.stk-making [role=slider]').getAttribute('aria-valuetext') === '760 × 600';"))
      << me.run("return document.querySelector('.stk-making [role=slider]').getAttribute('aria-valuetext');");
  save_screenshot(me, "window-user-sticker-crop-moved.png");
  me.run("[...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent === 'Add to pack').click(); return true;");
  EXPECT_TRUE(me.wait_for("return !document.querySelector('.stk-making');")) << "the making dialog stayed";
  EXPECT_FALSE(me.run("return !!document.querySelector('.toast, [role=status]') && "
                      "document.body.textContent.includes('Something went wrong');").as_bool())
      << "the add failed in the window";
  const auto made = service.service().with_world([&](fake::World& w) {
    const auto& ids = w.stickers.packs.at(pack_id).sticker_ids;
    return ids.empty() ? std::string() : w.stickers.stickers.at(ids[0]).bytes;
  });
  ASSERT_FALSE(made.empty()) << "no sticker reached the pack";
  // The crop, 760 by 600, made at scale 1: its longer side 512.
  EXPECT_EQ(picture_size(made), std::make_pair(512, 404));
  save_screenshot(me, "window-user-sticker-added.png");
}

TEST_F(UserPrograms, AStrangersRequestIsAnsweredOnBothSidesAndABlockStopsThem) {
  const std::string zed = service.service().add_account({.username = "zed",
                                                          .display_name = "Zed Stranger",
                                                          .email = "zed@example.com",
                                                          .password = "zed-password-1",
                                                          .must_change_password = false,
                                                          .totp_secret = std::nullopt,
                                                          .role = "member"});
  start(0, demo[0].email, demo[0].password);
  start(1, "zed@example.com", "zed-password-1");
  auto& me = people[0];
  auto& stranger = people[1];

  auto dm = stranger.call("chat_start_dm", {{"userId", ann}});
  ASSERT_TRUE(dm.at("ok").as_bool()) << json::serialize(dm);
  const std::string chat(dm.at("value").as_string());
  auto sent = stranger.call("chat_send", {{"conversationId", chat},
                                          {"clientMsgId", "6b1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f"},
                                          {"body", "Hello, we have not met yet."}});
  ASSERT_TRUE(sent.at("ok").as_bool()) << json::serialize(sent);

  // It waits under Message requests, not in the main list.
  ASSERT_TRUE(me.program->wait_for("return !!document.querySelector('.row-special');")) << "no requests entry";
  EXPECT_FALSE(me.program->run("return !!document.querySelector(\"ul.rows button.row[data-drop-chat='" + chat + "']\");").as_bool())
      << "the request is in the main list";
  me.program->run("document.querySelector('.row-special').click(); return true;");
  me.open_chat(chat);
  ASSERT_TRUE(me.program->wait_for("return !!document.querySelector('.req-card');")) << "no request card";
  ASSERT_TRUE(me.program->wait_for("return document.querySelector('.msgs')?.textContent.includes('we have not met yet') ?? false;"))
      << "the message did not show";
  save_screenshot(*me.program, "window-user-request-card.png");
  me.program->run("[...document.querySelectorAll('.req-card button')].find((b) => b.textContent === 'Accept').click(); return true;");
  ASSERT_TRUE(me.program->wait_for("return !document.querySelector('.req-card') && !!document.querySelector('section.chat textarea');"))
      << "the accepted request kept its card";
  EXPECT_TRUE(me.program->wait_for(
      "return !document.querySelector('.row-special') && !!document.querySelector(\"ul.rows button.row[data-drop-chat='" + chat +
      "']\");")) << "the chat did not move to the main list";
  stranger.open_chat(chat);
  EXPECT_TRUE(stranger.program->wait_for("return !!document.querySelector('section.chat textarea');"))
      << "the asker still waits for an answer";
  save_screenshot(*me.program, "window-user-request-accepted.png");

  // Contacts and a block from the direct chat's info panel.
  me.program->run("document.querySelector('section.chat .ib[aria-pressed]').click(); return true;");
  ASSERT_TRUE(me.program->wait_for("return [...document.querySelectorAll('.panel-actions button')].some((b) => b.textContent === 'Add to contacts');"));
  save_screenshot(*me.program, "window-user-info-contacts.png");
  me.program->run("[...document.querySelectorAll('.panel-actions button')].find((b) => b.textContent === 'Add to contacts').click(); return true;");
  EXPECT_TRUE(eventually([&] {
    return service.service().with_world([&](fake::World& w) {
      for (const auto& c : w.people.contacts[ann])
        if (c.user_id == zed) return true;
      return false;
    });
  })) << "the contact was not added";
  EXPECT_TRUE(me.program->wait_for("return [...document.querySelectorAll('.panel-actions button')].some((b) => b.textContent === 'Remove from contacts');"));
  auto blocked = me.call("people_block", {{"userId", zed}});
  ASSERT_TRUE(blocked.at("ok").as_bool()) << json::serialize(blocked);
  // They aren't told: the blocked person's message looks sent in their window, is kept
  // from the one who blocked them, and neither sees the other online any more.
  EXPECT_TRUE(stranger.program->wait_for(
      "return !(document.querySelector('section.chat [data-testid=chat-title]')?.textContent ?? '').includes('Online');"))
      << "the blocked person still sees the blocker online";
  auto unheard = stranger.call("chat_send", {{"conversationId", chat},
                                             {"clientMsgId", "7b1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f"},
                                             {"body", "Are you there?"}});
  EXPECT_TRUE(unheard.at("ok").as_bool()) << json::serialize(unheard);
  EXPECT_TRUE(stranger.program->wait_for(
      "return [...document.querySelectorAll('.msg-row.own:not(.pending)')].some((r) => r.textContent.includes('Are you there?'))"
      " && !document.querySelector('.pending[data-state=failed]');"))
      << "the blocked person's message does not look sent";
  EXPECT_TRUE(eventually([&] {
    return service.service().with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(chat).messages)
        if (m.client_msg_id == "7b1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f") return m.hidden_for.count(ann) > 0;
      return false;
    });
  })) << "the blocked person's message is not kept from the blocker";
  EXPECT_EQ(me.program->run("return [...document.querySelectorAll('.bubble')].some((b) => b.textContent.includes('Are you there?'));"),
            json::value(false))
      << "the blocker sees the blocked person's message";
  save_screenshot(*stranger.program, "window-user-blocked-sender.png");
}

}  // namespace
}  // namespace vy::desktop::testing
