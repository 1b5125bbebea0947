// Media that plays in the real window, from the program's loopback media address: an
// H.264/AAC MP4 and a VP9/Opus WebM made here with GStreamer's encoders play, pause, seek
// to their middle and go full screen in the media viewer, a file that does not decode
// shows the viewer's fallback text, a VP9 WebM sticker moves (looped, muted) while one
// that does not decode keeps its emoji, a peer's voice note longer than it declares is
// refused, one's own video shows its frame and length once sent and no empty badge once
// the page forgot them, the player's buffer of a played clip is kept off the disk, and the address
// answers nothing once signed out.
// Screenshots go under build/artifacts/.

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fake_service/fake_service.h"
#include "fake_service/records.h"
#include "fake_service/stickers_state.h"
#include "file_chooser_portal.h"
#include "program_driver.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;

// A text as a script literal.
std::string js_text(const std::string& s) { return json::serialize(json::value(s)); }

std::string read_all(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// The processes below this one (the driver, the program, its web processes).
std::vector<pid_t> descendants() {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_all(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<pid_t> out, todo{getpid()};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    for (pid_t c : children[p]) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

// The media player's buffer files held open below this process that lie on a file
// system other than memory, as "pid: path".
std::vector<std::string> media_buffers_on_disk() {
  std::vector<std::string> out;
  for (pid_t pid : descendants()) {
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    // A process that ends meanwhile fails the next step: asked with `ec`, never thrown.
    fs::directory_iterator fd(fds, ec), end;
    for (; !ec && fd != end; fd.increment(ec)) {
      std::error_code link_ec;
      const auto target = fs::read_symlink(fd->path(), link_ec);
      if (link_ec || target.string().find("WebKit-Media") == std::string::npos) continue;
      struct statfs where {};
      if (statfs(fd->path().c_str(), &where) == 0 && where.f_type == TMPFS_MAGIC) continue;
      out.push_back(std::to_string(pid) + ": " + target.string());
    }
  }
  return out;
}

// A clip made by gst-launch-1.0 from its test sources; empty when it could not be made.
std::string make_clip(const fs::path& out, const std::string& pipeline) {
  const std::string command = "gst-launch-1.0 -q -e " + pipeline + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return read_all(out);
}

// `seconds` of a small test picture (320 by 240, 25 frames a second) and a tone, as an
// H.264 and AAC MP4 named `name` in `dir`.
std::string h264_aac_mp4(const fs::path& dir, const std::string& name, int seconds, int bitrate) {
  const auto out = dir / name;
  // AAC frames of 1024 samples at 44.1 kHz, enough to cover the picture
  const int audio_frames = (seconds * 44100 + 1023) / 1024;
  return make_clip(out,
                   "videotestsrc num-buffers=" + std::to_string(seconds * 25) +
                       " ! video/x-raw,width=320,height=240,framerate=25/1 ! videoconvert ! "
                       "x264enc speed-preset=ultrafast bitrate=" + std::to_string(bitrate) +
                       " key-int-max=25 ! mp4mux name=m faststart=true ! filesink location=" + out.string() +
                       " audiotestsrc num-buffers=" + std::to_string(audio_frames) +
                       " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! avenc_aac ! aacparse ! m.");
}

// Four seconds.
std::string h264_aac_mp4(const fs::path& dir) { return h264_aac_mp4(dir, "clip.mp4", 4, 300); }

std::string vp9_opus_webm(const fs::path& dir) {
  const auto out = dir / "clip.webm";
  return make_clip(out,
                   "videotestsrc num-buffers=100 ! video/x-raw,width=320,height=240,framerate=25/1 ! videoconvert ! "
                   "vp9enc deadline=1 cpu-used=8 keyframe-max-dist=25 ! webmmux name=m ! filesink location=" +
                       out.string() + " audiotestsrc num-buffers=200 ! audioconvert ! audioresample ! opusenc ! m.");
}

// Twenty seconds: long enough for a kept position.
std::string long_mp4(const fs::path& dir) { return h264_aac_mp4(dir, "long.mp4", 20, 200); }

// A voice note as a recorder writes it: `seconds` of a tone in Ogg Opus.
std::string ogg_tone(const fs::path& dir, int seconds, const std::string& name) {
  const auto out = dir / name;
  return make_clip(out, "audiotestsrc num-buffers=" + std::to_string(seconds * 50) +
                            " samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=1 ! audioconvert ! opusenc ! "
                            "oggmux ! filesink location=" + out.string());
}

// A small looping sticker: a moving ball, no sound.
std::string vp9_sticker(const fs::path& dir) {
  const auto out = dir / "sticker.webm";
  return make_clip(out,
                   "videotestsrc pattern=ball num-buffers=60 ! video/x-raw,width=128,height=128,framerate=30/1 ! "
                   "videoconvert ! vp9enc deadline=1 cpu-used=8 ! webmmux ! filesink location=" + out.string());
}

// One Ogg page holding one packet (the checksum is left 0: the length is read, not checked).
std::string ogg_page(std::uint32_t serial, std::uint64_t granule, const std::string& packet) {
  std::string page = "OggS";
  page += '\0';
  page += '\0';
  for (int i = 0; i < 8; ++i) page += static_cast<char>((granule >> (8 * i)) & 0xff);
  for (int i = 0; i < 4; ++i) page += static_cast<char>((serial >> (8 * i)) & 0xff);
  page += std::string(8, '\0');  // sequence, checksum
  std::string lacing;
  std::size_t n = packet.size();
  while (n >= 255) {
    lacing += static_cast<char>(255);
    n -= 255;
  }
  lacing += static_cast<char>(n);
  page += static_cast<char>(lacing.size());
  return page + lacing + packet;
}

// An Ogg Opus stream whose last page says it lasts `seconds`.
std::string ogg_opus_of_length(std::uint64_t seconds) {
  std::string head = "OpusHead";
  head += '\1';
  head += '\1';
  head += std::string("\x38\x01", 2);  // pre-skip 312
  head += std::string(7, '\0');
  head[12] = static_cast<char>(0x80);  // 48 kHz input rate, as written
  head[13] = static_cast<char>(0xbb);
  return ogg_page(7, 0, head) + ogg_page(7, 0, "OpusTags" + std::string(8, '\0')) +
         ogg_page(7, 312 + 48000 * seconds, std::string(40, '\x08'));
}

struct Answer {
  long status = 0;  // 0: no connection
};

Answer http_get(const std::string& url) {
  CURL* curl = curl_easy_init();
  Answer a;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(curl);
  return a;
}

class MediaPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
    service.service().with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.conversations)
        if (c.title == "Demo group") group = id;
      for (const auto& [id, a] : w.accounts) {
        if (a.username == demo[0].username) me = id;
        if (a.username == demo[1].username) other = id;
      }
      return 0;
    });
    ASSERT_FALSE(group.empty());
  }

  // A file message from the other account whose attachment can be downloaded.
  void post_file(const std::string& id, const std::string& name, const std::string& type, const std::string& bytes,
                 std::optional<std::int32_t> voice_ms = std::nullopt, int width = 320, int height = 240) {
    fake::Attachment a;
    a.id = id;
    if (voice_ms) {
      a.kind = "voice";
      a.duration_ms = voice_ms;
    }
    a.filename = name;
    a.content_type = type;
    a.size_bytes = static_cast<std::int64_t>(bytes.size());
    a.width = width;
    a.height = height;
    a.created_at = "2024-05-01T10:00:00Z";
    service->with_world([&](fake::World& w) {
      fake::seed_download(w, a, group, bytes);
      return 0;
    });
    service->post_message(group, other, voice_ms ? "voice" : "file", std::nullopt,
                          json::object{{"attachment", fake::attachment_json(a)}});
  }

  void open_group(const std::vector<std::string>& extra_env = {}) {
    ASSERT_TRUE(person.start(VY_DESKTOP_PROGRAM, service.api_url(), service.ca_bundle().string(), extra_env));
    auto& p = person.p();
    ASSERT_TRUE(sign_in_on_screen(p, demo[0].email, demo[0].password));
    ASSERT_TRUE(set_up_encryption(p));
    const std::string row = "button.row[data-drop-chat='" + group + "']";
    ASSERT_TRUE(p.wait_for("return !!document.querySelector(\"" + row + "\");"));
    p.click(p.element(row));
    ASSERT_TRUE(p.wait_for("return !!document.querySelector('section.chat textarea.cin');"));
  }

  fake::FakeService service;
  std::vector<fake::DemoAccount> demo = fake::seed_demo(service.service());
  std::string group, me, other;
  ServiceProgram person;
  vy::testing::TempDir clips;
};

