// Decodes a history page of 100 messages, as the service sends it, into the chat
// records, beside Boost.JSON's own parse of the same bytes into its value tree. The
// figure is messages per second; the page reader aims at half of Boost's rate or more.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "json/json.h"
#include "model/page_records.h"
#include "sample_messages.h"

namespace {

using namespace murmelo;
using core::Uuid;
using bench::sample;

constexpr std::size_t kMessages = 100;

const std::string& page_text() {
  static const std::string text = [] {
    core::MessagePage page;
    for (std::uint32_t i = 1; i <= kMessages; ++i) page.items.push_back(sample(i));
    page.has_more = true;
    page.has_more_after = false;
    page.from_seq = 1001;
    page.to_seq = 1100;
    return json::write_text(page);
  }();
  return text;
}

void count(benchmark::State& state) {
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kMessages), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page_text().size()));
}

void BM_DecodeHistoryPage(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    auto page = json::read_text<core::MessagePage>(text, json::Rules::service);
    if (!page) state.SkipWithError(page.error().describe().c_str());
    benchmark::DoNotOptimize(page);
  }
  count(state);
}

void BM_BoostParseHistoryPage(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    auto v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  count(state);
}

void BM_WriteHistoryPage(benchmark::State& state) {
  auto page = json::read_text<core::MessagePage>(page_text(), json::Rules::service).value();
  for (auto _ : state) {
    std::string out = json::write_text(page);
    benchmark::DoNotOptimize(out);
  }
  count(state);
}

BENCHMARK(BM_DecodeHistoryPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostParseHistoryPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteHistoryPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
