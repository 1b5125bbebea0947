// Merging new messages into a chat that holds 10,000 messages: the locked pass alone
// (window, chat-list entry, notification decision and the events it queues; its
// figure counts the time the chat-state lock is held), the whole merge with each
// event written as the desktop writes it for the web view once the lock is released,
// and the whole update_history_window with the chat-state lock on the runtime. The
// window is kept at 10,000 by dropping its oldest message after each merge. Also the
// memory the window holds per message. The goal is 300,000 merges per second of the
// lock's time or more. And a burst into the open chat with and without the page's floor.

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "chat/history/windows.h"
#include "chat/sending/no_encryption.h"
#include "runtime/runtime.h"
#include "sample_messages.h"

namespace {

using namespace murmelo;
using core::ChatEvent;
using core::ChatState;
using core::Message;
using core::Uuid;

constexpr std::uint32_t kHeld = 10'000;
constexpr std::size_t kBatch = 1000;  // merges per iteration of the async figure

const Uuid kChat = bench::uuid(2, 1);
const Uuid kMe = bench::uuid(3, 100);

class Sink : public core::EventSink {
 public:
  explicit Sink(bool write) : write_(write) {}
  void handle_chat_event(ChatEvent event) override {
    ++events;
    if (!write_) return;
    out.clear();
    core::write_chat_event_json(event, out);
    bytes += out.size();
  }
  std::uint64_t events = 0;
  std::uint64_t bytes = 0;

 private:
  bool write_;
  std::string out;
};

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void fill(ChatState& s) {
  s.own_user_id = kMe;
  s.edit_window_seconds = 900;
  core::ConversationSummary summary;
  summary.id = kChat;
  summary.kind = core::ConversationKind::group;
  summary.title = "Team";
  summary.last_seq = 1000 + kHeld;
  summary.last_read_seq = 1000 + kHeld;
  core::HistoryWindow w;
  for (std::uint32_t i = 1; i <= kHeld; ++i) {
    Message m = bench::sample(i);
    w.messages.emplace(m.seq, std::move(m));
  }
  w.newest_seq = 1000 + kHeld;
  w.has_more_before = true;
  summary.last_message = w.messages.rbegin()->second;
  s.summaries.emplace(kChat, std::move(summary));
  s.windows.emplace(kChat, std::move(w));
}

// As after a sign-in: the local history is open, and a plain chat's messages take
// nothing from it.
class PlainChatHistory : public core::LocalHistory {
 public:
  bool is_open() const override { return true; }
  void check_local_consistency(Message&) override {}
  std::optional<Message> message_by_id(const Uuid&) override { return std::nullopt; }
};

struct Chat {
  explicit Chat(bool write) : sink(write) { fill(state); }
  core::ChatOutlet outlet() {
    return core::ChatOutlet{.sink = &sink, .bookkeeping = bookkeeping, .local_copy_dirty = dirty,
                            .attachment_index = index, .local_history = &history, .queue = &queue};
  }
  // The messages merged next, each with the next seq; mostly from others.
  std::vector<Message> incoming() {
    std::vector<Message> out;
    for (std::uint32_t i = 0; i < 997; ++i) out.push_back(bench::sample(kHeld + 1 + i));
    return out;
  }
  static void drop_oldest(ChatState& s, std::size_t n = 1) {
    auto& messages = s.windows.at(kChat).messages;
    for (std::size_t k = 0; k < n && !messages.empty(); ++k) messages.erase(messages.begin());
  }

