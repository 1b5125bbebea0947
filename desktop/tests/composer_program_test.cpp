// The composer's reach through two real programs signed in to the fake service as two
// accounts, in the demo group: a sticker sent from the emoji popover's sticker tab
// arrives, a message scheduled from the send menu is delivered and counted no more, also
// after a restart, a sent message's text stays out of the draft, files pasted with no
// chat open go to the chat picked in "Send the files to…", a system note reads as a
// sentence, and a draft outlives the program that typed it. Screenshots under
// build/artifacts/.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <thread>

#include "fake_service/fake_service.h"
#include "fake_service/stickers_state.h"
#include "fake_service/util.h"
#include "json/base64.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fake = vy::testing::fake;
using namespace std::chrono_literals;

constexpr const char* kMainShell = "return !!document.querySelector('main.chat');";
constexpr const char* kBox = "section.chat:not([data-ghost]) textarea.cin";
// A 1 x 1 PNG.
constexpr const char* kDotPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

std::string quoted(const std::string& s) { return json::serialize(json::value(s)); }

// An Ogg Opus note's samples as opusdec decodes them (16 kHz, 16-bit mono); none when it
// does not decode. The decoded file stays as note.raw in `dir`.
std::optional<std::vector<std::int16_t>> decoded_samples(const vy::testing::TempDir& dir, const std::string& ogg) {
  const auto in = dir / "note.ogg";
  const auto out = dir / "note.raw";
  std::ofstream(in, std::ios::binary) << ogg;
  const std::string command =
      "opusdec --quiet --rate 16000 --force-wav " + in.string() + " " + out.string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream file(out, std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (wav.size() <= 44) return std::nullopt;
  std::vector<std::int16_t> samples;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) | (static_cast<std::uint8_t>(wav[i + 1]) << 8)));
  return samples;
}

// The RMS of a note's decoded samples; -1 when it does not decode.
double decoded_rms(const vy::testing::TempDir& dir, const std::string& ogg) {
  const auto samples = decoded_samples(dir, ogg);
  if (!samples || samples->empty()) return -1;
  double sum = 0;
  for (auto v : *samples) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(samples->size()));
}

// The longest run of 10 ms windows of 16 kHz samples quieter than a whisper (RMS 300,
// the tone is near 10,000), in ms.
int longest_silence_ms(const std::vector<std::int16_t>& samples) {
  constexpr std::size_t kWindow = 160;
  int longest = 0, run = 0;
  for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
    double sum = 0;
    for (std::size_t i = at; i < at + kWindow; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    run = std::sqrt(sum / kWindow) < 300 ? run + 10 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

struct Person : ServiceProgram {
  bool start(const fake::FakeService& service, const std::vector<std::string>& extra = {}) {
    return ServiceProgram::start(VY_DESKTOP_PROGRAM, service.api_url(), service.ca_bundle().string(), extra);
  }
  bool sign_in(const fake::DemoAccount& a) {
    return sign_in_on_screen(*program, a.email, a.password) && set_up_encryption(*program);
  }
};

class ComposerPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = keyring_program_unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_GE(demo.size(), 2u);
    service.service().with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.conversations)
        if (c.title == "Demo group") group = id;
      for (const auto& [id, a] : w.accounts)
        if (a.username == demo[0].username) me = id;
      return 0;
    });
    ASSERT_FALSE(group.empty());
  }
  void start(int i, const std::vector<std::string>& extra = {}) {
    ASSERT_TRUE(people[i].start(service, extra)) << "program " << i << " did not start";
    ASSERT_TRUE(people[i].sign_in(demo[i])) << "program " << i << " did not sign in";
  }
  bool open_group(DrivenProgram& p) {
    const std::string row = "button.row[data-drop-chat='" + group + "']";
    if (!p.wait_for("return !!document.querySelector(\"" + row + "\");")) return false;
    p.click(p.element(row));
    return p.wait_for(std::string("return !!document.querySelector('") + kBox + "');");
  }
  // Both programs signed in, the receiver's group open (and the sender's, when asked).
  void both_in_group(bool sender_too) {
    start(0);
    start(1);
    ASSERT_TRUE(open_group(people[1].p()));
    if (sender_too) {
      ASSERT_TRUE(open_group(people[0].p()));
    }
  }
  // The first whole Ogg upload the service holds and the length it declares in ms ("0"
  // when none), once one has come within `patience`.
  struct Note {
    std::string bytes, length;
  };
  std::optional<Note> uploaded_note(std::chrono::milliseconds patience) {
    Note found;
    const bool got = vy::testing::wait_until(
        [&] {
          return service.service().with_world([&](fake::World& w) {
            for (const auto& [id, u] : w.uploads.uploads)
              if (u.bytes.starts_with("OggS") && u.bytes.size() == u.length) {
                found.bytes = u.bytes;
                const auto d = u.metadata.find("duration_ms");
                found.length = d == u.metadata.end() ? "0" : d->second;
                return true;
              }
            return false;
          });
        },
        patience);
    if (!got) return std::nullopt;
    return found;
  }
  // Starts a note from the composer's microphone button; true once its time reads `at`.
  bool record(DrivenProgram& p, const std::string& at) {
    p.click(p.element("section.chat:not([data-ghost]) button.cmp-mic"));
    return p.wait_for("return !!document.querySelector('[data-testid=voice-row]:not([data-unsent])');") &&
           p.wait_for("const t = document.querySelector('.cmp-voice-time'); return !!t && t.textContent >= " + quoted(at) + ";");
  }
  static std::string toast_says(const std::string& text) {
    return "return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes(" + quoted(text) + "));";
  }
  bool shows(DrivenProgram& p, const std::string& text) {
    return p.wait_for("return [...document.querySelectorAll('[data-row-message]')].some((m) => m.textContent.includes(" +
                      quoted(text) + "));");
  }

  fake::FakeService service;
  std::vector<fake::DemoAccount> demo = fake::seed_demo(service.service());
  std::string group, me;
  Person people[2];
};

