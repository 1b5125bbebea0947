// The voice note's microphone, captured by the program: start, the meter's level, stop
// (the samples staged as a recorded note is, for `chat_send_voice` to encode) and
// cancel. One capture at a time: the program has one microphone.

#include <mutex>

#include "bridge/contract.gen.h"
#include "bridge/managed_state.h"
#include "bridge/staging.h"
#include "platform/voice/pulse_capture.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// The rate a note is kept at: speech loses nothing there (as the page's own capture).
constexpr int kVoiceRate = 16000;
// How long a stop waits for a source that hands its sound over late, in pieces.
constexpr std::chrono::seconds kLateSamples{5};

struct Slot {
  std::mutex mutex;
  std::shared_ptr<platform::PulseCapture> capture;
};
Slot& slot() {
  static Slot s;
  return s;
}

std::shared_ptr<platform::PulseCapture> take_capture() {
  std::lock_guard lock(slot().mutex);
  return std::exchange(slot().capture, nullptr);
}

}  // namespace

Task<Answer<boost::json::value>> voice_capture_start(CommandCall call, args::VoiceCaptureStart args) {
  (void)take_capture();
  auto open_microphone = [label = args.device_label.value_or("")]() {
    // A chosen microphone that is gone records from the default one, as the page did.
    return platform::PulseCapture::start(platform::source_for_label(label), kVoiceRate);
  };
  auto started = co_await mc::run_blocking(call.runtime ? &call.runtime->blocking_pool() : nullptr, std::move(open_microphone));
  if (!started) co_return boost::json::value{{"error", platform::refusal_name(started.error())}};
  std::shared_ptr<platform::PulseCapture> capture = std::move(*started);
  {
    std::lock_guard lock(slot().mutex);
    slot().capture = capture;
  }
  co_return boost::json::value{{"rate", kVoiceRate}};
}

Answer<boost::json::value> voice_capture_levels(CommandCall&) {
  std::shared_ptr<platform::PulseCapture> capture;
  {
    std::lock_guard lock(slot().mutex);
    capture = slot().capture;
  }
  if (!capture) return boost::json::value{{"recording", false}};
  const auto captured_ms = static_cast<std::int64_t>(capture->captured() * 1000 / static_cast<std::size_t>(capture->rate()));
  return boost::json::value{{"recording", true}, {"level", capture->level()}, {"capturedMs", captured_ms},
                            {"broken", capture->broken()}};
}

Task<Answer<boost::json::value>> voice_capture_stop(CommandCall call, args::VoiceCaptureStop args) {
  auto capture = take_capture();
  if (!capture) co_return std::unexpected(CommandError{murmelo::core::codes::file_empty, std::nullopt});
  // As long as the user recorded, within the limit; a source that delivers late is waited for.
  auto duration_ms = std::min<std::int64_t>(capture->elapsed().count(), std::max<std::int64_t>(0, args.max_ms));
  const auto rate = capture->rate();
  const auto want = static_cast<std::size_t>(duration_ms * rate / 1000);
  auto finish = [capture, want] { return capture->finish(want, kLateSamples); };
  auto samples = co_await mc::run_blocking(call.runtime ? &call.runtime->blocking_pool() : nullptr, std::move(finish));
  if (samples.empty()) co_return std::unexpected(CommandError{murmelo::core::codes::file_empty, std::nullopt});
  // A source that stopped giving: the note is as long as what it holds.
  if (samples.size() < want) duration_ms = static_cast<std::int64_t>(samples.size() * 1000 / static_cast<std::size_t>(rate));
  // Staged as the page stages its samples: big-endian 16-bit ("audio/L16").
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v & 0xff);
  }
  const std::uint64_t size = bytes.size();
  auto info = call.staging->stage("voice.ogg", mc::StagedSource::bytes(std::move(bytes)), size,
                                  std::chrono::steady_clock::now(), rate);
  if (!info) co_return std::unexpected(command_error_from(std::move(info.error())));
  co_return boost::json::value{{"token", info->token.to_string()}, {"durationMs", duration_ms}, {"size", size}};
}

Answer<void> voice_capture_cancel(CommandCall&) {
  (void)take_capture();
  return Answer<void>{};
}

}  // namespace vy::desktop::commands
