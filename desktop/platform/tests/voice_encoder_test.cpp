// The voice-note encoder: what the page's samples become, checked with an independent
// decoder (opus-tools' opusdec) for length, level and pitch, and the content types and
// sample bodies it takes or refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/voice/ogg_opus.h"
#include "support/temp_dir.h"

namespace vy::desktop::platform {
namespace {

namespace fs = std::filesystem;

// `amplitude` is a share of full scale: 0.5 peaks near 16383. At 48000 Hz, 2.5 seconds give 120000
// samples.
std::vector<std::int16_t> sine(int rate, double seconds, double hz, double amplitude) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * i / rate));
  return out;
}

struct Decoded {
  std::vector<std::int16_t> samples;  // 48 kHz mono
};

// Decodes with opusdec into raw 48 kHz samples; fails the test when it cannot.
Decoded decode(const std::vector<std::uint8_t>& ogg, const vy::testing::TempDir& dir) {
  const fs::path in = dir / "note.ogg", out = dir / "note.raw";
  // The stream is a temporary, closed at the end of this statement, so the note is on disk before
  // opusdec opens it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
  // tail starts at byte 45, past a 44-byte WAV header, which leaves the bare samples.
  const std::string cmd = "opusdec --quiet --rate 48000 --force-wav '" + in.string() + "' '" + (dir / "note.wav").string() +
                          "' && tail -c +45 '" + (dir / "note.wav").string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "opusdec could not decode the note (opus-tools is a test dependency)";
  std::ifstream f(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  Decoded d;
  d.samples.resize(bytes.size() / 2);
  // An empty recording leaves no bytes, and data() may then be null, which memcpy must not be
  // given.
  if (!d.samples.empty()) std::memcpy(d.samples.data(), bytes.data(), d.samples.size() * 2);
  return d;
}

// Root mean square as a share of full scale; a sine of amplitude 0.5 gives about 0.354. Empty
// input gives 0 instead of a division by zero.
double rms(std::span<const std::int16_t> s) {
  double sum = 0;
  for (auto v : s) sum += (v / 32768.0) * (v / 32768.0);
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// Counts one per cycle, a negative sample followed by one at or above zero, so over one second the
// count is the pitch in Hz.
int rising_crossings(std::span<const std::int16_t> s) {
  int n = 0;
  for (std::size_t i = 1; i < s.size(); ++i) n += s[i - 1] < 0 && s[i] >= 0;
  return n;
}

TEST(VoiceEncoder, ASineDecodesBackWithItsLengthLevelAndPitch) {
  for (int rate : {48000, 24000, 16000}) {
    SCOPED_TRACE(rate);
    vy::testing::TempDir dir;
    const auto input = sine(rate, 2.5, 440, 0.5);
    auto ogg = encode_ogg_opus(input, PcmFormat{rate});
    ASSERT_TRUE(ogg.has_value()) << ogg.error();
    ASSERT_GT(ogg->size(), 4u);
    EXPECT_EQ(std::string(ogg->begin(), ogg->begin() + 4), "OggS");
    // About 32 kbit/s: a voice note stays small.
    EXPECT_LT(ogg->size(), 2.5 * 40000 / 8);

    auto d = decode(*ogg, dir);
    // The end trim gives back exactly the recording's length.
    EXPECT_EQ(d.samples.size(), static_cast<std::size_t>(2.5 * 48000));
    // Away from the edges: the level and the pitch of the input.
    std::span<const std::int16_t> middle(d.samples.data() + 24000, 48000);
    // The middle runs from 0.5 s to 1.5 s, one second, so its crossings compare with 440 directly.
    EXPECT_NEAR(rms(middle), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(rising_crossings(middle), 440, 3);
  }
}

TEST(VoiceEncoder, SilenceAndAShortTailStillMakeAWholeStream) {
  vy::testing::TempDir dir;
  // The lengths sit around the 960-sample frame of 48 kHz: none, one, one short, one over, and
  // 144017, which needs several one-second pages. Input and output rates match, so the decoded
  // count must equal n.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{959}, std::size_t{961}, std::size_t{48000 * 3 + 17}}) {
    SCOPED_TRACE(n);
    std::vector<std::int16_t> quiet(n, 0);
    auto ogg = encode_ogg_opus(quiet, PcmFormat{48000});
    ASSERT_TRUE(ogg.has_value()) << ogg.error();
    EXPECT_EQ(decode(*ogg, dir).samples.size(), n);
  }
}

TEST(VoiceEncoder, ContentTypesTakenAndRefused) {
  struct Case {
    const char* type;
    std::optional<int> rate;
  };
  // Names match in any case and a missing channel count means one, but a missing rate is refused.
  // An empty rate reads as 0, which is no Opus rate; the overlong one is stopped while its digits
  // are read.
  const Case cases[] = {
      {"audio/L16;rate=48000;channels=1", 48000},
      {"audio/l16; rate=24000", 24000},
      {"AUDIO/L16;Rate=16000;Channels=1", 16000},
      {"audio/L16;rate=44100;channels=1", std::nullopt},  // not an Opus rate
      {"audio/L16;rate=48000;channels=2", std::nullopt},
      {"audio/L16", std::nullopt},
      {"audio/L16;rate=", std::nullopt},
      {"audio/L16;rate=4800000000000", std::nullopt},
      {"audio/L24;rate=48000", std::nullopt},
      {"application/octet-stream", std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = pcm_format(c.type);
    EXPECT_EQ(f ? std::optional<int>(f->rate) : std::nullopt, c.rate) << c.type;
  }
  EXPECT_FALSE(encode_ogg_opus(std::vector<std::int16_t>(10), PcmFormat{44100}).has_value());
}

TEST(VoiceEncoder, SamplesAreBigEndianAndAnOddBodyIsRefused) {
  const std::byte body[] = {std::byte{0x12}, std::byte{0x34}, std::byte{0xff}, std::byte{0xfe}};
  auto s = l16_samples(body);
  ASSERT_TRUE(s.has_value());
  // 0xff 0xfe is 0xfffe, which as a signed sample is -2.
  EXPECT_EQ(*s, (std::vector<std::int16_t>{0x1234, -2}));
  EXPECT_FALSE(l16_samples(std::span<const std::byte>(body, 3)).has_value());
}

}  // namespace
}  // namespace vy::desktop::platform
