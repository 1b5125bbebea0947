// Payload padding and opening: a short text (the common message), an album of
// ten files with thumbnails, and a link preview with its image. Opening is the
// receiving side's whole check (size, padding, reading, re-encoding, validation).
// Items per second is the figure to read.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "payload/padding.h"

namespace {

using namespace murmelo::e2e::payload;

FileRef file_ref(std::uint8_t seed) {
  FileRef f;
  f.upload.bytes.fill(seed);
  std::array<std::uint8_t, 32> key{};
  key.fill(seed);
  f.key = FileKey(std::span<const std::uint8_t, 32>(key));
  f.size = 1'500'000;
  f.sha256.bytes.fill(seed);
  f.name = UntrustedName("holiday photo " + std::to_string(seed) + ".jpg");
  f.mime = "image/jpeg";
  f.width = 4032;
  f.height = 3024;
  return f;
}

Payload sample(int kind) {
  Payload p;
  p.id.bytes.fill(1);
  p.at = 1'700'000'000'000;
  if (kind == 0) {
    p.b.value = Body::Text{"See you at the station at half past eight, the usual platform.", std::nullopt, {}};
  } else if (kind == 1) {
    Body::Files album;
    for (std::uint8_t i = 0; i < 10; ++i) {
      FileRef f = file_ref(i);
      FileRef thumb = file_ref(static_cast<std::uint8_t>(i + 100));
      thumb.waveform = Bytes(2000, 7);  // thumbnails carry their bytes' weight
      f.thumb = OptionalBox<FileRef>(std::move(thumb));
      album.files.push_back(std::move(f));
    }
    album.caption = "The whole trip";
    p.b.value = std::move(album);
  } else {
    Body::LinkPreview lp;
    lp.url = "https://example.org/articles/2026/a-long-read";
    lp.title = "A long read";
    lp.description = "What the page says about itself, at some length.";
    lp.image = Bytes(20000, 0);
    (*lp.image)[0] = 0xff;
    (*lp.image)[1] = 0xd8;
    (*lp.image)[2] = 0xff;
    lp.width = 640;
    lp.height = 360;
    p.b.value = std::move(lp);
  }
  return p;
}

void BM_PadPayload(benchmark::State& state) {
  const Payload p = sample(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto out = pad_payload(p);
    if (!out) std::abort();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodePayload(benchmark::State& state) {
  const auto padded = pad_payload(sample(static_cast<int>(state.range(0))));
  if (!padded) std::abort();
  for (auto _ : state) {
    auto p = decode_payload(*padded);
    if (!p) std::abort();
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(padded->size()));
}

// 0: text, 1: album of ten, 2: link preview.
BENCHMARK(BM_PadPayload)->DenseRange(0, 2);
BENCHMARK(BM_DecodePayload)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