TEST_F(ComposerPrograms, AStickerFromThePickerArrives) {
  const std::string sticker = service.service().with_world([&](fake::World& w) {
    fake::StickerPackRecord pack;
    pack.owner_id = me;
    pack.title = "Dots";
    fake::StickerRecord dot;
    dot.emoji = "🟠";
    const auto png = murmelo::json::base64_decode(kDotPng);
    dot.bytes.assign(png->begin(), png->end());
    dot.width = dot.height = 1;
    const auto id = fake::seed_sticker_pack(w, pack, {dot});
    return w.stickers.packs.at(id).sticker_ids.at(0);
  });
  ASSERT_NO_FATAL_FAILURE(both_in_group(true));
  auto& sender = people[0].p();
  auto& receiver = people[1].p();
  sender.click(sender.element("section.chat:not([data-ghost]) button[aria-label=Emoji]"));
  ASSERT_TRUE(sender.wait_for("const t = [...document.querySelectorAll('.stkp-popover [role=tab]')].find((x) => x.textContent === 'Stickers');"
                              "if (t) t.click(); return !!t;"))
      << "no sticker tab";
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('.stkp-cell');")) << "the pack did not show";
  save_screenshot(sender, "composer-sticker-picker-window.png");
  sender.click(sender.element(".stkp-cell"));
  ASSERT_TRUE(receiver.wait_for("return !!document.querySelector('.msgs .stk');")) << "the sticker did not arrive";
  EXPECT_TRUE(service.service().with_world([&](fake::World& w) {
    const auto& parts = w.conversations.at(group).messages.back().parts;
    const auto* s = parts.if_contains("sticker");
    return s && s->is_object() && s->as_object().if_contains("id") && s->as_object().at("id") == json::value(sticker);
  }));
  save_screenshot(receiver, "composer-sticker-received-window.png");
}

// The web view's recorder takes no format here: the note is the microphone's samples,
// encoded by the program, and it reaches the other account as an Ogg Opus note it plays.
// The samples must carry the tone all the way: an audio context at a rate other than the
// sound server's hands the page silence.
TEST_F(ComposerPrograms, AVoiceNoteIsRecordedFromTheMicrophoneAndPlaysOnTheOtherSide) {
  // One sound server for both: the sender's microphone, and an output (a null one) the
  // listener plays to.
  ToneMicrophone microphone(people[0].home);
  ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
  ASSERT_NO_FATAL_FAILURE(start(0, {microphone.env()}));
  ASSERT_NO_FATAL_FAILURE(start(1, {microphone.env()}));
  ASSERT_TRUE(open_group(people[1].p()));
  ASSERT_TRUE(open_group(people[0].p()));
  auto& sender = people[0].p();
  auto& receiver = people[1].p();

  // The settings' microphone test shows the tone too: its bar stands well out, steadily.
  sender.click(sender.element("aside.side .side-head button:last-of-type"));
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('.st-screen');")) << "no settings screen";
  sender.run("[...document.querySelectorAll('.st-pages .st-page')].find((b) => b.textContent.trim() === 'Audio and video').click(); return true;");
  ASSERT_TRUE(sender.wait_for("const b = [...document.querySelectorAll('.st-body button')].find((x) => x.textContent.trim() === 'Test');"
                              "if (b) b.click(); return !!b;"))
      << "no microphone test";
  EXPECT_TRUE(sender.wait_for("const b = document.querySelector('.st-level-bar'); const m = /scaleX\\(([0-9.]+)\\)/.exec(b?.style.transform ?? '');"
                              "const v = m ? Number(m[1]) : 0; window.__mic = v > 0.5 ? (window.__mic ?? 0) + 1 : 0; return window.__mic >= 10;"))
      << "the microphone test is flat: " << sender.run("return document.querySelector('.st-level-bar')?.style.transform ?? 'none';");
  save_screenshot(sender, "settings-microphone-test-window.png");
  sender.run("[...document.querySelectorAll('.st-body button')].find((x) => x.textContent === 'Stop')?.click(); return true;");
  sender.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true;");
  ASSERT_TRUE(open_group(sender));

  sender.click(sender.element("section.chat:not([data-ghost]) button.cmp-mic"));
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('[data-testid=voice-row]');")) << "the recording did not start";
  // Past the shortest note, with the level meter moving.
  ASSERT_TRUE(sender.wait_for("const t = document.querySelector('.cmp-voice-time'); return !!t && t.textContent >= '0:02';"))
      << "the recording's time did not run";
  EXPECT_TRUE(sender.wait_for("return document.querySelectorAll('.cmp-voice-meter i').length > 3;")) << "no level meter";
  // The meter shows the tone: its bars stand above the floor of silence (8%), steadily
  // (once the first moments of the capture have gone by).
  EXPECT_TRUE(sender.wait_for("const h = [...document.querySelectorAll('.cmp-voice-meter i')].map((i) => parseFloat(i.style.height));"
                              "return h.length >= 12 && h.slice(-12).every((x) => x > 50);"))
      << "the level meter is flat: " << sender.run("return document.querySelector('.cmp-voice-meter')?.outerHTML ?? 'none';");
  save_screenshot(sender, "composer-voice-recording-window.png");
  // The other side hears that a voice note is being recorded.
  EXPECT_TRUE(receiver.wait_for("const s = document.querySelector('[data-testid=chat-status]');"
                                " return !!s && s.textContent.includes('recording a voice message');"))
      << "the other side was not told of the recording";
  save_screenshot(receiver, "composer-voice-recording-seen-window.png");
  sender.click(sender.element(".cmp-voice-send"));

  ASSERT_TRUE(receiver.wait_for("return !!document.querySelector('.msgs .vp-play');")) << "the voice note did not arrive";
  const auto note = service.service().with_world([&](fake::World& w) {
    for (const auto& [id, u] : w.uploads.uploads)
      if (u.bytes.starts_with("OggS") && u.bytes.size() == u.length) return u.bytes;
    return std::string();
  });
  ASSERT_FALSE(note.empty()) << "no Ogg upload reached the service";
  EXPECT_NE(note.find("OpusHead"), std::string::npos);
  // The note carries the microphone's tone, not silence.
  const double rms = decoded_rms(people[0].home, note);
  EXPECT_GT(rms, 1000.0) << "the sent note is silent (RMS " << rms << ")";
  // Its waveform comes from decoding the note in the web view.
  // A steady tone: bars near full height, not the flat 4 px of silence or the 11 px stand-in.
  EXPECT_TRUE(receiver.wait_for("return [...document.querySelectorAll('.msgs .vp-wave span')].some((b) => parseInt(b.style.height) > 20);"))
      << "no waveform: " << receiver.run("return document.querySelector('.msgs .vp-wave')?.outerHTML ?? 'none';");
  // The receiver plays it, once the player is ready (its button is disabled until then).
  ASSERT_TRUE(receiver.wait_for("const b = document.querySelector('.msgs .vp-play'); return !!b && !b.disabled;"))
      << "the player did not get ready";
  receiver.click(receiver.element(".msgs .vp-play"));
  // Played, not just started: the position moves through the waveform. A player that
  // refuses the source still reports its start before the error.
  EXPECT_TRUE(receiver.wait_for("return !!document.querySelector('.msgs .vp-wave span.p');"))
      << "the note did not play: " << receiver.run("return document.querySelector('.msgs .vp')?.outerHTML ?? 'none';");
  save_screenshot(receiver, "composer-voice-received-window.png");
}

