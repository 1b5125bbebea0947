// The sticker conversions the file protocol runs per request: a TGS sticker inflated
// and its head checked (a sticker-sized one, and a bomb stopped at the ceiling), and
// the padding of a file for an encrypted send. Figures are bytes per second of input.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "chat/stickers/checks.h"
#include "chat/stickers/tgs.h"

namespace {

namespace mc = murmelo::core;

std::string gzip(const std::string& text, std::size_t repeat) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[64 * 1024];
  for (std::size_t k = 0; k <= repeat; ++k) {
    const bool last = k == repeat;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = last ? 0 : static_cast<uInt>(text.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// About 300 KB of Lottie: many small shape layers.
std::string lottie() {
  std::string layers;
  for (int k = 0; k < 1500; ++k) {
    if (k) layers += ",";
    layers += R"({"ty":4,"ind":)" + std::to_string(k) +
              R"(,"ks":{"o":{"a":0,"k":100},"p":{"a":1,"k":[{"t":0,"s":[10,20]},{"t":60,"s":[200,120]}]}},)"
              R"("shapes":[{"ty":"el","s":{"a":0,"k":[40,40]}},{"ty":"fl","c":{"a":0,"k":[1,0.5,0,1]}}]})";
  }
  return R"({"v":"5.7.4","fr":60,"ip":0,"op":180,"w":512,"h":512,"layers":[)" + layers + "]}";
}

void TgsSticker(benchmark::State& state) {
  const auto file = gzip(lottie(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(mc::tgs_inline_json("application/x-tgsticker", file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["inflated"] = static_cast<double>(lottie().size());
}
BENCHMARK(TgsSticker);

void TgsBomb(benchmark::State& state) {
  const auto bomb = gzip(std::string(1024 * 1024, ' '), 256);  // 256 MiB inflated
  for (auto _ : state) benchmark::DoNotOptimize(mc::tgs_inline_json("application/x-tgsticker", bomb));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bomb.size()));
}
BENCHMARK(TgsBomb);

void PadWebm(benchmark::State& state) {
  const std::string data(300'000, 'w');
  for (auto _ : state) benchmark::DoNotOptimize(mc::pad_sticker_data(data, "video/webm"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(PadWebm);

}  // namespace

BENCHMARK_MAIN();
