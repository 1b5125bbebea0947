// The voice note's microphone, captured by the program: start, the meter's level, stop
// (the samples staged as a recorded note is, for `chat_send_voice` to encode) and
// cancel. One capture at a time: the program has one microphone. The capture is the
// page's that started it: a new document in its window, the window's close, a
// sign-out and a quit end it, so nothing records that no page shows.

#include "commands/files_send/voice_capture.h"

#include <map>
#include <mutex>
#include <thread>

#include "bridge/contract.gen.h"
#include "bridge/managed_state.h"
#include "bridge/staging.h"
#include "platform/voice/pulse_capture.h"
#include "runtime/notify.h"
#include "runtime/timer.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// The rate a note is kept at: speech loses nothing there (as the page's own capture).
constexpr int kVoiceRate = 16000;
// How long a stop waits for a source that hands its sound over late, in pieces.
constexpr std::chrono::seconds kLateSamples{5};
// How long a start waits for the sound server; one that does not answer by then
// refuses the start (the opening goes on off the command, and is dropped when late).
constexpr std::chrono::seconds kStartPatience{5};
// How long the opening itself keeps trying a server that does not answer.
constexpr std::chrono::seconds kOpenPatience{30};

// The page a capture belongs to: its window, that window's document and the account's
// time (bumped at each sign-out and at the quit).
struct Owner {
  std::string window;
  std::uint64_t page = 0;
  std::uint64_t epoch = 0;
};

// A note the microphone finished that is not staged yet (its staging failed, or the
// source went): a stop stages it.
struct Held {
  std::vector<std::int16_t> samples;
  int rate = kVoiceRate;
  std::int64_t duration_ms = 0;
};

struct Slot {
  std::mutex mutex;
  std::shared_ptr<platform::PulseCapture> capture;
  std::optional<Held> held;
  Owner owner;
  std::map<std::string, std::uint64_t, std::less<>> pages;
  std::uint64_t epoch = 0;

  // Under the mutex.
  Owner current(std::string_view window) {
    auto it = pages.find(window);
    return Owner{std::string(window), it == pages.end() ? 0 : it->second, epoch};
  }
  bool is_current(const Owner& o) {
    auto it = pages.find(o.window);
    return o.epoch == epoch && o.page == (it == pages.end() ? 0 : it->second);
  }
  bool owned_by(std::string_view window) {
    return (capture || held) && owner.window == window && is_current(owner);
  }
  void drop() {
    capture.reset();
    held.reset();
  }
};
Slot& slot() {
  static Slot s;
  return s;
}

CommandError error_of(const char* code) { return CommandError{code, std::nullopt}; }

// Staged as the page stages its samples: big-endian 16-bit ("audio/L16").
mc::Result<StagedFileInfo> stage_samples(Staging& staging, const Held& note) {
  std::vector<std::uint8_t> bytes(note.samples.size() * 2);
  for (std::size_t i = 0; i < note.samples.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(note.samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v & 0xff);
  }
  const std::uint64_t size = bytes.size();
  return staging.stage("voice.ogg", mc::StagedSource::bytes(std::move(bytes)), size, std::chrono::steady_clock::now(),
                       note.rate);
}

// The opening of the microphone, on a thread of its own: a frozen sound server holds
// that thread, not the blocking pool other commands share.
struct Opening {
  std::mutex mutex;
  std::optional<std::expected<std::unique_ptr<platform::PulseCapture>, platform::CaptureRefusal>> result;
  bool abandoned = false;
  mc::Notify done;
};

}  // namespace

void end_voice_capture_of_page(std::string_view window_label) {
  std::shared_ptr<platform::PulseCapture> ended;
  {
    std::lock_guard lock(slot().mutex);
    auto& s = slot();
    auto it = s.pages.find(window_label);
    if (it == s.pages.end()) it = s.pages.emplace(std::string(window_label), 0).first;
    ++it->second;
    if (s.owner.window == window_label) {
      ended = std::move(s.capture);
      s.drop();
    }
  }
}

void end_voice_capture() {
  std::shared_ptr<platform::PulseCapture> ended;
  std::lock_guard lock(slot().mutex);
  ++slot().epoch;
  ended = std::move(slot().capture);
  slot().drop();
}