// The service lowers its limits while the program runs: the program's limits and the
// page's take the change from the realtime event, staging checks a file against them,
// and a note recorded from the microphone ends on its own at the new limit and is sent
// with that length.
TEST_F(ComposerPrograms, AVoiceNoteAtTheRecordersLimitIsStagedAndSent) {
  ToneMicrophone microphone(people[0].home);
  ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
  ASSERT_NO_FATAL_FAILURE(start(0, {microphone.env()}));
  auto& sender = people[0].p();
  ASSERT_TRUE(open_group(sender));

  // Changed once the program is connected: the change comes as the realtime event, not
  // with the limits read at connect.
  ASSERT_TRUE(vy::testing::wait_until([&] {
    return service.service().with_world([&](fake::World& w) {
      for (const auto& [id, c] : w.realtime)
        if (c.user_id == me) return true;
      return false;
    });
  })) << "the program did not connect";
  constexpr std::uint32_t kLimitMs = 4000;
  fake::UploadLimits limits;
  limits.max_voice_ms = kLimitMs;
  limits.voice_types = {"audio/ogg"};
  limits.max_file_bytes = 1000;
  service.service().set_limits(limits);
  // What the program answers now (asked again until it changes).
  const std::string asked =
      "if (!window.__asking) { window.__asking = true; window.__VY__.invoke('files_limits', {})"
      ".then((l) => { window.__limits = l; }).finally(() => { window.__asking = false; }); }"
      "const l = window.__limits;";
  EXPECT_TRUE(sender.wait_for(asked + "return !!l && l.max_voice_ms === " + std::to_string(kLimitMs) +
                              " && JSON.stringify(l.voice_types) === '[\"audio/ogg\"]';"))
      << "the program kept its limits: " << sender.run("return window.__limits ?? null;");
  // Staging checks a file against them too.
  sender.run("window.__staged = null; window.__VY__.invoke('files_stage_bytes', new Uint8Array(2000), {headers: {'x-vy-name': 'big.bin',"
             " 'x-vy-kind': 'file'}}).then(() => { window.__staged = 'staged'; }, (e) => { window.__staged = e?.code ?? String(e); });"
             " return true;");
  ASSERT_TRUE(sender.wait_for("return window.__staged !== null;"));
  EXPECT_EQ(sender.run("return window.__staged;"), json::value("file.too_large"));

  sender.click(sender.element("section.chat:not([data-ghost]) button.cmp-mic"));
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('[data-testid=voice-row]');")) << "the recording did not start";
  // Nobody presses send: the recorder stops at the limit and sends the note, and says so.
  ASSERT_TRUE(sender.wait_for("return !document.querySelector('[data-testid=voice-row]');", std::chrono::seconds(30)))
      << "the recorder did not stop at the limit";
  EXPECT_TRUE(sender.wait_for("return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('sent at the limit'));"))
      << "no word of the limit";
  save_screenshot(sender, "composer-voice-limit-window.png");
  const auto uploaded = uploaded_note(std::chrono::minutes(1));
  ASSERT_TRUE(uploaded) << "the note was not uploaded";
  const auto& [note, length] = *uploaded;
  EXPECT_TRUE(sender.wait_for("return !!document.querySelector('.msgs .vp-play');")) << "the note is not in the chat";
  // Sent as long as the limit, no longer: the samples past it are not sent.
  EXPECT_EQ(length, std::to_string(kLimitMs));
  // It decodes, and holds no more than the limit. (The tone's presence is checked by the
  // test above: this source hands out its sound two seconds at a time, so a note this
  // short may fall between two of them.)
  ASSERT_GE(decoded_rms(people[0].home, note), 0.0) << "the note does not decode";
  const auto samples = (std::filesystem::file_size(people[0].home / "note.raw") - 44) / 2;
  EXPECT_LE(static_cast<double>(samples) / 16000.0, kLimitMs / 1000.0 + 0.1);
}

