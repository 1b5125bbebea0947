// A sticker through two real programs signed in to the fake service as two accounts:
// one loads its sticker list and sends a sticker into the demo group, the other sees
// it in the group's timeline, loaded through the file protocol; a WebM sticker keeps
// moving, round after round, in the timeline, the picker and the pack editor.
// Screenshots of both windows go under build/artifacts/.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "fake_service/fake_service.h"
#include "fake_service/stickers_state.h"
#include "support/wait.h"
#include "json/base64.h"
#include "file_chooser_portal.h"
#include "program_driver.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;

constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";

// A 128 x 128 RGBA picture: an orange disc with a dark ring on a transparent ground.
std::string disc_png() {
  const int n = 128;
  std::string raw;
  for (int y = 0; y < n; ++y) {
    raw.push_back('\0');  // no filter
    for (int x = 0; x < n; ++x) {
      const double dx = x - 63.5, dy = y - 63.5, d = dx * dx + dy * dy;
      const bool ring = d > 52 * 52 && d <= 60 * 60, inside = d <= 52 * 52;
      const char rgba[4] = {static_cast<char>(ring ? 0x40 : 0xF5), static_cast<char>(ring ? 0x30 : 0x9E),
                            static_cast<char>(ring ? 0x20 : 0x0B), static_cast<char>(ring || inside ? 0xFF : 0)};
      raw.append(rgba, 4);
    }
  }
  return png_of_rows(n, n, true, raw);
}

// A sticker's clip as the sticker makers send them: 512 x 512, 2 s of VP9 at 30 frames a
// second (a moving ball), the encoder's default settings; empty when gst-launch-1.0 (or
// its VP9 encoder) is missing.
std::string vp9_sticker_512(const fs::path& dir, const std::string& ball = "") {
  const auto out = dir / "ball.webm";
  const std::string command = "gst-launch-1.0 -q -e videotestsrc pattern=ball " + ball + " num-buffers=60 ! "
                              "video/x-raw,width=512,height=512,framerate=30/1 ! videoconvert ! vp9enc ! webmmux ! "
                              "filesink location=" + out.string() + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::stringstream s;
  s << std::ifstream(out, std::ios::binary).rdbuf();
  return s.str();
}

