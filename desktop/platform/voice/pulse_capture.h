#pragma once
// The microphone for a voice note, read by the program from PulseAudio on a thread of
// its own. The web view's capture loses what a source of high latency hands over in
// one piece (a source that delivers two seconds at a time left a note of bursts);
// read here, every sample the source gives is kept, whenever it comes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vy::desktop::platform {

// Why a capture did not start, as the recorder tells the user.
enum class CaptureRefusal { denied, missing, failed };
std::string_view refusal_name(CaptureRefusal refusal);

// The PulseAudio source whose description (what the web view lists as the device's
// label) or name is `label`; none when no source has it or the server does not answer.
std::optional<std::string> source_for_label(const std::string& label);

class PulseCapture {
 public:
  // Mono 16-bit samples at `rate` from `source` (the server's default when none),
  // read until stopped. Blocks until the server has opened the stream, or refused it,
  // or `patience` has gone by without an answer (a frozen server: "failed").
  static std::expected<std::unique_ptr<PulseCapture>, CaptureRefusal> start(const std::optional<std::string>& source,
                                                                            int rate,
                                                                            std::chrono::milliseconds patience);
  ~PulseCapture();  // stops reading
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  int rate() const { return rate_; }
  // Time since the capture started.
  std::chrono::milliseconds elapsed() const;
  // The meter's level of the latest samples: the smaller of 1 and four times their RMS.
  double level() const;
  std::size_t captured() const;
  // Whether the source went away, or the server moved the stream to another one, or
  // the server itself went: reading has stopped there, and what came before stays.
  bool lost() const;

  // Stops and hands over the first `want` samples, waiting up to `patience` for a source
  // that is still to deliver them; fewer when it does not.
  std::vector<std::int16_t> finish(std::size_t want, std::chrono::milliseconds patience);

  struct Shared;

 private:
  PulseCapture(std::shared_ptr<Shared> shared, int rate);
  std::shared_ptr<Shared> shared_;
  int rate_;
};

}  // namespace vy::desktop::platform