// A microphone that hands its sound over two seconds at a time (PulseAudio's sine source,
// as a source of high latency does): the note still holds the tone from its start to its
// end, as long as it was recorded, not bursts with silence between.
TEST_F(ComposerPrograms, AVoiceNoteFromASlowMicrophoneHoldsItsSoundThroughout) {
  ToneMicrophone microphone(people[0].home);
  ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
  ASSERT_NO_FATAL_FAILURE(start(0, {microphone.env()}));
  auto& sender = people[0].p();
  ASSERT_TRUE(open_group(sender));

  sender.click(sender.element("section.chat:not([data-ghost]) button.cmp-mic"));
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('[data-testid=voice-row]');")) << "the recording did not start";
  // The meter shows the tone steadily, not a bar now and then.
  EXPECT_TRUE(sender.wait_for("const h = [...document.querySelectorAll('.cmp-voice-meter i')].map((i) => parseFloat(i.style.height));"
                              "return h.length >= 24 && h.slice(-24).every((x) => x > 50);"))
      << "the level meter is not steady: " << sender.run("return document.querySelector('.cmp-voice-meter')?.outerHTML ?? 'none';");
  save_screenshot(sender, "composer-voice-slow-microphone-window.png");
  // The time shows whole seconds, rounded: "0:08" is 7.5 s on.
  ASSERT_TRUE(sender.wait_for("const t = document.querySelector('.cmp-voice-time'); return !!t && t.textContent >= '0:08';",
                              std::chrono::seconds(30)))
      << "the recording's time did not run";
  sender.click(sender.element(".cmp-voice-send"));
  const auto uploaded = uploaded_note(std::chrono::minutes(1));
  ASSERT_TRUE(uploaded) << "the note was not uploaded";
  const auto& [note, length] = *uploaded;
  const auto samples = decoded_samples(people[0].home, note);
  ASSERT_TRUE(samples) << "the note does not decode";
  const double seconds = static_cast<double>(samples->size()) / 16000.0;
  // As long as it was recorded (7.5 s and the moment the send took), and as it says.
  EXPECT_GE(seconds, 7.4);
  EXPECT_LE(seconds, 10.0);
  EXPECT_NEAR(std::stod(length) / 1000.0, seconds, 0.1) << "declared " << length << " ms";
  // The tone throughout: no gap a listener would hear.
  EXPECT_LT(longest_silence_ms(*samples), 200) << "a note of " << seconds << " s";
}

// The program's microphone is the page's that recorded and the account's: a reload
// mid-note and a sign-out mid-note each close the sound server's record stream.
TEST_F(ComposerPrograms, AVoiceCaptureEndsWithThePageAndTheAccountThatStartedIt) {
  ToneMicrophone microphone(people[0].home);
  ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
  ASSERT_NO_FATAL_FAILURE(start(0, {microphone.env()}));
  auto& sender = people[0].p();
  const auto streams = [&](std::size_t n) {
    return vy::testing::wait_until([&] { return microphone.recordings() == n; });
  };
  for (const char* end : {"location.reload();", "window.__VY__.invoke('auth_sign_out', {erase: false});"}) {
    SCOPED_TRACE(end);
    ASSERT_TRUE(open_group(sender));
    ASSERT_TRUE(record(sender, "0:01"));
    ASSERT_TRUE(streams(1)) << "the note records from no stream";
    sender.run(std::string(end) + " return true;");
    EXPECT_TRUE(streams(0)) << "the microphone still records";
  }
  ASSERT_TRUE(sender.wait_for("return !document.querySelector('main.chat');")) << "the sign-out did not show";
}