// The same clip as sticker makers write one with alpha: every frame carries an alpha
// picture beside it (a Matroska block addition, the track marked AlphaMode 1), here the
// frame itself, so the white ball is opaque and the black ground clear. GStreamer has
// no VP9 alpha encoder, so the blocks of `webm` are written again; empty when its
// layout is not the muxer's usual one (a segment with clusters of simple blocks).
std::string with_alpha(const std::string& webm) {
  using Bytes = std::string;
  const auto* b = reinterpret_cast<const unsigned char*>(webm.data());
  const std::size_t size = webm.size();
  // One element: its id (marker kept), the start and the end of its payload.
  struct El {
    std::uint32_t id;
    std::size_t start, end;
  };
  const auto element = [&](std::size_t at, std::size_t limit) -> std::optional<El> {
    const auto vint = [&](std::size_t& i, bool keep) -> std::optional<std::uint64_t> {
      if (i >= limit) return std::nullopt;
      int n = 1;
      while (n <= 8 && !(b[i] & (0x80 >> (n - 1)))) ++n;
      if (n > 8 || i + n > limit) return std::nullopt;
      std::uint64_t v = keep ? b[i] : (b[i] & ((0x80 >> (n - 1)) - 1));
      bool all_ones = v == static_cast<std::uint64_t>((0x80 >> (n - 1)) - 1);
      for (int k = 1; k < n; ++k) {
        v = (v << 8) | b[i + k];
        all_ones = all_ones && b[i + k] == 0xff;
      }
      i += n;
      if (!keep && all_ones) return UINT64_MAX;  // unknown size
      return v;
    };
    std::size_t i = at;
    const auto id = vint(i, true);
    const auto len = vint(i, false);
    if (!id || !len) return std::nullopt;
    const std::size_t end = *len == UINT64_MAX || *len > limit - i ? limit : i + *len;
    return El{static_cast<std::uint32_t>(*id), i, end};
  };
  const auto children = [&](std::size_t from, std::size_t to) {
    std::vector<El> out;
    for (std::size_t i = from; i < to;) {
      auto e = element(i, to);
      if (!e) break;
      out.push_back(*e);
      i = e->end;
    }
    return out;
  };
  const auto first = [&](const std::vector<El>& list, std::uint32_t id) -> std::optional<El> {
    for (const auto& e : list)
      if (e.id == id) return e;
    return std::nullopt;
  };
  const auto number = [&](const El& e) {
    std::uint64_t v = 0;
    for (std::size_t i = e.start; i < e.end; ++i) v = (v << 8) | b[i];
    return v;
  };
  // Writing: an element of an id and a payload, an unsigned one.
  const auto put = [](std::uint32_t id, const Bytes& payload) {
    Bytes out;
    for (int shift = 24; shift >= 0; shift -= 8)
      if ((id >> shift) != 0 || shift == 0) out.push_back(static_cast<char>((id >> shift) & 0xff));
    const std::uint64_t n = payload.size();
    out.push_back(static_cast<char>(0x01));  // an 8-byte size
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
    return out + payload;
  };
  const auto put_uint = [&](std::uint32_t id, std::uint64_t v) {
    Bytes p;
    for (int shift = 56; shift >= 0; shift -= 8)
      if (!p.empty() || ((v >> shift) & 0xff) != 0 || shift == 0) p.push_back(static_cast<char>((v >> shift) & 0xff));
    return put(id, p);
  };

  const auto top = children(0, size);
  const auto segment = first(top, 0x18538067);
  if (!segment) return {};
  const auto parts = children(segment->start, segment->end);
  const auto info = first(parts, 0x1549A966);
  const auto tracks = first(parts, 0x1654AE6B);
  if (!info || !tracks) return {};
  const auto entry = first(children(tracks->start, tracks->end), 0xAE);
  if (!entry) return {};
  const auto video = first(children(entry->start, entry->end), 0xE0);
  if (!video) return {};
  const auto dims = children(video->start, video->end);
  const auto width = first(dims, 0xB0), height = first(dims, 0xBA);
  const auto scale = first(children(info->start, info->end), 0x2AD7B1);
  if (!width || !height) return {};

  Bytes clusters;
  for (const auto& cluster : parts) {
    if (cluster.id != 0x1F43B675) continue;
    const auto inside = children(cluster.start, cluster.end);
    const auto time = first(inside, 0xE7);
    if (!time) return {};
    Bytes groups;
    for (const auto& block : inside) {
      if (block.id != 0xA3 || block.end - block.start < 5) continue;
      // Track number (one byte here), relative time, flags, then the frame.
      const Bytes head(webm, block.start, 4);
      const bool key = (b[block.start + 3] & 0x80) != 0;
      const Bytes frame(webm, block.start + 4, block.end - block.start - 4);
      Bytes group = put(0xA1, head.substr(0, 3) + std::string(1, '\0') + frame) +
                    put(0x75A1, put(0xA6, put_uint(0xEE, 1) + put(0xA5, frame)));
      if (!key) group += put(0xFB, std::string(1, '\xff'));
      groups += put(0xA0, group);
    }
    clusters += put(0x1F43B675, put_uint(0xE7, number(*time)) + groups);
  }
  const Bytes header = put(0x1A45DFA3, put_uint(0x4286, 1) + put_uint(0x42F7, 1) + put_uint(0x42F2, 4) +
                                           put_uint(0x42F3, 8) + put(0x4282, "webm") + put_uint(0x4287, 4) +
                                           put_uint(0x4285, 2));
  const Bytes new_info = put(0x1549A966, put_uint(0x2AD7B1, scale ? number(*scale) : 1000000) +
                                             put(0x4D80, "vy-test") + put(0x5741, "vy-test"));
  const Bytes new_tracks =
      put(0x1654AE6B, put(0xAE, put_uint(0xD7, 1) + put_uint(0x73C5, 1) + put_uint(0x83, 1) + put(0x86, "V_VP9") +
                                    put(0xE0, put_uint(0xB0, number(*width)) + put_uint(0xBA, number(*height)) +
                                                  put_uint(0x53C0, 1))));
  return header + put(0x18538067, new_info + new_tracks + clusters);
}