Task<Answer<boost::json::value>> voice_capture_start(CommandCall call, args::VoiceCaptureStart args) {
  Owner owner;
  {
    std::lock_guard lock(slot().mutex);
    owner = slot().current(call.caller.window_label);
    // A new note replaces whatever the microphone held.
    slot().drop();
  }
  auto opening = std::make_shared<Opening>();
  std::thread([opening, label = args.device_label.value_or("")] {
    // A chosen microphone that is gone records from the default one, as the page did.
    auto started = platform::PulseCapture::start(platform::source_for_label(label), kVoiceRate, kOpenPatience);
    std::lock_guard lock(opening->mutex);
    // A start that gave up waiting drops what opened late.
    if (!opening->abandoned) opening->result = std::move(started);
    opening->done.notify_one();
  }).detach();
  const bool answered = co_await mc::with_timeout(kStartPatience, opening->done.notified());
  std::optional<std::expected<std::unique_ptr<platform::PulseCapture>, platform::CaptureRefusal>> result;
  {
    std::lock_guard lock(opening->mutex);
    opening->abandoned = true;
    result = std::move(opening->result);
  }
  if (!answered || !result) co_return boost::json::value{{"error", "failed"}};
  if (!*result) co_return boost::json::value{{"error", platform::refusal_name(result->error())}};
  std::shared_ptr<platform::PulseCapture> capture = std::move(**result);
  {
    std::lock_guard lock(slot().mutex);
    // The page went, or the account, while the microphone opened: it is not kept.
    if (!slot().is_current(owner)) co_return boost::json::value{{"error", "failed"}};
    slot().held.reset();
    slot().capture = capture;
    slot().owner = std::move(owner);
  }
  co_return boost::json::value{{"rate", kVoiceRate}};
}

Answer<boost::json::value> voice_capture_levels(CommandCall& call) {
  std::shared_ptr<platform::PulseCapture> capture;
  {
    std::lock_guard lock(slot().mutex);
    if (slot().owned_by(call.caller.window_label)) capture = slot().capture;
  }
  if (!capture) return boost::json::value{{"recording", false}};
  const auto captured_ms = static_cast<std::int64_t>(capture->captured() * 1000 / static_cast<std::size_t>(capture->rate()));
  return boost::json::value{{"recording", true}, {"level", capture->level()}, {"capturedMs", captured_ms},
                            {"lost", capture->lost()}};
}

Task<Answer<boost::json::value>> voice_capture_stop(CommandCall call, args::VoiceCaptureStop args) {
  std::shared_ptr<platform::PulseCapture> capture;
  Owner owner;
  std::optional<Held> note;
  {
    std::lock_guard lock(slot().mutex);
    if (!slot().owned_by(call.caller.window_label))
      co_return std::unexpected(CommandError{mc::codes::file_empty, std::nullopt});
    owner = slot().owner;
    capture = slot().capture;
    note = std::move(slot().held);
    slot().held.reset();
  }
  bool lost = false;
  if (capture) {
    // As long as the user recorded, within the limit; a source that delivers late is waited for.
    auto duration_ms = std::min<std::int64_t>(capture->elapsed().count(), std::max<std::int64_t>(0, args.max_ms));
    const auto rate = capture->rate();
    const auto want = static_cast<std::size_t>(duration_ms * rate / 1000);
    auto finish = [capture, want] { return capture->finish(want, kLateSamples); };
    auto samples = co_await mc::run_blocking(call.runtime ? &call.runtime->blocking_pool() : nullptr, std::move(finish));
    lost = capture->lost();
    // A source that stopped giving: the note is as long as what it holds.
    if (samples.size() < want) duration_ms = static_cast<std::int64_t>(samples.size() * 1000 / static_cast<std::size_t>(rate));
    note = Held{std::move(samples), rate, duration_ms};
  }
  std::lock_guard lock(slot().mutex);
  auto& s = slot();
  // Ended meanwhile (the page went, a sign-out, a cancel, a new start): nothing is staged.
  if (!s.is_current(owner) || (capture && s.capture != capture) || (!capture && s.capture))
    co_return std::unexpected(CommandError{mc::codes::file_empty, std::nullopt});
  s.capture.reset();
  if (!note || note->samples.empty()) co_return std::unexpected(CommandError{mc::codes::file_empty, std::nullopt});
  // The microphone went mid-note: what it recorded is kept for the user to send or drop.
  if (lost) {
    s.held = std::move(note);
    co_return std::unexpected(error_of(codes::voice_microphone_lost));
  }
  auto info = stage_samples(*call.staging, *note);
  if (!info) {
    // Kept until it is staged: the page offers to send it again.
    s.held = std::move(note);
    co_return std::unexpected(command_error_from(std::move(info.error())));
  }
  co_return boost::json::value{{"token", info->token.to_string()}, {"durationMs", note->duration_ms}, {"size", note->samples.size() * 2}};
}

Answer<void> voice_capture_cancel(CommandCall& call) {
  std::shared_ptr<platform::PulseCapture> ended;
  std::lock_guard lock(slot().mutex);
  if (slot().owned_by(call.caller.window_label)) {
    ended = std::move(slot().capture);
    slot().drop();
  }
  return Answer<void>{};
}

}  // namespace vy::desktop::commands