// The staging refuses the note at its stop (fifty files wait already): the note is
// kept, the real reason is shown, and once there is room it is sent whole.
TEST_F(ComposerPrograms, ANoteTheStagingRefusesIsKeptAndSentOnceThereIsRoom) {
  ToneMicrophone microphone(people[0].home);
  ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
  ASSERT_NO_FATAL_FAILURE(start(0, {microphone.env()}));
  auto& sender = people[0].p();
  ASSERT_TRUE(open_group(sender));
  sender.run("window.__tokens = []; (async () => { for (let i = 0; i < 50; i++) {"
             " const s = await window.__VY__.invoke('files_stage_bytes', new Uint8Array([1, 2, 3]),"
             " {headers: {'x-vy-name': 'n' + i + '.txt', 'x-vy-kind': 'file'}}); window.__tokens.push(s.token); } })();"
             " return true;");
  ASSERT_TRUE(sender.wait_for("return window.__tokens.length === 50;")) << "the staging did not fill";
  ASSERT_TRUE(record(sender, "0:02"));
  sender.click(sender.element(".cmp-voice-send"));
  EXPECT_TRUE(sender.wait_for(toast_says("That's a lot of files at once"))) << "the staging's refusal is not shown";
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('[data-testid=voice-row][data-unsent]');"))
      << "the note was not kept";
  EXPECT_EQ(sender.run(toast_says("Hold on a little longer")), json::value(false)) << "the user is blamed";
  save_screenshot(sender, "composer-voice-staging-refused-window.png");
  sender.run("window.__VY__.invoke('files_unstage', {token: window.__tokens[0]}); return true;");
  sender.click(sender.element("[data-testid=voice-row][data-unsent] .cmp-voice-send"));
  const auto uploaded = uploaded_note(std::chrono::minutes(1));
  ASSERT_TRUE(uploaded) << "the kept note was not sent";
  const auto samples = decoded_samples(people[0].home, uploaded->bytes);
  ASSERT_TRUE(samples) << "the note does not decode";
  EXPECT_GE(static_cast<double>(samples->size()) / 16000.0, 1.5);
  EXPECT_GT(decoded_rms(people[0].home, uploaded->bytes), 1000.0) << "the kept note lost its sound";
}

// The microphone the note records from goes mid-note (its module unloaded): the sound
// server would carry the stream on from the other microphone. The note ends, says
// why, and what was recorded is kept and sent: the first microphone's tone alone.
TEST_F(ComposerPrograms, AMicrophoneThatGoesMidNoteEndsTheNoteAndKeepsWhatItRecorded) {
  ToneMicrophone microphone(people[0].home);
  ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
  const auto module = microphone.pactl("load-module module-sine-source rate=48000 frequency=880 source_name=chosen");
  ASSERT_TRUE(module) << "no second microphone";
  ASSERT_TRUE(microphone.pactl("set-default-source chosen"));
  ASSERT_NO_FATAL_FAILURE(start(0, {microphone.env()}));
  auto& sender = people[0].p();
  ASSERT_TRUE(open_group(sender));
  ASSERT_TRUE(record(sender, "0:03"));
  ASSERT_TRUE(microphone.pactl("set-default-source tone"));
  ASSERT_TRUE(microphone.pactl("unload-module " + std::string(module->substr(0, module->find_first_of("\r\n")))));
  EXPECT_TRUE(sender.wait_for(toast_says("The microphone went away"))) << "nothing said the microphone went";
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('[data-testid=voice-row][data-unsent]');"))
      << "what was recorded was not kept";
  EXPECT_TRUE(vy::testing::wait_until([&] { return microphone.recordings() == 0; })) << "the other microphone records on";
  save_screenshot(sender, "composer-voice-microphone-lost-window.png");
  sender.click(sender.element("[data-testid=voice-row][data-unsent] .cmp-voice-send"));
  const auto uploaded = uploaded_note(std::chrono::minutes(1));
  ASSERT_TRUE(uploaded) << "the kept note was not sent";
  const auto samples = decoded_samples(people[0].home, uploaded->bytes);
  ASSERT_TRUE(samples) << "the note does not decode";
  // Every 100 ms that holds sound is the 880 Hz tone (176 zero crossings), none the
  // default microphone's 440 Hz (88).
  std::size_t loud = 0, low = 0;
  for (std::size_t at = 0; at + 1600 <= samples->size(); at += 1600) {
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = at; i < at + 1600; ++i) {
      sum += static_cast<double>((*samples)[i]) * (*samples)[i];
      if (i > at && ((*samples)[i] < 0) != ((*samples)[i - 1] < 0)) ++crossings;
    }
    if (std::sqrt(sum / 1600) < 1000) continue;
    ++loud;
    if (crossings < 140) ++low;
  }
  EXPECT_GT(loud, 5u) << "the kept note holds little sound";
  EXPECT_EQ(low, 0u) << low << " of " << loud << " loud pieces came from the other microphone";
}