// How many pixels of a PNG picture inside [left, right) x [top, bottom) are the yellow
// of a sticker's ball.
std::size_t yellow_pixels(const std::vector<std::uint8_t>& png, int left, int top, int right, int bottom) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) return 0;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return 0;
  std::size_t n = 0;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  for (int y = std::max(0, top); y < std::min(h, bottom); ++y)
    for (int x = std::max(0, left); x < std::min(w, right); ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      if (p[0] > 170 && p[1] > 170 && p[2] < 110) ++n;
    }
  return n;
}

// Samples the time of the sticker's media under `css` (the video, or the canvas that
// draws the later rounds from the first one's pictures and carries the time of the
// picture it shows) every 40 ms into window.__clip, the element found anew at each
// sample, as a re-render may replace it.
std::string sample_clip(const std::string& css) {
  return "clearInterval(window.__clipTimer); window.__clip = [];"
         "window.__clipTimer = setInterval(() => { const v = document.querySelector(" +
         json::serialize(json::value(css)) +
         "); if (v) window.__clip.push([v.currentTime, !!v.seeking, v.localName]); }, 40); return true;";
}
// True once the sampled clip has gone back to its start twice and, after the first
// time, shown times inside its length while not seeking: it moves, round after round.
constexpr const char* kClipMoves =
    "const s = window.__clip ?? []; let back = 0, inside = 0;"
    "for (let i = 1; i < s.length; i++) {"
    "  if (s[i][0] < s[i - 1][0] - 0.5) back++;"
    "  else if (back > 0 && !s[i][1] && s[i][0] > 0.2 && s[i][0] < 1.8 && s[i][0] > s[i - 1][0]) inside++;"
    "}"
    "return back >= 2 && inside >= 5;";
// What the samples were, for a failure's message.
constexpr const char* kClipSeen =
    "const s = window.__clip ?? []; return s.length + ' samples, last: ' + JSON.stringify(s.slice(-12));";

struct Instance {
  vy::testing::TempDir home;
  SessionBus bus;
  std::unique_ptr<DrivenProgram> program;

  bool start(const fake::FakeService& service) {
    if (!start_keyring(bus, home)) return false;
    fs::create_directories(home / "config" / "dod.oz.aridura");
    std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
        << json::serialize(json::object{{"server_url", service.api_url()}});
    auto env = program_env(bus, home);
    std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
    env.push_back("SSL_CERT_FILE=" + service.ca_bundle().string());
    env.push_back("GTK_USE_PORTAL=1");  // files are picked through the test's portal
    program = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM, env);
    return !program->session().empty();
  }
  json::object call(const std::string& name, json::object args) {
    return program->invoke(name, std::move(args)).as_object();
  }
};

class StickerPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_run_program()) GTEST_SKIP() << "no X display or no WebKitWebDriver";
    if (std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnome-keyring";
    ASSERT_GE(demo.size(), 2u);
    fake_ids();
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(people[i].start(service)) << "program " << i << " did not start";
      auto state = people[i].call("auth_sign_in", {{"login", demo[i].email}, {"password", demo[i].password}});
      ASSERT_TRUE(state.at("ok").as_bool()) << json::serialize(state);
      ASSERT_TRUE(people[i].program->wait_for(kMainShell)) << "the main shell did not show";
      ASSERT_TRUE(set_up_encryption(*people[i].program)) << "encryption was not set up";
    }
  }
  // The demo group, and a pack of the first account with one sticker.
  void fake_ids() {
    service.service().with_world([&](fake::World& w) {
      std::string owner;
      for (const auto& [id, a] : w.accounts)
        if (a.username == demo[0].username) owner = id;
      for (const auto& [id, c] : w.conversations)
        if (c.title == "Demo group") group = id;
      fake::StickerPackRecord pack;
      pack.owner_id = owner;
      pack.title = "Shapes";
      fake::StickerRecord disc;
      disc.emoji = "🟠";
      disc.bytes = disc_png();
      disc.width = disc.height = 128;
      auto pack_id = fake::seed_sticker_pack(w, pack, {disc});
      sticker = w.stickers.packs.at(pack_id).sticker_ids.at(0);
      return 0;
    });
  }

  // Puts the pointer over the element, as a user's mouse (the hover that plays a sticker).
  static void hover(DrivenProgram& p, const std::string& css) {
    const json::object origin{{"element-6066-11e4-a52e-4f735466cecf", p.element(css)}};
    p.command("POST", "/actions", json::object{{"actions", json::array{json::object{
        {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
        {"actions", json::array{json::object{{"type", "pointerMove"}, {"origin", origin}, {"x", 0}, {"y", 0}}}}}}}});
  }

  fake::FakeService service;
  std::vector<fake::DemoAccount> demo = fake::seed_demo(service.service());
  std::string group;
  std::string sticker;
  Instance people[2];
};

// The sticker studio in the real window: the settings page with the seeded pack and
// its editor, an animation picked through the file chooser (the test's portal answers
// it) and added from the making dialog, then a new pack made through the new-pack
// dialog, which opens in the editor.
TEST_F(StickerPrograms, TheStudioShowsAndMakesPacks) {
  auto& me = *people[0].program;
  me.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: ',', code: 'Comma', ctrlKey: true, bubbles: true}));");
  ASSERT_TRUE(me.wait_for("return !!document.querySelector('.st-screen');")) << "no settings";
  ASSERT_TRUE(me.wait_for(
      "const b = [...document.querySelectorAll('.st-nav button')].find((x) => x.textContent.trim() === 'Stickers');"
      "if (b) b.click(); return !!b;"));
  ASSERT_TRUE(me.wait_for(
      "return [...document.querySelectorAll('.stk-row-title')].some((x) => x.textContent === 'Shapes');"))
      << "the studio did not list the pack";
  save_screenshot(me, "stickers-studio-window.png");
  ASSERT_TRUE(me.wait_for(
      "const b = [...document.querySelectorAll('.stk-row button')].find((x) => x.textContent === 'Edit');"
      "if (b) b.click(); return !!b;"));
  ASSERT_TRUE(me.wait_for("return !!document.querySelector('.stk-editor .stk-add-tile');")) << "no editor";
  ASSERT_TRUE(me.wait_for("return document.querySelectorAll('.stk-editor [data-ready]').length >= 1;"))
      << "the sticker did not show in the editor";
  save_screenshot(me, "stickers-editor-window.png");

  const fs::path wave = people[0].home / "wave.tgs";
  std::ofstream(wave, std::ios::binary) << std::string(4000, 'x');
  FileChooserPortal portal(people[0].bus.address(), {wave.string()});
  ASSERT_TRUE(portal.ready()) << "no file chooser portal";
  me.run("document.querySelector('.stk-add-tile').click();");
  ASSERT_TRUE(me.wait_for("return !!document.querySelector('.stk-making .stk-anim');")) << "no making dialog";
  EXPECT_EQ(portal.asked(), 1);
  save_screenshot(me, "stickers-making-window.png");
  me.run("[...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent === 'Add to pack').click();");
  ASSERT_TRUE(me.wait_for("return !document.querySelector('.stk-making');")) << "the making dialog stayed";
  auto in_pack = service.service().with_world([&](fake::World& w) {
    for (const auto& [id, p] : w.stickers.packs)
      if (p.title == "Shapes") return p.sticker_ids.size();
    return std::size_t{0};
  });
  EXPECT_EQ(in_pack, 2u);
  EXPECT_TRUE(me.wait_for("return document.querySelectorAll('.stk-editor .stk-cell').length === 3;"))
      << "the new sticker did not show";
  me.run("document.querySelector('[role=dialog] button[aria-label=Close]').click();");
  ASSERT_TRUE(me.wait_for("return !document.querySelector('.stk-editor');")) << "the editor stayed";

  me.run("[...document.querySelectorAll('.stk-head button')].find((x) => x.textContent.includes('New pack')).click();");
  ASSERT_TRUE(me.wait_for("return !!document.querySelector('[role=dialog] input');")) << "no new-pack dialog";
  me.type(me.element("[role=dialog] input"), " Dogs ");
  me.run("[...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent === 'Create').click();");
  ASSERT_TRUE(me.wait_for("const i = document.querySelector('.stk-editor input'); return !!i && i.value === 'Dogs';"))
      << "the new pack did not open in the editor";
  save_screenshot(me, "stickers-new-pack-window.png");
  auto made = service.service().with_world([&](fake::World& w) {
    for (const auto& [id, p] : w.stickers.packs)
      if (p.title == "Dogs") return p.source + " " + p.visibility;
    return std::string();
  });
  EXPECT_EQ(made, "upload private");
}

