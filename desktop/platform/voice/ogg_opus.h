#pragma once
// The voice-note encoder: mono 16-bit PCM into an Ogg Opus file. The web view's media
// recorder records no format on this platform, so the microphone's samples (captured by
// the program, or by the page in a plain browser) are staged and the program encodes them.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vy::desktop::platform {

// What the page sends: "audio/L16;rate=<r>;channels=1" (big-endian samples, as the
// media type defines them) at one of Opus's input rates.
struct PcmFormat {
  int rate = 48000;
};
// The format of a content type, or none when it is not mono L16 at an Opus rate.
std::optional<PcmFormat> pcm_format(std::string_view content_type);

// Big-endian 16-bit samples into host order; none when the byte count is odd.
std::optional<std::vector<std::int16_t>> l16_samples(std::span<const std::byte> bytes);

struct VoiceEncoding {
  int bitrate = 32000;  // speech at this rate is transparent for a voice note
  int complexity = 9;
};

// The samples as an Ogg Opus stream (20 ms packets, a page about every second),
// or the encoder's error text.
std::expected<std::vector<std::uint8_t>, std::string> encode_ogg_opus(std::span<const std::int16_t> samples,
                                                                      PcmFormat format,
                                                                      VoiceEncoding settings = {});

}  // namespace vy::desktop::platform