// A sound server that stops answering (SIGSTOP): starting a note is refused within its
// bound, in words, and four starts at once hold up no other command's work.
TEST_F(ComposerPrograms, AFrozenSoundServerRefusesTheNoteAndHoldsUpNothingElse) {
  ToneMicrophone microphone(people[0].home);
  ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
  ASSERT_NO_FATAL_FAILURE(start(0, {microphone.env()}));
  auto& sender = people[0].p();
  ASSERT_TRUE(open_group(sender));
  ASSERT_EQ(kill(microphone.pid(), SIGSTOP), 0);
  // Four starts, as many as the blocking pool has threads, then a note whose samples
  // are encoded there: the note is sent before any start gives up.
  sender.run(
      "window.__order = []; const say = (what) => (a) => window.__order.push(what + JSON.stringify(a));"
      "for (let i = 0; i < 4; i++) window.__VY__.invoke('voice_capture_start', {deviceLabel: null}).then(say('start '), say('start! '));"
      "(async () => { const n = 16000 * 2, bytes = new Uint8Array(2 * n), view = new DataView(bytes.buffer);"
      "for (let i = 0; i < n; i++) view.setInt16(2 * i, Math.round(12000 * Math.sin(2 * Math.PI * 440 * i / 16000)), false);"
      "const staged = await window.__VY__.invoke('files_stage_bytes', bytes, {headers: {'x-vy-name': 'voice.ogg',"
      "  'x-vy-kind': 'voice', 'content-type': 'audio/L16;rate=16000;channels=1'}});"
      "await window.__VY__.invoke('chat_send_voice', {conversationId: " + json::serialize(json::value(group)) +
      ", clientMsgId: crypto.randomUUID(), token: staged.token, durationMs: 2000, options: null});"
      "window.__order.push('sent'); })().catch(say('send! ')); return true;");
  ASSERT_TRUE(sender.wait_for("return window.__order.length === 5;")) << sender.run("return window.__order;");
  const auto order = sender.run("return window.__order;");
  EXPECT_EQ(order.as_array().at(0), json::value("sent")) << order;
  for (const auto& a : order.as_array()) {
    if (a != json::value("sent")) {
      EXPECT_EQ(a, json::value("start {\"error\":\"failed\"}")) << order;
    }
  }
  // The recorder says so.
  sender.click(sender.element("section.chat:not([data-ghost]) button.cmp-mic"));
  EXPECT_TRUE(sender.wait_for(toast_says("Recording didn't start"))) << "the refused start is not shown";
  save_screenshot(sender, "composer-voice-frozen-server-window.png");
  // Thawed, the microphone records again.
  ASSERT_EQ(kill(microphone.pid(), SIGCONT), 0);
  ASSERT_TRUE(record(sender, "0:01"));
  sender.click(sender.element("[data-testid=voice-row] button.ib"));
}

// The longest note the recorder makes (15 minutes) as the page sends it, 16 kHz 16-bit
// samples of a tone: well under the staging cap, staged, encoded and sent whole.
TEST_F(ComposerPrograms, TheLongestNoteTheRecorderMakesIsStagedAndSentWhole) {
  ASSERT_NO_FATAL_FAILURE(start(0));
  auto& sender = people[0].p();
  ASSERT_TRUE(open_group(sender));
  sender.run(
      "window.__sent = null; (async () => {"
      "const rate = 16000, n = rate * 900, bytes = new Uint8Array(2 * n), view = new DataView(bytes.buffer);"
      "for (let i = 0; i < n; i++) view.setInt16(2 * i, Math.round(16000 * Math.sin(2 * Math.PI * 440 * i / rate)), false);"
      "const staged = await window.__VY__.invoke('files_stage_bytes', bytes, {headers: {'x-vy-name': 'voice.ogg',"
      "  'x-vy-kind': 'voice', 'content-type': 'audio/L16;rate=16000;channels=1'}});"
      "await window.__VY__.invoke('chat_send_voice', {conversationId: " + json::serialize(json::value(group)) +
      ", clientMsgId: crypto.randomUUID(), token: staged.token, durationMs: 900000,"
      "  options: {reply_to_id: null, reply_quote: null, silent: false, no_preview: false, send_at: null,"
      "  thread_root_id: null, also_in_chat: false}});"
      "window.__sent = {ok: true, size: bytes.length};"
      "})().catch((e) => { window.__sent = {ok: false, error: JSON.stringify(e)}; }); return true;");
  ASSERT_TRUE(sender.wait_for("return window.__sent !== null;", std::chrono::minutes(3)));
  const auto sent = sender.run("return window.__sent;");
  ASSERT_TRUE(sent.as_object().at("ok").as_bool()) << sent;
  EXPECT_EQ(sent.as_object().at("size"), json::value(28'800'000));
  const auto uploaded = uploaded_note(std::chrono::minutes(3));
  ASSERT_TRUE(uploaded) << "the note was not uploaded";
  const std::string& note = uploaded->bytes;
  // Fifteen minutes of the tone came through the encoder.
  const auto wav = people[0].home / "note.raw";
  const double rms = decoded_rms(people[0].home, note);
  EXPECT_GT(rms, 5000.0);
  const auto samples = (std::filesystem::file_size(wav) - 44) / 2;
  EXPECT_NEAR(static_cast<double>(samples) / 16000.0, 900.0, 1.0);
  EXPECT_TRUE(sender.wait_for("return !!document.querySelector('.msgs .vp-play');")) << "the note is not in the chat";
}