// A picked file stays staged through a failed add and is taken by the add that makes
// it a sticker; what the pick skips never reaches the staging.
TEST_F(StickerPrograms, AStagedFileIsTakenOnlyOnceItIsASticker) {
  auto& me = people[0];
  const fs::path wave = me.home / "wave.tgs";
  const fs::path empty = me.home / "empty.png";
  const fs::path text = me.home / "notes.txt";
  std::ofstream(wave, std::ios::binary) << std::string(4000, 'x');
  std::ofstream(empty, std::ios::binary);
  std::ofstream(text) << "hello";
  FileChooserPortal portal(me.bus.address(), {wave.string(), empty.string(), text.string()});
  ASSERT_TRUE(portal.ready());
  auto picked = me.call("sticker_pick", {});
  ASSERT_TRUE(picked.at("ok").as_bool()) << json::serialize(picked);
  const auto& items = picked.at("value").as_array();
  ASSERT_EQ(items.size(), 1u) << json::serialize(picked);
  EXPECT_EQ(items[0].at("name"), json::value("wave.tgs"));
  EXPECT_EQ(items[0].at("content_type"), json::value("application/x-tgsticker"));
  const std::string token(items[0].at("token").as_string());

  std::string pack;
  service.service().with_world([&](fake::World& w) {
    for (const auto& [id, p] : w.stickers.packs)
      if (p.title == "Shapes") pack = id;
    return 0;
  });
  fake::HttpFault busy;
  busy.method = "POST";
  busy.path = "v1/sticker-packs/*/stickers";
  busy.status = 400;
  busy.code = "request.invalid";
  service.service().faults().add(busy);
  json::object add{{"packId", pack}, {"token", token}, {"emoji", " 🌊 "}};
  auto failed = me.call("sticker_add", add);
  ASSERT_FALSE(failed.at("ok").as_bool());
  auto again = me.call("sticker_add", add);
  ASSERT_TRUE(again.at("ok").as_bool()) << json::serialize(again);
  EXPECT_EQ(again.at("value").at("emoji"), json::value("🌊"));
  EXPECT_EQ(again.at("value").at("content_type"), json::value("application/x-tgsticker"));
  auto third = me.call("sticker_add", add);
  ASSERT_FALSE(third.at("ok").as_bool());
  EXPECT_EQ(third.at("value").at("code"), json::value("file.not_staged"));
}

