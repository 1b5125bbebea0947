// The microphone's capture against a PulseAudio server of the test's own, whose default
// source (a sine tone) hands its sound over two seconds at a time: every sample comes,
// however late; a chosen microphone is found by its label; what cannot be opened says why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/voice/pulse_capture.h"
#include "processes.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vy::desktop::platform {
namespace {

using namespace std::chrono_literals;

// The longest run of 10 ms windows quieter than a whisper, in ms (the tone is far louder).
int longest_silence_ms(const std::vector<std::int16_t>& samples, int rate) {
  const std::size_t window = static_cast<std::size_t>(rate / 100);
  int longest = 0, run = 0;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    run = std::sqrt(sum / static_cast<double>(window)) < 300 ? run + 10 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

class PulseCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(microphone.env().empty()) << "no PulseAudio server with a tone source";
    const auto& env = microphone.env();
    server = env.substr(env.find('=') + 1);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("PULSE_SERVER"); }
  bool pactl(const std::string& args) {
    return std::system(("PULSE_SERVER=" + server + " pactl " + args + " >/dev/null 2>&1").c_str()) == 0;
  }

  vy::testing::TempDir home;
  vy::desktop::testing::ToneMicrophone microphone{home};
  std::string server;
};

TEST_F(PulseCaptureTest, EverySampleOfASlowSourceIsKeptAndTheMeterSeesIt) {
  auto capture = PulseCapture::start(std::nullopt, 16000, 10s);
  ASSERT_TRUE(capture) << refusal_name(capture.error());
  // Asked at once for three seconds, more than the source's first piece: the rest is
  // waited for, and no more than asked is handed over.
  const auto samples = (*capture)->finish(3 * 16000, 10s);
  EXPECT_EQ(samples.size(), 3u * 16000);
  EXPECT_LT(longest_silence_ms(samples, 16000), 100);
  EXPECT_GT((*capture)->level(), 0.5);
}

TEST_F(PulseCaptureTest, AChosenMicrophoneIsFoundByItsLabel) {
  ASSERT_TRUE(pactl("load-module module-null-sink sink_name=desk sink_properties=device.description=Desk"));
  const struct {
    std::string label;
    std::optional<std::string> source;
  } cases[] = {
      {"Monitor of Desk", "desk.monitor"}, {"tone", "tone"}, {"Desk mic", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(source_for_label(c.label), c.source) << c.label;
  // And records from it.
  auto capture = PulseCapture::start(std::string("desk.monitor"), 16000, 10s);
  ASSERT_TRUE(capture);
  EXPECT_TRUE(vy::testing::wait_until([&] { return (*capture)->captured() > 1600; }));
}

TEST_F(PulseCaptureTest, WhatCannotBeOpenedSaysWhy) {
  auto gone = PulseCapture::start(std::string("no.such.source"), 16000, 10s);
  ASSERT_FALSE(gone);
  EXPECT_EQ(refusal_name(gone.error()), "missing");
  ::setenv("PULSE_SERVER", ("unix:" + (home / "none").string()).c_str(), 1);
  auto unreachable = PulseCapture::start(std::nullopt, 16000, 10s);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(refusal_name(unreachable.error()), "missing");
  EXPECT_EQ(source_for_label("tone"), std::nullopt);
  EXPECT_FALSE(PulseCapture::start(std::nullopt, 0, 10s));
}

}  // namespace
}  // namespace vy::desktop::platform