TEST_F(ComposerPrograms, AMessageScheduledFromTheComposerIsDelivered) {
  ASSERT_NO_FATAL_FAILURE(both_in_group(true));
  auto& sender = people[0].p();
  auto& receiver = people[1].p();
  ASSERT_TRUE(type_into(sender, kBox, "Review at nine"));
  sender.run("const b = document.querySelector('section.chat:not([data-ghost]) .cmp-send');"
             "b.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true})); return true;");
  ASSERT_TRUE(sender.wait_for("const i = [...document.querySelectorAll('.cmp-menu [role=menuitem]')].find((x) => x.textContent === 'Schedule message');"
                              "if (i) i.click(); return !!i;"))
      << "no schedule entry in the send menu";
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('[role=dialog]');")) << "no schedule picker";
  save_screenshot(sender, "composer-schedule-window.png");
  sender.run(click_in_dialog("Schedule"));
  const auto scheduled = [&] {
    return service.service().with_world([&](fake::World& w) {
      std::size_t n = 0;
      for (const auto& [id, m] : w.scheduled) n += m.conversation_id == group;
      return n;
    });
  };
  vy::testing::wait_until([&] { return scheduled() != 0; }, vy::testing::kPatience, 100ms);
  ASSERT_EQ(scheduled(), 1u);
  // Scheduled, it waits in the scheduled list: no bubble of the sender's timeline looks
  // sent before it goes (the one shown while it was on its way has gone).
  EXPECT_TRUE(sender.wait_for(
      "return ![...document.querySelectorAll('section.chat:not([data-ghost]) .msg-row.own')].some((r) => r.textContent.includes('Review at nine'));"))
      << "the scheduled message stands in the timeline as if sent";
  service.service().with_world([&](fake::World& w) { w.clock_offset += 72h; return 0; });
  EXPECT_EQ(service.service().deliver_due_scheduled(), 1u);
  EXPECT_TRUE(shows(receiver, "Review at nine")) << "the scheduled message did not arrive";
  save_screenshot(receiver, "composer-scheduled-delivered-window.png");

  // Gone out, it is counted no more: the composer's count goes, and after a restart the
  // chat list fetched afresh (a rename by the other member makes it so) has none either.
  EXPECT_TRUE(sender.wait_for("return !document.querySelector('section.chat:not([data-ghost]) .sch-btn');"))
      << "the scheduled count stayed after the send";
  people[0].program.reset();
  people[0].program = std::make_unique<DrivenProgram>(
      VY_DESKTOP_PROGRAM, service_program_env(people[0].bus, people[0].home, service.api_url(), service.ca_bundle().string()));
  auto& again = people[0].p();
  ASSERT_FALSE(again.session().empty()) << again.failure();
  ASSERT_TRUE(again.wait_for("return !!document.querySelector('main.chat, input[name=login]');"));
  if (again.run(kMainShell) != json::value(true)) {
    ASSERT_TRUE(people[0].sign_in(demo[0]));
  }
  ASSERT_TRUE(open_group(again));
  auto renamed = receiver.invoke("chat_rename", {{"conversationId", group}, {"title", "Reviews"}});
  ASSERT_TRUE(renamed.at("ok").as_bool()) << renamed;
  ASSERT_TRUE(again.wait_for("return document.querySelector('button.row[data-drop-chat=\"" + group +
                             "\"]')?.textContent.includes('Reviews') ?? false;"))
      << "the chat list was not fetched again";
  EXPECT_FALSE(again.run("return !!document.querySelector('section.chat:not([data-ghost]) .sch-btn');").as_bool())
      << "the scheduled count came back after the restart: "
      << again.run("return document.querySelector('.sch-btn')?.textContent ?? '';");
  save_screenshot(again, "composer-scheduled-count-gone-window.png");
}

TEST_F(ComposerPrograms, PastedFilesGoToTheChatPickedAndSystemNotesReadAsSentences) {
  ASSERT_NO_FATAL_FAILURE(both_in_group(false));
  auto& sender = people[0].p();
  auto& receiver = people[1].p();
  // no chat open on the sender's side: the pasted file asks where to go
  sender.run("const dt = new DataTransfer();"
             "dt.items.add(new File([new TextEncoder().encode('quarterly plan')], 'plan.txt', {type: 'text/plain'}));"
             "document.body.dispatchEvent(new ClipboardEvent('paste', {clipboardData: dt, bubbles: true, cancelable: true}));"
             "return true;");
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('[data-testid=send-to-list]');")) << "no Send the files to dialog";
  save_screenshot(sender, "send-files-to-window.png");
  ASSERT_TRUE(sender.wait_for("const b = [...document.querySelectorAll('[data-testid=send-to-list] button.row')].find((x) => x.textContent.includes('Demo group'));"
                              "if (b) b.click(); return !!b;"));
  ASSERT_TRUE(sender.wait_for("return !!document.querySelector('section.chat:not([data-ghost]) .tray');")) << "the file was not staged";
  sender.click(sender.element("section.chat:not([data-ghost]) .cmp-send"));
  EXPECT_TRUE(shows(receiver, "plan.txt")) << "the file did not arrive";

  // a rename is a note both read as a sentence
  auto renamed = sender.invoke("chat_rename", {{"conversationId", group}, {"title", "Plans"}});
  ASSERT_TRUE(renamed.at("ok").as_bool()) << renamed;
  EXPECT_TRUE(receiver.wait_for("return [...document.querySelectorAll('.msg-system')].some((n) => n.textContent.includes('renamed the chat to “Plans”'));"))
      << "no rename note";
  EXPECT_TRUE(sender.wait_for("return [...document.querySelectorAll('.msg-system')].some((n) => n.textContent === 'You renamed the chat to “Plans”');"));
  save_screenshot(receiver, "system-note-window.png");
}