TEST_F(StickerPrograms, ASentStickerShowsInTheOtherAccountsTimeline) {
  ASSERT_FALSE(group.empty());
  auto& sender = people[0];
  auto& receiver = people[1];
  const std::string row = "button.row[data-drop-chat='" + group + "']";
  ASSERT_TRUE(receiver.program->wait_for("return !!document.querySelector(\"" + row + "\");")) << "no group row";
  receiver.program->click(receiver.program->element(row));
  ASSERT_TRUE(receiver.program->wait_for("return !!document.querySelector('section.chat');"));

  auto refreshed = sender.call("stickers_refresh", {});
  ASSERT_TRUE(refreshed.at("ok").as_bool()) << json::serialize(refreshed);
  auto sent = sender.call("chat_send_sticker", {{"conversationId", group},
                                                {"clientMsgId", "7f1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f"},
                                                {"stickerId", sticker},
                                                {"options", nullptr}});
  ASSERT_TRUE(sent.at("ok").as_bool()) << json::serialize(sent);
  EXPECT_TRUE(sent.at("value").is_null());

  // The picture came through the file protocol and is shown, named by its emoji.
  ASSERT_TRUE(receiver.program->wait_for(
      "const s = document.querySelector('.msgs .stk[data-ready]');"
      "return !!s && s.getAttribute('aria-label') === 'Sticker 🟠' && s.querySelector('img').naturalWidth === 128;"))
      << "the sticker did not show";
  save_screenshot(*receiver.program, "stickers-received.png");
  save_screenshot(*sender.program, "stickers-sender.png");

  // What the sender's program refuses.
  auto scheduled = sender.call("chat_send_sticker", {{"conversationId", group},
                                                     {"clientMsgId", "8f1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f"},
                                                     {"stickerId", sticker},
                                                     {"options", {{"send_at", "2030-01-01T00:00:00Z"}}}});
  ASSERT_FALSE(scheduled.at("ok").as_bool());
  EXPECT_EQ(scheduled.at("value").at("code"), json::value("sticker.not_schedulable"));
  EXPECT_TRUE(scheduled.at("value").at("request_id").is_null());
  auto missing = sender.call("chat_send_sticker", {{"conversationId", group},
                                                   {"clientMsgId", "9f1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f"},
                                                   {"stickerId", "00000000-0000-4000-8000-00000000dead"}});
  ASSERT_FALSE(missing.at("ok").as_bool());
  EXPECT_EQ(missing.at("value").at("code"), json::value("sticker.not_found"));
}