constexpr const char* kVideo = "const v = document.querySelector('.mv .vplayer video');";

TEST_F(MediaPrograms, VideosPlayPauseAndSeekInTheViewer) {
  const std::string mp4 = h264_aac_mp4(clips.path());
  const std::string webm = vp9_opus_webm(clips.path());
  ASSERT_FALSE(mp4.empty()) << "gst-launch-1.0 made no MP4 (x264enc, avenc_aac)";
  ASSERT_FALSE(webm.empty()) << "gst-launch-1.0 made no WebM (vp9enc, opusenc)";
  const std::string broken(50000, 'x');
  struct Clip {
    std::string id, name, type;
    const std::string* bytes;
  } clips_[] = {
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e01", "clip.mp4", "video/mp4", &mp4},
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e02", "clip.webm", "video/webm", &webm},
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e03", "broken.mp4", "video/mp4", &broken},
  };
  for (const auto& c : clips_) post_file(c.id, c.name, c.type, *c.bytes);
  ASSERT_NO_FATAL_FAILURE(open_group());
  auto& p = person.p();

  for (const auto& c : clips_) {
    SCOPED_TRACE(c.name);
    const std::string bubble = "button.vid[data-attachment-id='" + c.id + "']";
    ASSERT_TRUE(p.wait_for("return !!document.querySelector(\"" + bubble + "\");")) << "no video bubble";
    p.click(p.element(bubble));
    if (c.bytes == &broken) {
      EXPECT_TRUE(p.wait_for("const a = document.querySelector('.mv .mv-alert');"
                             "return !!a && a.textContent === " +
                             js_text("This video can’t be played here. Save it to watch it in another app.") + ";"))
          << p.run("return document.querySelector('.mv')?.outerHTML ?? 'no viewer';");
      save_screenshot(p, "media-video-fallback-window.png");
      p.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
      ASSERT_TRUE(p.wait_for("return !document.querySelector('.mv');"));
      continue;
    }
    // Downloaded, then played from the media address (autoplay).
    ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return !!v && v.currentTime > 0.3 && !v.paused;"))
        << p.run(std::string(kVideo) + "return v ? {src: v.src, error: v.error && v.error.code, state: v.readyState} : "
                                       "document.querySelector('.mv')?.outerHTML ?? 'no viewer';");
    EXPECT_TRUE(p.run(std::string(kVideo) + "return v.src;").as_string().starts_with("http://127.0.0.1:"));
    // The player buffers the decrypted clip in a file: in memory, never on the disk.
    const auto on_disk = media_buffers_on_disk();
    EXPECT_TRUE(on_disk.empty()) << "played media on disk: " << on_disk.front();
    EXPECT_TRUE(p.run(std::string(kVideo) + "return Math.abs(v.duration - 4) < 0.3;").as_bool());
    // Pause from the player's own button.
    p.click(p.element(".mv .vp-controls button[aria-label=Pause]"));
    ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return v.paused;"));
    // The "5" key seeks to the middle; a frame of there is shown and the clock says so.
    p.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: '5'})); return true;");
    ASSERT_TRUE(p.wait_for(std::string(kVideo) +
                           "return !v.seeking && v.readyState >= 2 && Math.abs(v.currentTime - v.duration / 2) < 0.3;"))
        << p.run(std::string(kVideo) + "return {at: v.currentTime, state: v.readyState, seeking: v.seeking};");
    EXPECT_TRUE(p.wait_for("return document.querySelector('.mv .vp-clock')?.textContent === '0:02 / 0:04';"))
        << p.run("return document.querySelector('.mv .vp-clock')?.textContent;");
    // Play on from there.
    p.click(p.element(".mv .vp-controls button[aria-label=Play]"));
    ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return !v.paused && v.currentTime > v.duration / 2 + 0.3;"));
    save_screenshot(p, "media-video-" + c.name.substr(c.name.find('.') + 1) + "-window.png");
    // Full screen is the web view's own, and comes back out.
    p.click(p.element(".mv .vp-controls button[aria-label='Full screen']"));
    EXPECT_TRUE(p.wait_for("return !!document.fullscreenElement && !!document.querySelector('.mv[data-video-full]');"))
        << "no full screen";
    p.click(p.element(".mv .vp-controls button[aria-label='Exit full screen']"));
    EXPECT_TRUE(p.wait_for("return !document.fullscreenElement && !document.querySelector('.mv[data-video-full]');"));
    p.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
    ASSERT_TRUE(p.wait_for("return !document.querySelector('.mv');"));
  }

  // The address is the signed-in account's: once signed out it answers nothing.
  const auto address = p.invoke("media_address", json::object{});
  ASSERT_TRUE(address.as_object().at("ok").as_bool()) << address;
  const std::string base(address.as_object().at("value").as_string());
  EXPECT_EQ(http_get(base + "/v/" + clips_[0].id).status, 200);
  EXPECT_EQ(http_get(base + "/v/0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6eff").status, 404);
  auto out = p.invoke("auth_sign_out", json::object{});
  ASSERT_TRUE(out.as_object().at("ok").as_bool()) << out;
  EXPECT_TRUE(vy::testing::wait_until([&] { return http_get(base + "/v/" + clips_[0].id).status == 0; }))
      << "the media address still answers after sign-out";
  const auto after = p.invoke("media_address", json::object{});
  EXPECT_TRUE(after.as_object().at("value").is_null()) << after;
}