// A sent message's text never comes back as the draft: typed with a pause (the pause
// saves it), Tab, a click back into the box, End, more text, Enter; in another chat a
// message from the other member changes the group's row; back in the group the box is
// empty.
TEST_F(ComposerPrograms, ASentMessagesTextDoesNotComeBackAsTheDraft) {
  start(0);
  start(1);
  auto& p = people[0].p();
  ASSERT_TRUE(open_group(p));
  const auto kept = [&] {
    return service.service().with_world([&](fake::World& w) {
      const auto* m = w.conversations.at(group).member(me);
      auto it = m->drafts.find("");
      return it == m->drafts.end() ? std::string() : it->second.text;
    });
  };
  const std::string box = p.element(kBox);
  p.type(box, "Stale test");
  vy::testing::wait_until([&] { return !kept().empty(); }, vy::testing::kPatience, 100ms);
  ASSERT_EQ(kept(), "Stale test") << "the pause did not save the draft";
  ASSERT_TRUE(p.wait_for("return document.querySelector('button.row[data-drop-chat=\"" + group +
                         "\"]') !== null;"));
  p.type(box, "\uE004");  // Tab
  ASSERT_TRUE(p.wait_for(std::string("return document.activeElement !== document.querySelector('") + kBox + "');"))
      << "Tab left the focus in the box";
  p.click(box);
  p.type(box, "\uE010");  // End
  p.type(box, " sent now");
  ASSERT_TRUE(p.wait_for(std::string("return document.querySelector('") + kBox + "').value === 'Stale test sent now';"));
  p.type(box, "\uE007");  // Enter
  ASSERT_TRUE(shows(p, "Stale test sent now")) << "the message was not sent";
  ASSERT_TRUE(p.wait_for(std::string("return document.querySelector('") + kBox + "').value === '';"));

  // Another chat; the group's summary changes there.
  const std::string other = service.service().with_world([&](fake::World& w) {
    std::string found;
    for (const auto& [id, c] : w.conversations)
      if (id != group && c.member(me) && (found.empty() || c.kind != "dm")) found = id;
    return found;
  });
  ASSERT_FALSE(other.empty()) << "the demo gives the account no second chat";
  p.click(p.element("button.row[data-drop-chat='" + other + "']"));
  ASSERT_TRUE(p.wait_for("return document.querySelector('section.chat:not([data-ghost])')?.querySelector('textarea.cin') !== null"
                         " && !!document.querySelector('button.row[data-drop-chat=\"" + other + "\"][aria-current]');"))
      << "the other chat did not open";
  auto answer = people[1].p().invoke("chat_send", {{"conversationId", group}, {"clientMsgId", "00000000-0000-4000-8000-000000003001"},
                                                   {"body", "Seen it"},
                                                   {"options", json::object{{"reply_to_id", nullptr}, {"reply_quote", nullptr}, {"silent", false},
                                                                            {"no_preview", false}, {"send_at", nullptr}, {"thread_root_id", nullptr},
                                                                            {"also_in_chat", false}}}});
  ASSERT_TRUE(answer.at("ok").as_bool()) << answer;
  ASSERT_TRUE(p.wait_for("return !!document.querySelector('button.row[data-drop-chat=\"" + group +
                         "\"]')?.textContent.includes('Seen it');"))
      << "the group's row did not change";
  ASSERT_TRUE(open_group(p));
  ASSERT_TRUE(shows(p, "Seen it"));
  EXPECT_EQ(p.run(std::string("return document.querySelector('") + kBox + "').value;"), json::value(""))
      << "the sent text came back as the draft";
  vy::testing::wait_until([&] { return kept().empty(); }, vy::testing::kPatience, 100ms);
  EXPECT_EQ(kept(), "") << "the service keeps the sent text as the draft";
  save_screenshot(p, "composer-no-draft-after-send-window.png");
}

TEST_F(ComposerPrograms, ADraftOutlivesTheProgramThatTypedIt) {
  start(0);
  auto& first = people[0].p();
  ASSERT_TRUE(open_group(first));
  ASSERT_TRUE(type_into(first, kBox, "Notes for Monday"));
  const auto kept = [&] {
    return service.service().with_world([&](fake::World& w) {
      const auto* m = w.conversations.at(group).member(me);
      auto it = m->drafts.find("");
      return it == m->drafts.end() ? std::string() : it->second.text;
    });
  };
  vy::testing::wait_until([&] { return !kept().empty(); }, vy::testing::kPatience, 100ms);
  ASSERT_EQ(kept(), "Notes for Monday") << "the draft did not reach the service";
  people[0].program.reset();

  // a new program signs in afresh; the box holds the draft when the chat opens
  people[0].program = std::make_unique<DrivenProgram>(
      VY_DESKTOP_PROGRAM, service_program_env(people[0].bus, people[0].home, service.api_url(), service.ca_bundle().string()));
  auto& again = people[0].p();
  ASSERT_FALSE(again.session().empty()) << again.failure();
  // Restored or asked to sign in, however long the start takes on a busy machine.
  ASSERT_TRUE(again.wait_for("return !!document.querySelector('main.chat, input[name=login]');"));
  if (again.run(kMainShell) != json::value(true)) {
    ASSERT_TRUE(people[0].sign_in(demo[0]));
  }
  ASSERT_TRUE(open_group(again));
  EXPECT_TRUE(again.wait_for(std::string("return document.querySelector('") + kBox + "').value === 'Notes for Monday';"))
      << "the draft was not taken back";
  save_screenshot(again, "composer-draft-restored-window.png");

  // the name area opens the info panel with the chat's shared media
  again.click(again.element("section.chat:not([data-ghost]) [data-testid=chat-title]"));
  EXPECT_TRUE(again.wait_for("const s = document.querySelector('[data-testid=shared-media]'); return !!s && !!s.querySelector('.hint');"))
      << "no shared media in the info panel";
  EXPECT_TRUE(again.wait_for("return document.querySelector('[data-testid=chat-status]').textContent === '3 members';"));
  save_screenshot(again, "chat-info-shared-window.png");
}

}  // namespace
}  // namespace vy::desktop::testing