// A WebM sticker (no alpha: the video element plays it from the media address) moves
// for good: its time runs inside the clip and goes back to the start round after round,
// never caught seeking at the start, in the other account's timeline, and under the
// pointer in the sender's picker and pack editor.
TEST_F(StickerPrograms, AWebmStickerKeepsMovingInTheTimelinePickerAndEditor) {
  ASSERT_FALSE(group.empty());
  vy::testing::TempDir clips;
  const std::string webm = vp9_sticker_512(clips.path());
  ASSERT_FALSE(webm.empty()) << "gst-launch-1.0 made no WebM (vp9enc)";
  std::string ball;
  service.service().with_world([&](fake::World& w) {
    fake::StickerPackRecord pack;
    for (const auto& [id, a] : w.accounts)
      if (a.username == demo[0].username) pack.owner_id = id;
    pack.title = "Balls";
    fake::StickerRecord r;
    r.emoji = "⚽";
    r.format = "webm";
    r.content_type = "video/webm";
    r.width = r.height = 512;
    r.bytes = webm;
    auto id = fake::seed_sticker_pack(w, pack, {r});
    ball = w.stickers.packs.at(id).sticker_ids.at(0);
    return 0;
  });
  auto& sender = people[0];
  auto& receiver = people[1];
  const std::string row = "button.row[data-drop-chat='" + group + "']";
  for (auto* who : {&sender, &receiver}) {
    ASSERT_TRUE(who->program->wait_for("return !!document.querySelector(\"" + row + "\");")) << "no group row";
    who->program->click(who->program->element(row));
    ASSERT_TRUE(who->program->wait_for("return !!document.querySelector('section.chat textarea.cin');"));
  }
  auto refreshed = sender.call("stickers_refresh", {});
  ASSERT_TRUE(refreshed.at("ok").as_bool()) << json::serialize(refreshed);
  auto sent = sender.call("chat_send_sticker", {{"conversationId", group},
                                                {"clientMsgId", "6f1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e5f"},
                                                {"stickerId", ball},
                                                {"options", nullptr}});
  ASSERT_TRUE(sent.at("ok").as_bool()) << json::serialize(sent);

  auto& other = *receiver.program;
  const std::string in_timeline = ".msgs .stk[aria-label='Sticker ⚽']";
  ASSERT_TRUE(other.wait_for("const v = document.querySelector(\"" + in_timeline +
                             " video\"); return !!v && v.src.startsWith('http://127.0.0.1:') && v.muted;"))
      << "the sticker did not show as a video from the media address";
  other.run(sample_clip(in_timeline + " .stk-media"));
  EXPECT_TRUE(other.wait_for(kClipMoves)) << "in the timeline: " << other.run(kClipSeen);
  // Its later rounds come from the first one's pictures: the video has let its player go.
  EXPECT_TRUE(other.wait_for("const c = document.querySelector(\"" + in_timeline + " canvas.stk-media\");"
                             "return !!c && c.width === Math.round(160 * devicePixelRatio) && !document.querySelector(\"" + in_timeline + " video\");"))
      << other.run("return document.querySelector(\"" + in_timeline + "\").outerHTML;");
  save_screenshot(other, "stickers-webm-timeline.png");

  // The picker plays a sticker under the pointer.
  auto& me = *sender.program;
  me.click(me.element("section.chat:not([data-ghost]) button[aria-label=Emoji]"));
  ASSERT_TRUE(me.wait_for("const t = [...document.querySelectorAll('.stkp-popover [role=tab]')].find((x) => x.textContent === 'Stickers');"
                          "if (t) t.click(); return !!t;"))
      << "no sticker tab";
  const std::string cell = ".stkp-cell[title*='⚽']";
  ASSERT_TRUE(me.wait_for("return !!document.querySelector(\"" + cell + " .stk[data-ready] video\");"))
      << "the picker did not show the sticker";
  hover(me, cell);
  me.run(sample_clip(cell + " .stk-media"));
  EXPECT_TRUE(me.wait_for(kClipMoves)) << "in the picker: " << me.run(kClipSeen);
  save_screenshot(me, "stickers-webm-picker.png");
  me.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
  ASSERT_TRUE(me.wait_for("return !document.querySelector('.stkp-popover');")) << "the picker stayed open";

  // So does the pack editor.
  me.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: ',', code: 'Comma', ctrlKey: true, bubbles: true}));");
  ASSERT_TRUE(me.wait_for(
      "const b = [...document.querySelectorAll('.st-nav button')].find((x) => x.textContent.trim() === 'Stickers');"
      "if (b) b.click(); return !!b;"))
      << "no settings";
  ASSERT_TRUE(me.wait_for(
      "const r = [...document.querySelectorAll('.stk-row')].find((x) => x.querySelector('.stk-row-title')?.textContent === 'Balls');"
      "const b = r && [...r.querySelectorAll('button')].find((x) => x.textContent === 'Edit'); if (b) b.click(); return !!b;"))
      << "the studio did not list the pack";
  const std::string in_editor = ".stk-editor .stk[aria-label='Sticker ⚽']";
  ASSERT_TRUE(me.wait_for("return !!document.querySelector(\"" + in_editor + "[data-ready] video\");"))
      << "the editor did not show the sticker";
  hover(me, in_editor);
  me.run(sample_clip(in_editor + " .stk-media"));
  EXPECT_TRUE(me.wait_for(kClipMoves)) << "in the pack editor: " << me.run(kClipSeen);
  save_screenshot(me, "stickers-webm-editor.png");
}

