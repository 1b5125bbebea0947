// The voice note's microphone, captured by the program: start, the meter's level, stop
// (the samples staged as a recorded note is, for `chat_send_voice` to encode) and
// cancel. One capture at a time: the program has one microphone. The capture is the
// page's that started it, in that page's object: a new document in its window, the
// window's close, a sign-out and a quit drop the object, and the capture with it, so
// nothing records that no page shows.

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

}  // namespace

// One page's microphone: the capture under way, or the note it finished that is not
// staged yet (its staging failed, or the source went), which a stop stages. Dropping
// the page drops its capture, which stops reading.
struct VoiceCaptures::Page {
  struct Held {
    std::vector<std::int16_t> samples;
    int rate = kVoiceRate;
    std::int64_t duration_ms = 0;
  };
  std::shared_ptr<platform::PulseCapture> capture;
  std::optional<Held> held;

  bool holds() const { return capture || held; }
  void drop() {
    capture.reset();
    held.reset();
  }
};

namespace {

using Held = VoiceCaptures::Page::Held;

// The program's captures; none without the application.
std::shared_ptr<VoiceCaptures> voice_captures_of(const CommandCall& call) {
  return call.app ? call.app->state().try_get<VoiceCaptures>() : nullptr;
}

// Under the mutex: the window's page, none before its first start.
std::shared_ptr<VoiceCaptures::Page> voice_page(VoiceCaptures& captures, std::string_view window) {
  auto it = captures.pages.find(window);
  return it == captures.pages.end() ? nullptr : it->second;
}

// Under the mutex: whether any page records.
bool microphone_records(const VoiceCaptures& captures) {
  for (const auto& [window, page] : captures.pages)
    if (page->capture) return true;
  return false;
}

// Under the mutex: whatever the microphone held, whichever page held it.
void drop_microphone(VoiceCaptures& captures) {
  for (auto& [window, page] : captures.pages) page->drop();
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

// The page's object goes, its capture with it, once the lock is let go; a start or a
// stop under way holds the page it began with and finds it is no longer the window's.
void VoiceCaptures::end_page(std::string_view window_label) {
  std::shared_ptr<Page> ended;
  std::lock_guard lock(mutex);
  if (auto it = pages.find(window_label); it != pages.end()) {
    ended = std::move(it->second);
    pages.erase(it);
  }
}

void VoiceCaptures::end_all() {
  std::map<std::string, std::shared_ptr<Page>, std::less<>> ended;
  std::lock_guard lock(mutex);
  ended.swap(pages);
}

Task<Answer<boost::json::value>> voice_capture_start(CommandCall call, args::VoiceCaptureStart args) {
  auto captures = voice_captures_of(call);
  if (!captures) co_return boost::json::value{{"error", "failed"}};
  std::shared_ptr<VoiceCaptures::Page> page;
  {
    std::lock_guard lock(captures->mutex);
    auto& current = captures->pages[call.caller.window_label];
    if (!current) current = std::make_shared<VoiceCaptures::Page>();
    page = current;
    // A new note replaces whatever the microphone held.
    drop_microphone(*captures);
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
    std::lock_guard lock(captures->mutex);
    // The page went, or the account, while the microphone opened: it is not kept.
    if (voice_page(*captures, call.caller.window_label) != page) co_return boost::json::value{{"error", "failed"}};
    drop_microphone(*captures);
    page->capture = capture;
  }
  co_return boost::json::value{{"rate", kVoiceRate}};
}

Answer<boost::json::value> voice_capture_levels(CommandCall& call) {
  std::shared_ptr<platform::PulseCapture> capture;
  if (auto captures = voice_captures_of(call)) {
    std::lock_guard lock(captures->mutex);
    if (auto page = voice_page(*captures, call.caller.window_label)) capture = page->capture;
  }
  if (!capture) return boost::json::value{{"recording", false}};
  const auto captured_ms = static_cast<std::int64_t>(capture->captured() * 1000 / static_cast<std::size_t>(capture->rate()));
  return boost::json::value{{"recording", true}, {"level", capture->level()}, {"capturedMs", captured_ms},
                            {"lost", capture->lost()}};
}

Task<Answer<boost::json::value>> voice_capture_stop(CommandCall call, args::VoiceCaptureStop args) {
  auto captures = voice_captures_of(call);
  if (!captures) co_return std::unexpected(CommandError{mc::codes::file_empty, std::nullopt});
  std::shared_ptr<VoiceCaptures::Page> page;
  std::shared_ptr<platform::PulseCapture> capture;
  std::optional<Held> note;
  {
    std::lock_guard lock(captures->mutex);
    page = voice_page(*captures, call.caller.window_label);
    if (!page || !page->holds()) co_return std::unexpected(CommandError{mc::codes::file_empty, std::nullopt});
    capture = page->capture;
    note = std::move(page->held);
    page->held.reset();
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
  std::lock_guard lock(captures->mutex);
  // Ended meanwhile (the page went, a sign-out, a cancel, a new start): nothing is staged.
  if (voice_page(*captures, call.caller.window_label) != page || (capture && page->capture != capture) ||
      (!capture && microphone_records(*captures)))
    co_return std::unexpected(CommandError{mc::codes::file_empty, std::nullopt});
  page->capture.reset();
  if (!note || note->samples.empty()) co_return std::unexpected(CommandError{mc::codes::file_empty, std::nullopt});
  // The microphone went mid-note: what it recorded is kept for the user to send or drop.
  if (lost) {
    page->held = std::move(note);
    co_return std::unexpected(error_of(codes::voice_microphone_lost));
  }
  auto info = stage_samples(*call.staging, *note);
  if (!info) {
    // Kept until it is staged: the page offers to send it again.
    page->held = std::move(note);
    co_return std::unexpected(command_error_from(std::move(info.error())));
  }
  co_return boost::json::value{{"token", info->token.to_string()}, {"durationMs", note->duration_ms}, {"size", note->samples.size() * 2}};
}

Answer<void> voice_capture_cancel(CommandCall& call) {
  auto captures = voice_captures_of(call);
  if (!captures) return Answer<void>{};
  std::shared_ptr<platform::PulseCapture> ended;
  std::lock_guard lock(captures->mutex);
  if (auto page = voice_page(*captures, call.caller.window_label); page && page->holds()) {
    ended = std::move(page->capture);
    page->drop();
  }
  return Answer<void>{};
}

}  // namespace vy::desktop::commands