// The pointer moved to a point of the viewport, as a user's mouse moves it.
void move_pointer(DrivenProgram& p, int x, int y) {
  p.command("POST", "/actions", json::object{{"actions", json::array{json::object{
      {"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}},
      {"actions", json::array{json::object{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", y}, {"duration", 50}}}}}}}});
}

// The player as a user meets it: a small video fits the window, its controls hide while it
// plays and come back with the pointer, the seek bar tells the time under the pointer, and
// the next video plays at the chosen speed while the first keeps its place.
TEST_F(MediaPrograms, ThePlayersControlsHideAndEachVideoKeepsItsSpeedAndPlace) {
  const std::string first = long_mp4(clips.path());
  const std::string second = h264_aac_mp4(clips.path());
  ASSERT_FALSE(first.empty() || second.empty()) << "gst-launch-1.0 made no MP4 (x264enc, avenc_aac)";
  const std::string a = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e31", b = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e32";
  post_file(a, "long.mp4", "video/mp4", first);
  post_file(b, "clip.mp4", "video/mp4", second);
  ASSERT_NO_FATAL_FAILURE(open_group());
  auto& p = person.p();
  const std::string bubble = "button.vid[data-attachment-id='" + a + "']";
  ASSERT_TRUE(p.wait_for("return !!document.querySelector(\"" + bubble + "\");")) << "no video bubble";
  p.click(p.element(bubble));
  const auto playing = [&](const std::string& id) {
    return std::string(kVideo) + "return !!v && v.src.includes('/v/" + id + "') && !v.paused && v.currentTime > 0.3;";
  };
  ASSERT_TRUE(p.wait_for(playing(a))) << p.run("return document.querySelector('.mv')?.outerHTML ?? 'no viewer';");
  // The 320 by 240 video and its controls lie within the window.
  EXPECT_TRUE(p.run("const r = document.querySelector('.mv .vplayer').getBoundingClientRect();"
                    "return r.bottom <= innerHeight && r.right <= innerWidth && r.top >= 0;").as_bool())
      << p.run("const r = document.querySelector('.mv .vplayer').getBoundingClientRect(); return [r.width, r.height, innerWidth, innerHeight];");
  // Left alone while it plays, the controls go.
  const std::string controls = "const c = document.querySelector('.mv .vp-controls');";
  EXPECT_TRUE(p.wait_for(controls + std::string(kVideo) + "return !v.paused && getComputedStyle(c).display === 'none';"))
      << "the controls never hide: " << p.run(controls + "return getComputedStyle(c).display;");
  save_screenshot(p, "media-video-controls-hidden-window.png");
  // The pointer over the seek bar brings them back with the time under it.
  const auto bar = p.run("const r = document.querySelector('.mv .vplayer').getBoundingClientRect();"
                         "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  move_pointer(p, bar.as_array().at(0).to_number<int>(), bar.as_array().at(1).to_number<int>());
  ASSERT_TRUE(p.wait_for(controls + "return getComputedStyle(c).display !== 'none';")) << "the pointer did not bring the controls";
  const auto seek = p.run("const r = document.querySelector('.mv .vp-bar').getBoundingClientRect();"
                          "return [Math.round(r.left + r.width / 4), Math.round(r.top + r.height / 2)];");
  move_pointer(p, seek.as_array().at(0).to_number<int>(), seek.as_array().at(1).to_number<int>());
  EXPECT_TRUE(p.wait_for("const h = document.querySelector('.mv .vp-hover'), b = document.querySelector('.mv .vp-bar');"
                         "return !!h && /^0:0[4-6]$/.test(h.textContent) && getComputedStyle(b).opacity === '1' && b.getBoundingClientRect().height >= 4;"))
      << "no time under the pointer: " << p.run("return document.querySelector('.mv .vp-seekrow')?.outerHTML ?? 'none';");
  save_screenshot(p, "media-video-seek-hover-window.png");
  // While the pointer stays there, the controls stay though the video plays on past the delay.
  p.run(std::string(kVideo) + "window.__from = v.currentTime; return true;");
  ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return v.currentTime > window.__from + 3;"));
  EXPECT_TRUE(p.run(controls + "return getComputedStyle(c).display !== 'none';").as_bool()) << "the controls hid under the pointer";
  // 1.5×, then to 8 s (the key 4), then the next video.
  ASSERT_TRUE(p.wait_for("const b = document.querySelector('.mv .vp-rates button');"
                         "if (b && b.getAttribute('aria-expanded') !== 'true') b.click();"
                         "const o = [...document.querySelectorAll('.mv .vp-rates li')].find((x) => x.textContent === '1.5×');"
                         "if (o) o.click(); return !!o;"))
      << p.run("return document.querySelector('.mv .vp-controls')?.outerHTML ?? 'none';");
  ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return v.playbackRate === 1.5;"));
  move_pointer(p, 5, 5);
  p.run("document.activeElement?.blur(); window.dispatchEvent(new KeyboardEvent('keydown', {key: '4'})); return true;");
  ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return !v.seeking && v.currentTime >= 8;"));
  p.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'})); return true;");
  ASSERT_TRUE(p.wait_for(playing(b))) << p.run("return document.querySelector('.mv')?.outerHTML ?? 'no viewer';");
  EXPECT_TRUE(p.wait_for(std::string(kVideo) + "return v.playbackRate === 1.5 && v.currentTime > 0.6;"))
      << "the next video plays at " << p.run(std::string(kVideo) + "return v.playbackRate;");
  EXPECT_EQ(p.run("return document.querySelector('.mv .vp-rates button').textContent;"), json::value("1.5×"));
  // Back to the first: it is where it was left (this web view does not start a video by
  // itself after a seek, so it waits there for Play).
  p.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowLeft'})); return true;");
  EXPECT_TRUE(p.wait_for(std::string(kVideo) + "return !!v && v.src.includes('/v/" + a + "') && v.readyState >= 2 && !v.seeking && v.currentTime >= 7.5;"))
      << "the first video restarted at " << p.run(std::string(kVideo) + "return v ? v.currentTime : 'none';");
  // Back in the timeline, the videos (sent without thumbnails) show a frame of their own
  // and their length now that they are on this computer.
  p.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
  ASSERT_TRUE(p.wait_for("return !document.querySelector('.mv');"));
  EXPECT_TRUE(p.wait_for("const b = document.querySelector(\"" + bubble + "\");"
                         "return !!b && !!b.querySelector('img.pic-img[src^=\"blob:\"]') && b.querySelector('.vid-badge').textContent === '0:20';"))
      << p.run("return document.querySelector(\"" + bubble + "\")?.outerHTML ?? 'none';");
  save_screenshot(p, "media-video-timeline-poster-window.png");
}

// Where the player and its controls lie against the stage and the window; empty when all
// of them lie within both and the player keeps the aspect `ar`.
std::string player_outside(DrivenProgram& p, double ar) {
  return std::string(p.run(
      "const s = document.querySelector('.mv .mv-stage').getBoundingClientRect();"
      "const r = document.querySelector('.mv .vplayer').getBoundingClientRect();"
      "const inside = (a, b) => a.left >= b.left - 1 && a.right <= b.right + 1 && a.top >= b.top - 1 && a.bottom <= b.bottom + 1;"
      "const win = {left: 0, top: 0, right: innerWidth, bottom: innerHeight};"
      "const out = [];"
      "if (!inside(r, s) || !inside(r, win)) out.push(`player ${r.width}x${r.height} at ${r.left},${r.top} in a stage ${s.width}x${s.height} at ${s.left},${s.top}, window ${innerWidth}x${innerHeight}`);"
      "if (Math.abs(r.width / r.height - " + std::to_string(ar) + ") > 0.02) out.push(`aspect ${r.width / r.height}`);"
      "for (const b of document.querySelectorAll('.mv .vp-controls button')) {"
      "  const c = b.getBoundingClientRect(); if (!inside(c, r) || !inside(c, win)) out.push(`${b.getAttribute('aria-label')} at ${c.left},${c.top}`); }"
      "return out.join('; ');").as_string());
}

// The player fits the stage at each window size and aspect, in and out of full screen;
// Escape in full screen (which the web view takes) leaves it and the next one closes the
// viewer; a video left while it plays, by the arrows or by closing, is where it was.
TEST_F(MediaPrograms, ThePlayerFitsTheStageAndAVideoLeftPlayingKeepsItsPlace) {
  const std::string clip = long_mp4(clips.path());
  ASSERT_FALSE(clip.empty()) << "gst-launch-1.0 made no MP4 (x264enc, avenc_aac)";
  struct Shape {
    std::string id;
    int w, h;
  } shapes[] = {
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e51", 320, 240},
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e52", 240, 320},
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e53", 960, 400},
  };
  for (const auto& s : shapes) post_file(s.id, "clip-" + std::to_string(s.w) + ".mp4", "video/mp4", clip, std::nullopt, s.w, s.h);
  ASSERT_NO_FATAL_FAILURE(open_group());
  auto& p = person.p();
  const auto playing = [&](const std::string& id) {
    return std::string(kVideo) + "return !!v && v.src.includes('/v/" + id + "') && !v.paused && v.currentTime > 0.3;";
  };
  const auto open_bubble = [&](const std::string& id) {
    const std::string bubble = "button.vid[data-attachment-id='" + id + "']";
    ASSERT_TRUE(p.wait_for("return !!document.querySelector(\"" + bubble + "\");")) << "no video bubble";
    p.click(p.element(bubble));
  };
  const auto key = [&](const char* value) {
    p.command("POST", "/actions", json::object{{"actions", json::array{json::object{
        {"type", "key"}, {"id", "keyboard"},
        {"actions", json::array{json::object{{"type", "keyDown"}, {"value", value}}, json::object{{"type", "keyUp"}, {"value", value}}}}}}}});
  };
  const char* escape = "\xEE\x80\x8C";  // WebDriver's Escape key

  ASSERT_NO_FATAL_FAILURE(open_bubble(shapes[0].id));
  ASSERT_TRUE(p.wait_for(playing(shapes[0].id))) << p.run("return document.querySelector('.mv')?.outerHTML ?? 'no viewer';");
  // Paused, the controls stay: each shape at each window size, then full screen.
  p.run(std::string(kVideo) + "v.pause(); return true;");
  const std::pair<int, int> sizes[] = {{1280, 720}, {1024, 768}, {1280, 640}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    if (s.id != shapes[0].id) {
      p.click(p.element(".mv .mv-next"));
      ASSERT_TRUE(p.wait_for(std::string(kVideo) + "if (v && v.src.includes('/v/" + s.id + "')) v.pause(); return !!v && v.src.includes('/v/" + s.id + "') && v.paused;"));
    }
    for (const auto& [w, h] : sizes) {
      p.command("POST", "/window/rect", json::object{{"width", w}, {"height", h}});
      const double ar = static_cast<double>(s.w) / s.h;
      EXPECT_TRUE(p.wait_for("return innerWidth <= " + std::to_string(w) + " && innerWidth > " + std::to_string(w - 40) +
                             " && document.querySelector('.mv .vp-controls:not([hidden])') && true;"))
          << "the window did not take " << w << "x" << h;
      EXPECT_TRUE(vy::testing::wait_until([&] { return player_outside(p, ar).empty(); }))
          << w << "x" << h << ": " << player_outside(p, ar);
    }
    if (s.id == shapes[0].id) save_screenshot(p, "media-video-fits-stage-window.png");
  }
  p.command("POST", "/window/rect", json::object{{"width", 1280}, {"height", 720}});
  p.click(p.element(".mv .vp-controls button[aria-label='Full screen']"));
  ASSERT_TRUE(p.wait_for("return !!document.fullscreenElement && !!document.querySelector('.mv[data-video-full]');")) << "no full screen";
  EXPECT_TRUE(vy::testing::wait_until([&] { return player_outside(p, 960.0 / 400).empty(); })) << "full screen: " << player_outside(p, 960.0 / 400);
  save_screenshot(p, "media-video-full-screen-window.png");
  // The web view leaves full screen on Escape by itself; the player and the viewer follow.
  key(escape);
  EXPECT_TRUE(p.wait_for("return !document.fullscreenElement && !document.querySelector('.mv[data-video-full]') && "
                         "!!document.querySelector(\".mv button[aria-label='Full screen']\");"))
      << p.run("return [!!document.fullscreenElement, !!document.querySelector('.mv[data-video-full]')];");
  ASSERT_TRUE(p.run("return !!document.querySelector('.mv');").as_bool()) << "Escape closed the viewer from full screen";
  key(escape);
  EXPECT_TRUE(p.wait_for("return !document.querySelector('.mv');")) << "the second Escape did not close the viewer";
  if (p.run("return !!document.querySelector('.mv');").as_bool()) key(escape);
  ASSERT_TRUE(p.wait_for("return !document.querySelector('.mv');"));

  // Left while playing past 8 s, by the next arrow and by closing: back where it was.
  ASSERT_NO_FATAL_FAILURE(open_bubble(shapes[0].id));
  ASSERT_TRUE(p.wait_for(playing(shapes[0].id)));
  p.run("document.activeElement?.blur(); window.dispatchEvent(new KeyboardEvent('keydown', {key: '4'})); return true;");
  ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return !v.seeking && !v.paused && v.currentTime >= 8.5;"));
  p.click(p.element(".mv .mv-next"));
  ASSERT_TRUE(p.wait_for(playing(shapes[1].id)));
  p.click(p.element(".mv .mv-prev"));
  EXPECT_TRUE(p.wait_for(std::string(kVideo) + "return !!v && v.src.includes('/v/" + shapes[0].id + "') && v.readyState >= 2 && !v.seeking && v.currentTime >= 8;"))
      << "after Next and Previous the video is at " << p.run(std::string(kVideo) + "return v ? v.currentTime : 'none';");
  p.run(std::string(kVideo) + "void v.play(); return true;");
  ASSERT_TRUE(p.wait_for(std::string(kVideo) + "return !v.paused && v.currentTime >= 9;"));
  key(escape);
  ASSERT_TRUE(p.wait_for("return !document.querySelector('.mv');"));
  ASSERT_NO_FATAL_FAILURE(open_bubble(shapes[0].id));
  EXPECT_TRUE(p.wait_for(std::string(kVideo) + "return !!v && v.readyState >= 2 && !v.seeking && v.currentTime >= 9;"))
      << "reopened, the video is at " << p.run(std::string(kVideo) + "return v ? v.currentTime : 'none';");
}

// One's own video, picked and sent as a user does: its frame in the tray, its length on
// the sent bubble, and once the page has forgotten what it took from the staged file, a
// frame and a length of its own, never an empty badge drawn as a dash. A peer's video
// sent without a thumbnail or a length shows a frame and its length before it is fetched.
TEST_F(MediaPrograms, VideosShowAFrameAndTheirLengthSentReceivedAndAfterAReload) {
  const std::string mp4 = h264_aac_mp4(clips.path());
  ASSERT_FALSE(mp4.empty()) << "gst-launch-1.0 made no MP4 (x264enc, avenc_aac)";
  // A peer's video that does not decode: once on this computer it has no length to show.
  const std::string broken = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e41";
  post_file(broken, "broken.mp4", "video/mp4", std::string(50000, 'x'));
  const std::string theirs = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e42";
  post_file(theirs, "theirs.mp4", "video/mp4", mp4);
  ASSERT_NO_FATAL_FAILURE(open_group({"GTK_USE_PORTAL=1"}));
  auto& p = person.p();
  const std::string peer_video = "const b = document.querySelector(\"button.vid[data-attachment-id='" + theirs + "']\");"
                                 "const t = b?.querySelector('.vid-badge')?.textContent ?? '';";
  EXPECT_TRUE(p.wait_for(peer_video + "return !!b && !!b.querySelector('img.pic-img[src^=\"blob:\"]') && /^0:04 · [0-9.]+ KB$/.test(t);"))
      << p.run(peer_video + "return b?.outerHTML ?? 'none';");
  save_screenshot(p, "media-peer-video-window.png");
  FileChooserPortal portal(person.bus.address(), {(clips.path() / "clip.mp4").string()});
  ASSERT_TRUE(portal.ready()) << "no file chooser portal";
  // Every badge text a video bubble of the chat shows from here on.
  const auto watch_badges = [&] {
    p.run("window.__badges = new Set(); const seen = () => { for (const b of document.querySelectorAll('.msgs button.vid'))"
          " { const t = b.querySelector('.vid-badge'); if (t) window.__badges.add(t.textContent); } };"
          "new MutationObserver(seen).observe(document.body, {subtree: true, childList: true, characterData: true}); seen(); return true;");
  };
  const auto no_empty_badge = [&] {
    const auto badges = p.run("return [...window.__badges];");
    for (const auto& b : badges.as_array()) EXPECT_NE(b, json::value("")) << "an empty badge: " << json::serialize(badges);
  };
  watch_badges();
  p.click(p.element("section.chat button[aria-label='Attach files']"));
  ASSERT_TRUE(p.wait_for("return !!document.querySelector('.tray .chip-vid img[src^=\"blob:\"]');"))
      << "no frame of the picked video in the tray: " << p.run("return document.querySelector('.tray')?.outerHTML ?? 'none';");
  p.click(p.element("section.chat .cmp-send"));
  const std::string own = "const b = document.querySelector(\".msgs button.vid:not([data-attachment-id='" + broken +
                          "']):not([data-attachment-id='" + theirs + "'])\");";
  EXPECT_TRUE(p.wait_for(own + "return !!b && !b.disabled && !!b.querySelector('img.pic-local') && "
                               "b.querySelector('.vid-badge')?.textContent.startsWith('0:04');"))
      << p.run(own + "return b?.outerHTML ?? 'none';");
  save_screenshot(p, "media-own-video-sent-window.png");
  no_empty_badge();
  const std::string id(p.run(own + "return b.dataset.attachmentId;").as_string());
  // The page starts again: the staged file's frame and length are gone with it.
  p.run("location.reload(); return true;");
  ASSERT_TRUE(p.wait_for("return !!document.querySelector('main.chat');"));
  const std::string row = "button.row[data-drop-chat='" + group + "']";
  ASSERT_TRUE(p.wait_for("return !!document.querySelector(\"" + row + "\");"));
  if (!p.run("return !!document.querySelector(\"button.vid[data-attachment-id='" + id + "']\");").as_bool())
    p.click(p.element(row));
  watch_badges();
  const std::string again = "const b = document.querySelector(\"button.vid[data-attachment-id='" + id + "']\");"
                            "const t = b?.querySelector('.vid-badge')?.textContent ?? '';";
  EXPECT_TRUE(p.wait_for(again + "return !!b && !!b.querySelector('img.pic-img[src^=\"blob:\"]') && t === '0:04';"))
      << p.run(again + "return b?.outerHTML ?? 'none';");
  save_screenshot(p, "media-own-video-reloaded-window.png");
  auto fetched = p.invoke("file_fetch", {{"attachmentId", broken}});
  ASSERT_TRUE(fetched.as_object().at("ok").as_bool()) << fetched;
  const std::string peer = "const b = document.querySelector(\"button.vid[data-attachment-id='" + broken + "']\");";
  EXPECT_TRUE(p.wait_for(peer + "return !!b && !b.querySelector('.vid-badge') && !b.querySelector('.vid-ring');"))
      << p.run(peer + "return b?.outerHTML ?? 'none';");
  no_empty_badge();
}

// A voice note plays at the speed its chip shows, and so does the next one it moves on to.
TEST_F(MediaPrograms, VoiceNotesPlayAtTheChosenSpeed) {
  const std::string one = ogg_tone(clips.path(), 2, "one.ogg"), two = ogg_tone(clips.path(), 2, "two.ogg");
  ASSERT_FALSE(one.empty() || two.empty()) << "gst-launch-1.0 made no Ogg Opus (opusenc, oggmux)";
  const std::string a = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e41", b = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e42";
  post_file(a, "voice.ogg", "audio/ogg", one, 2000);
  post_file(b, "voice.ogg", "audio/ogg", two, 2000);
  ASSERT_NO_FATAL_FAILURE(open_group());
  auto& p = person.p();
  // The page's one audio element, seen when it starts.
  p.run("window.__audio = null; const play = HTMLMediaElement.prototype.play;"
        "HTMLMediaElement.prototype.play = function () { if (this instanceof HTMLAudioElement) window.__audio = this; return play.call(this); };"
        "return true;");
  ASSERT_TRUE(p.wait_for("const b = document.querySelectorAll('.msgs .vp-play'); return b.length >= 2 && !b[0].disabled;"))
      << p.run("return document.querySelector('.msgs .vp')?.outerHTML ?? 'none';");
  // The first note's chip and button are the first of the timeline's.
  p.click(p.element(".msgs .vp-speed"));
  ASSERT_TRUE(p.wait_for("return document.querySelectorAll('.msgs .vp-speed')[0].textContent === '1.5x';"));
  p.click(p.element(".msgs .vp-play"));
  const auto at = [&](const std::string& id) {
    return "const a = window.__audio; return !!a && a.src.endsWith('/a/" + id + "') && a.currentTime > 0.3;";
  };
  ASSERT_TRUE(p.wait_for(at(a))) << "the first note did not play: "
                                 << p.run("const a = window.__audio; return a ? {src: a.src, at: a.currentTime, error: a.error && a.error.code} : 'none';");
  EXPECT_EQ(p.run("return window.__audio.playbackRate;"), json::value(1.5));
  // Played to its end, the next note follows at the same speed.
  ASSERT_TRUE(p.wait_for(at(b))) << "the next note did not follow";
  EXPECT_EQ(p.run("return window.__audio.playbackRate;"), json::value(1.5));
}

// Eight hours of real Opus packets (120 ms each) whose last page claims ten seconds.
std::string ogg_opus_packed_hours(int hours) {
  std::string head = "OpusHead";
  head += '\1';
  head += '\1';
  head += std::string("\x38\x01", 2);  // pre-skip 312
  head += std::string(9, '\0');
  std::string out = ogg_page(7, 0, head) + ogg_page(7, 0, "OpusTags" + std::string(8, '\0'));
  const std::string packet("\x0b\x06\x00\x00", 4);  // six 20 ms frames
  const long packets = hours * 3600L * 1000 / 120;
  for (long done = 0; done < packets; done += 200) {
    const long n = std::min(200L, packets - done);
    std::string page = "OggS";
    page += '\0';
    page += '\0';
    page += std::string(8, '\xff');  // no granule: the pages claim nothing until the last
    page += std::string("\x07\0\0\0", 4);
    page += std::string(8, '\0');
    page += static_cast<char>(n);
    page += std::string(static_cast<std::size_t>(n), '\4');
    for (long i = 0; i < n; ++i) page += packet;
    out += page;
  }
  return out + ogg_page(7, 312 + 48000 * 10, std::string());
}

// A peer's note that is not what it declares is refused on sight, never decoded for its
// waveform: pages that say an hour for two seconds, eight hours of packets under pages
// that claim ten seconds, a FLAC of silence (about 100 KB, many minutes) sent as Ogg.
TEST_F(MediaPrograms, AVoiceNoteLongerThanItDeclaresIsRefused) {
  const auto flac = clips.path() / "silence.flac";
  const std::string silence = make_clip(flac, "audiotestsrc wave=silence num-buffers=36000 samplesperbuffer=1024 ! "
                                              "audio/x-raw,rate=48000,channels=1 ! flacenc ! filesink location=" + flac.string());
  ASSERT_GT(silence.size(), 50'000u) << "gst-launch-1.0 made no FLAC (flacenc)";
  const struct {
    std::string id, bytes;
    std::int32_t declared_ms;
  } notes[] = {
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e21", ogg_opus_of_length(3600), 2000},
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e22", ogg_opus_packed_hours(8), 10000},
      {"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d6e23", silence, 10000},
  };
  for (const auto& n : notes) post_file(n.id, "voice.ogg", "audio/ogg", n.bytes, n.declared_ms);
  ASSERT_NO_FATAL_FAILURE(open_group());
  auto& p = person.p();
  // Every note's card says it cannot be played, and its button stays disabled.
  EXPECT_TRUE(p.wait_for("const t = [...document.querySelectorAll('.msgs .vp-time')];"
                         "return t.length === 3 && t.every((x) => x.textContent === " + js_text("This voice message can't be played.") + ");"))
      << p.run("return [...document.querySelectorAll('.msgs .vp-time')].map((x) => x.textContent);");
  EXPECT_TRUE(p.run("return [...document.querySelectorAll('.msgs .vp-play')].every((b) => b.disabled);").as_bool());
  save_screenshot(p, "media-voice-refused-window.png");
}

// What the n-th sticker of the chat shows, and where its video's player stands.
constexpr const char* kStickerState =
    "const state = (n) => { const s = document.querySelectorAll('.msgs .stk')[n]; const v = s?.querySelector('video');"
    " return {html: s?.outerHTML ?? 'none', video: v ? {ready: v.readyState, network: v.networkState, paused: v.paused,"
    " at: v.currentTime, seeking: v.seeking, error: v.error && v.error.code} : null}; };";

// A sticker whose video sits still (the web view's player can stay on a clip that does not
// decode with no error, or on a good one that never plays on, under load) is loaded once
// more, and one with no picture that stalls again gives its emoji: what is waited for is
// what the page shows.
TEST_F(MediaPrograms, AWebmStickerMovesLoopedAndMutedAndOneThatDoesNotDecodeKeepsItsEmoji) {
  const std::string webm = vp9_sticker(clips.path());
  ASSERT_FALSE(webm.empty()) << "gst-launch-1.0 made no WebM (vp9enc)";
  service->with_world([&](fake::World& w) {
    fake::StickerPackRecord pack;
    pack.owner_id = me;
    pack.title = "Balls";
    fake::StickerRecord ball;
    ball.emoji = "⚽";
    ball.format = "webm";
    ball.content_type = "video/webm";
    ball.width = ball.height = 128;
    ball.bytes = webm;
    fake::StickerRecord broken = ball;
    broken.emoji = "🧱";
    broken.bytes = "\x1a\x45\xdf\xa3" + std::string(3000, '\x01');
    fake::seed_sticker_pack(w, pack, {ball, broken});
    return 0;
  });
  ASSERT_NO_FATAL_FAILURE(open_group());
  auto& p = person.p();
  // Each sent from the emoji popover's sticker tab.
  const std::string emojis[] = {"⚽", "🧱"};
  for (int i = 0; i < 2; ++i) {
    if (!p.run("return !!document.querySelector('.stkp-popover');").as_bool())
      p.click(p.element("section.chat:not([data-ghost]) button[aria-label=Emoji]"));
    ASSERT_TRUE(p.wait_for("const t = [...document.querySelectorAll('.stkp-popover [role=tab]')].find((x) => x.textContent === 'Stickers');"
                           "if (t) t.click(); return !!t;"))
        << "no sticker tab";
    ASSERT_TRUE(p.wait_for("return document.querySelectorAll('.stkp-cell').length >= 2;"))
        << "the pack did not show: " << p.run("return document.querySelector('.stkp-popover')?.outerHTML ?? 'none';");
    ASSERT_TRUE(p.run("const b = [...document.querySelectorAll('.stkp-cell')].find((x) => x.title.includes(" +
                      js_text(emojis[i]) + ")); b?.click(); return !!b;").as_bool());
    ASSERT_TRUE(p.wait_for("return document.querySelectorAll('.msgs .stk').length === " + std::to_string(i + 1) + ";"))
        << "sticker " << i << " was not sent";
  }
  if (p.run("return !!document.querySelector('.stkp-popover');").as_bool())
    p.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");

  // The first moves: the video element plays the file from the media address, muted,
  // and its time runs past its first loop (the later rounds drawn on a canvas from the
  // first one's pictures, which carries their time).
  const std::string first = "const v = document.querySelectorAll('.msgs .stk')[0].querySelector('.stk-media');";
  EXPECT_TRUE(p.wait_for(first + "return !!v && v.currentTime > 0.2 && (v.localName === 'canvas' || "
                                 "(!v.paused && v.readyState >= 2 && v.muted && v.src.startsWith('http://127.0.0.1:')));"))
      << p.run(std::string(kStickerState) + "return state(0);");
  EXPECT_TRUE(p.wait_for(first + "window.__loops = (window.__loops ?? 0) + (v.currentTime < window.__last ? 1 : 0);"
                                 "window.__last = v.currentTime; return window.__loops > 0;"))
      << "the sticker did not loop";
  // The second cannot be decoded: its emoji stands in.
  EXPECT_TRUE(p.wait_for("const s = document.querySelectorAll('.msgs .stk')[1]; return s.querySelector('.stk-glyph')?.textContent === '🧱';"))
      << p.run(std::string(kStickerState) + "return state(1);");
  save_screenshot(p, "media-webm-sticker-window.png");
}

}  // namespace
}  // namespace vy::desktop::testing