// A WebM sticker with alpha, as sticker makers send them, shows in the other account's
// timeline: its ball is drawn (opaque pixels in every sampled picture), whichever VP9
// decoder the web view's GStreamer picks for a clip with alpha.
TEST_F(StickerPrograms, AWebmStickerWithAlphaIsDrawn) {
  ASSERT_FALSE(group.empty());
  vy::testing::TempDir clips;
  const std::string webm = with_alpha(vp9_sticker_512(clips.path(), "foreground-color=0xffffff00"));
  ASSERT_FALSE(webm.empty()) << "gst-launch-1.0 made no WebM (vp9enc)";
  std::string ball;
  service.service().with_world([&](fake::World& w) {
    fake::StickerPackRecord pack;
    for (const auto& [id, a] : w.accounts)
      if (a.username == demo[0].username) pack.owner_id = id;
    pack.title = "Clear balls";
    fake::StickerRecord r;
    r.emoji = "🏐";
    r.format = "webm";
    r.content_type = "video/webm";
    r.width = r.height = 512;
    r.bytes = webm;
    auto id = fake::seed_sticker_pack(w, pack, {r});
    ball = w.stickers.packs.at(id).sticker_ids.at(0);
    return 0;
  });
  auto& sender = people[0];
  auto& other = *people[1].program;
  const std::string row = "button.row[data-drop-chat='" + group + "']";
  ASSERT_TRUE(other.wait_for("return !!document.querySelector(\"" + row + "\");")) << "no group row";
  other.click(other.element(row));
  ASSERT_TRUE(other.wait_for("return !!document.querySelector('section.chat textarea.cin');"));
  ASSERT_TRUE(sender.call("stickers_refresh", {}).at("ok").as_bool());
  auto sent = sender.call("chat_send_sticker", {{"conversationId", group},
                                                {"clientMsgId", "6f1e0c2a-3b4d-4c5e-8f60-7a1b2c3d4e60"},
                                                {"stickerId", ball},
                                                {"options", nullptr}});
  ASSERT_TRUE(sent.at("ok").as_bool()) << json::serialize(sent);
  const std::string sticker = ".msgs .stk[aria-label='Sticker 🏐']";
  ASSERT_TRUE(other.wait_for("return !!document.querySelector(\"" + sticker + "[data-ready]\");")) << "the sticker did not show";
  // The sticker as the window draws it: its yellow ball is on screen in some picture (a
  // clip drawn wholly clear never shows it). Its pixels are read from the window's
  // picture, as the page may not read a video of another origin.
  std::size_t yellow = 0;
  const bool drawn = vy::testing::wait_until(
      [&] {
        const auto r = other.run("const r = document.querySelector(\"" + sticker + "\").getBoundingClientRect(), d = devicePixelRatio;"
                                 "return [r.left * d, r.top * d, r.right * d, r.bottom * d].map(Math.round);");
        if (!r.is_array() || r.as_array().size() != 4) return false;
        const auto at = [&](std::size_t i) { return r.as_array()[i].to_number<int>(); };
        const auto png = murmelo::json::base64_decode(other.screenshot());
        yellow = yellow_pixels(png.value_or(std::vector<std::uint8_t>{}), at(0), at(1), at(2), at(3));
        return yellow > 20;
      },
      vy::testing::kPatience, std::chrono::milliseconds(200));
  EXPECT_TRUE(drawn) << "the sticker's ball never showed: " << yellow << " yellow pixels";
  save_screenshot(other, "stickers-webm-alpha-timeline.png");
}

}  // namespace
}  // namespace vy::desktop::testing