  ChatState state;
  Sink sink;
  PlainChatHistory history;
  core::EventBookkeeping bookkeeping;
  core::DirtyFlag dirty;
  core::AttachmentIndex index;
  core::EventQueue queue;
  std::int64_t next_seq = 1001 + kHeld;
};

void report(benchmark::State& st, std::uint64_t merged, const Sink& sink) {
  st.counters["messages/s"] = benchmark::Counter(static_cast<double>(merged), benchmark::Counter::kIsRate);
  st.counters["events/message"] = static_cast<double>(sink.events) / static_cast<double>(merged ? merged : 1);
  if (sink.bytes)
    st.counters["event_bytes/message"] = static_cast<double>(sink.bytes) / static_cast<double>(merged ? merged : 1);
}

// The queue is held as the chat-state lock's guard holds it: the events wait for the
// pass's end, and are written and handed over after it.
void locked_pass(benchmark::State& st, bool write) {
  using Clock = std::chrono::steady_clock;
  Chat chat(write);
  auto incoming = chat.incoming();
  const auto out = chat.outlet();
  std::size_t i = 0;
  Clock::duration locked{};
  for (auto _ : st) {
    Message& m = incoming[i++ % incoming.size()];
    m.seq = chat.next_seq++;
    // A message of its own, as a frame's is; built before the lock and moved into the
    // pass, as update_history_window does.
    Message message = m;
    const auto start = Clock::now();
    chat.queue.hold();
    auto follow = core::merge_new_message(out, chat.state, std::move(message), true);
    Chat::drop_oldest(chat.state);
    locked += Clock::now() - start;
    chat.queue.release();
    benchmark::DoNotOptimize(follow);
  }
  report(st, st.iterations(), chat.sink);
  const double seconds = std::chrono::duration<double>(locked).count();
  st.counters["locked_messages/s"] = static_cast<double>(st.iterations()) / (seconds > 0 ? seconds : 1);
}

void BM_MergeLockedPass(benchmark::State& st) { locked_pass(st, false); }
void BM_MergeLockedPassWithEventsWritten(benchmark::State& st) { locked_pass(st, true); }

// The lock's own cost shows here; the window drops its oldest messages once a batch.
void BM_UpdateHistoryWindow(benchmark::State& st) {
  core::Runtime runtime(core::RuntimeOptions{.workers = 1, .blocking_threads = 1});
  auto session = std::make_unique<core::SessionCore>();
  core::ChatStateCell cell;
  Chat chat(false);
  cell.deliver_through(&chat.queue);
  chat.state = ChatState{};
  runtime.block_on([&]() -> core::Task<void> {
    auto s = co_await cell.lock();
    fill(*s);
  }());
  auto incoming = chat.incoming();
  core::NoEncryption no_encryption;
  const core::ChatParts parts{*session, cell, chat.outlet(), no_encryption};
  std::size_t i = 0;
  for (auto _ : st) {
    runtime.block_on([&]() -> core::Task<void> {
      for (std::size_t k = 0; k < kBatch; ++k) {
        Message m = incoming[i++ % incoming.size()];
        m.seq = chat.next_seq++;
        co_await core::update_history_window(parts, std::move(m), true);
      }
      auto s = co_await cell.lock();
      Chat::drop_oldest(*s, kBatch);
    }());
  }
  report(st, st.iterations() * kBatch, chat.sink);
  runtime.shutdown();
}

void BM_WindowMemoryPerMessage(benchmark::State& st) {
  for (auto _ : st) {
    const std::size_t before = heap_in_use();
    auto s = std::make_unique<ChatState>();
    fill(*s);
    const std::size_t after = heap_in_use();
    st.counters["bytes/message"] = static_cast<double>(after - before) / kHeld;
    benchmark::DoNotOptimize(s);
  }
}

// A burst of 30,000 messages into the open chat, its window at the bound: with the page
// scrolled back to the window's oldest message (a floor) and at the newest (none), the
// two run in one process, alternated (--benchmark_enable_random_interleaving). The floor
// holds the window up to its cap, then the bound trims as without one; the goal is the
// burst with a floor within 1.5 x the burst without.
void BM_BurstIntoOpenChat(benchmark::State& st) {
  constexpr std::uint32_t kBurst = 30'000;
  const bool floor = st.range(0) != 0;
  for (auto _ : st) {
    st.PauseTiming();
    Chat chat(true);
    auto& messages = chat.state.windows.at(kChat).messages;
    while (messages.size() > core::kMaxWindowMessages) messages.erase(messages.begin());
    chat.state.open_conversation = kChat;
    if (floor) chat.state.view_floors[kChat] = messages.begin()->first;
    auto incoming = chat.incoming();
    const auto out = chat.outlet();
    st.ResumeTiming();
    for (std::uint32_t k = 0; k < kBurst; ++k) {
      Message m = incoming[k % incoming.size()];
      m.seq = chat.next_seq++;
      chat.queue.hold();
      auto follow = core::merge_new_message(out, chat.state, std::move(m), true);
      chat.queue.release();
      benchmark::DoNotOptimize(follow);
    }
    st.counters["window_after"] = static_cast<double>(chat.state.windows.at(kChat).messages.size());
  }
  st.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * kBurst, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MergeLockedPass);
BENCHMARK(BM_BurstIntoOpenChat)->ArgName("floor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeLockedPassWithEventsWritten);
BENCHMARK(BM_UpdateHistoryWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowMemoryPerMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
