// Decodes a history page of 100 messages, as the service sends it, into the chat
// records, beside Boost.JSON's own parse of the same bytes into its value tree. The
// figure is messages per second; the page reader aims at half of Boost's rate or more.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "json/json.h"
#include "model/pages.h"

namespace {

using namespace murmelo;
using core::Uuid;

constexpr std::size_t kMessages = 100;

Uuid uuid(std::uint32_t group, std::uint32_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = static_cast<std::uint8_t>(group);
  b[6] = 0x40;
  b[8] = 0x80;
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return Uuid(b);
}

// A realistic mix: mostly text, some replies, reactions, link previews, files and
// thread roots, in the service's writing (every key present, nulls included).
core::Message sample(std::uint32_t i) {
  core::Message m;
  m.id = uuid(1, i);
  m.conversation_id = uuid(2, 1);
  m.seq = 1000 + i;
  m.rev = 5000 + i;
  m.sender_id = uuid(3, i % 4);
  m.client_msg_id = uuid(4, i);
  m.body = fmt::format("Message {} of the page: a sentence or two of chat, \"quoted\" words, an é and a line\nbreak.", i);
  m.created_at = fmt::format("2024-05-01T10:{:02}:{:02}.123Z", i / 60, i % 60);
  m.editable_until = "2024-05-01T11:00:00Z";
  if (i % 5 == 0) {
    m.reply_to_id = uuid(1, i - 1);
    m.reply_to = core::ReplyPreview{uuid(1, i - 1), 999 + i, uuid(3, 1), core::MessageKind::text,
                                    std::string("the message this answers"), false};
  }
  if (i % 3 == 0) m.reactions.push_back(core::Reaction{"👍", 2, {uuid(3, 1), uuid(3, 2)}});
  if (i % 7 == 0) {
    m.links = {"https://example.org/article"};
    m.link_preview = core::LinkPreview{uuid(5, i), "https://example.org/article", std::string("Example"),
                                       std::string("An article"), std::string("What the page says about itself."),
                                       true, 1200, 630, std::nullopt};
  }
  if (i % 11 == 0) {
    m.kind = core::MessageKind::file;
    core::Attachment a;
    a.id = uuid(6, i);
    a.filename = core::UntrustedText("report.pdf");
    a.content_type = core::UntrustedText("application/pdf");
    a.size_bytes = 123456;
    a.status = core::AttachmentStatus::ready;
    a.sha256 = std::string(64, 'a');
    a.created_at = "2024-05-01T10:00:00Z";
    m.attachments.push_back(a);
  }
  if (i % 13 == 0) m.thread = core::ThreadSummary{3, std::string("2024-05-01T12:00:00Z"), 2000 + i, {uuid(3, 2)}, true, 1990};
  return m;
}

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
