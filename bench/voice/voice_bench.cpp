// The voice-note encoder on 60 s of a speech-like signal (a gliding tone with noise,
// paused like words) at the rates the page sends. The figure is "realtime": seconds
// of audio encoded per second, so 20 means a minute's note is ready in 3 s.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/voice/ogg_opus.h"

namespace {

namespace vp = vy::desktop::platform;

std::vector<std::int16_t> speechlike(int rate, int seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate) * seconds);
  std::mt19937 noise(7);
  std::normal_distribution<double> n(0, 0.05);
  double phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double pitch = 140 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
    phase += 2 * std::numbers::pi * pitch / rate;
    const double word = std::fmod(t, 0.6) < 0.45 ? 1.0 : 0.05;
    out[i] = static_cast<std::int16_t>(std::clamp(word * (0.4 * std::sin(phase) + 0.2 * std::sin(3 * phase) + n(noise)), -1.0, 1.0) * 32000);
  }
  return out;
}

void BM_EncodeVoice(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  constexpr int kSeconds = 60;
  const auto samples = speechlike(rate, kSeconds);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto ogg = vp::encode_ogg_opus(samples, vp::PcmFormat{rate});
    if (!ogg) state.SkipWithError(ogg.error().c_str());
    bytes = ogg ? ogg->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["kbit_per_s"] = static_cast<double>(bytes) * 8 / 1000 / kSeconds;
}
BENCHMARK(BM_EncodeVoice)->Arg(48000)->Arg(24000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
