// Decodes a mixed stream of 100,000 realtime frames (new messages with every part a
// message can carry, typing, presence and read marks) into events, beside Boost.JSON's
// own parse of the same bytes. Figures are frames per second (items_per_second); the
// goal is at least 1.2 times Boost's parse. Run the two alternated for that figure:
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=6.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "realtime/frame.h"

namespace {

// A multiple of four, so the stream holds exactly 25,000 frames of each kind.
constexpr std::size_t kFrames = 100000;

// Gives the same id for the same number, which keeps the stream identical from run to run: 1
// becomes 00000001-0b7d-4e3a-9c11-000000001eef. The widths are minimums, so n must stay below 2^32
// for the first group to keep its eight digits.
std::string uuid(std::size_t n) { return fmt::format("{:08x}-0b7d-4e3a-9c11-{:012x}", n, n * 7919); }

// Everything varies with i alone. For i = 4 the message has seq 5, replies to seq 4 and its thread
// was last answered at seq 7. The offsets of 1,000,000 and 2,000,000 keep the client and reply ids
// apart from the message ids, which stay below 100,000.
std::string message_frame(std::size_t i) {
  return fmt::format(
      R"({{"type":"message.created","data":{{"id":"{0}","conversation_id":"{1}","seq":{3},"rev":{3},"sender_id":"{2}",)"
      R"("client_msg_id":"{4}","kind":"text","body":"Message {3}: see the notes from \"Tuesday\" at https://example.org/notes/{3}\nthanks \u00e9",)"
      R"("reply_to_id":"{5}","reply_to":{{"id":"{5}","seq":{6},"sender_id":"{1}","kind":"text","snippet":"the earlier one","deleted":false}},)"
      R"("reply_quote":"earlier","forwarded_from":{{"sender_id":"{2}","message_id":"{5}","sent_at":"2024-05-01T09:00:00Z"}},"silent":false,)"
      R"("reactions":[{{"emoji":"\ud83d\udc4d","count":2,"user_ids":["{1}","{2}"]}},{{"emoji":"\u2764\ufe0f","count":1,"user_ids":["{2}"]}}],)"
      R"("poll":null,"pinned_at":null,"pinned_by":null,"mentions":["{1}"],"edited_at":null,"deleted_at":null,"deleted_by":null,)"
      R"("created_at":"2024-05-01T10:00:00.123Z","editable_until":"2024-05-01T10:15:00.123Z",)"
      R"("attachment":null,"attachments":[{{"id":"{4}","kind":"file","filename":"notes-{3}.pdf","content_type":"application/pdf",)"
      R"("size_bytes":123456,"duration_ms":null,"status":"ready","encrypted":false,"rejected_reason":null,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
      R"("width":null,"height":null,"has_thumb":true,"preview":null,"created_at":"2024-05-01T10:00:00Z"}}],)"
      R"("links":["https://example.org/notes/{3}"],"link_preview":{{"id":"{5}","url":"https://example.org/notes/{3}","site_name":"Example",)"
      R"("title":"Notes","description":"What we said","has_image":false,"image_width":null,"image_height":null,"image_preview":null}},)"
      R"("thread_root_id":null,"also_in_chat":false,"thread":{{"reply_count":3,"last_reply_at":"2024-05-01T11:00:00Z","last_reply_seq":{7},)"
      R"("repliers":["{1}","{2}"],"following":true,"last_read_seq":{6}}},"sticker":null}}}})",
      uuid(i), uuid(i % 50), uuid(i % 7 + 100), i + 1, uuid(i + 1000000), uuid(i + 2000000), i, i + 3);
}

// One frame in four of each kind, interleaved as a busy account would see them.
const std::vector<std::string>& stream() {
  // Built once, on the first call, and then shared, so both benchmarks read the very same bytes.
  static const std::vector<std::string> frames = [] {
    std::vector<std::string> v;
    v.reserve(kFrames);
    // Each case adds exactly one frame, so i is also the frame's place in the stream.
    for (std::size_t i = 0; v.size() < kFrames; ++i) {
      switch (i % 4) {
        case 0: v.push_back(message_frame(i)); break;
        case 1:
          v.push_back(fmt::format(R"({{"type":"typing","data":{{"conversation_id":"{}","user_id":"{}","action":"typing"}}}})",
                                  uuid(i % 50), uuid(i % 7 + 100)));
          break;
        case 2:
          // Only i = 2, 6, 10 and so on come here, so i % 8 is 2 or 6 and the frames alternate
          // between online and offline.
          v.push_back(fmt::format(
              R"({{"type":"presence","data":{{"user_id":"{}","online":{},"last_seen_at":"2024-05-01T10:00:00Z","last_seen":"recently"}}}})",
              uuid(i % 7 + 100), i % 8 < 4 ? "true" : "false"));
          break;
        default:
          v.push_back(fmt::format(R"({{"type":"conversation.read","data":{{"conversation_id":"{}","user_id":"{}","seq":{}}}}})",
                                  uuid(i % 50), uuid(i % 7 + 100), i));
      }
    }
    return v;
  }();
  return frames;
}

std::int64_t stream_bytes() {
  std::int64_t n = 0;
  for (const auto& f : stream()) n += static_cast<std::int64_t>(f.size());
  return n;
}

// A single frame that fails to decode ends the benchmark with its error, so no figure comes from a
// partly decoded stream.
void BM_DecodeFrames(benchmark::State& state) {
  // Fetched before the loop, which keeps the building of the frames out of the measured time.
  const auto& frames = stream();
  for (auto _ : state) {
    for (const auto& f : frames) {
      auto event = murmelo::core::decode_realtime_frame(f);
      if (!event) {
        state.SkipWithError(std::string(event.error().message()).c_str());
        return;
      }
      benchmark::DoNotOptimize(event);
    }
  }
  // One iteration is the whole stream: 3 iterations count as 300,000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
  state.SetBytesProcessed(state.iterations() * stream_bytes());
}

// Parses into Boost's general value tree and builds no events. No check is needed, as parse()
// throws on malformed input. Each value is destroyed inside the loop, as the events are above, so
// both figures include the release.
void BM_BoostParse(benchmark::State& state) {
  const auto& frames = stream();
  for (auto _ : state) {
    for (const auto& f : frames) {
      auto v = boost::json::parse(f);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
  state.SetBytesProcessed(state.iterations() * stream_bytes());
}

// The time shown is for all 100,000 frames: 250 ms would be 400,000 frames a second.
BENCHMARK(BM_DecodeFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
