// The local copy: the time to write a snapshot into state.db after a real change (one
// new message in one chat: its timeline, its chat-list entry and the order change),
// beside the anchor, a durable replace of a file of the whole body's size (write,
// fsync, rename, fsync of the folder: two fsyncs), the two alternated in one run; the
// time to save an unchanged snapshot again, to load it back, and to take it from the
// chat state; for 30 chats with 60 messages each and for a chat list of 500 (the
// newest 30 of them with details and 60 messages). The counter body_bytes is the size
// of the whole body.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "chat/state/local_copy.h"
#include "local_db/snapshot.h"
#include "runtime/runtime.h"

namespace {

using namespace murmelo::core;
namespace fs = std::filesystem;

Uuid id_of(std::uint8_t kind, std::uint32_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = kind;
  b[6] = 0x40;
  b[8] = 0x80;
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return Uuid(b);
}

std::string time_of(std::uint32_t minutes) {
  const unsigned h = minutes / 60 % 24, m = minutes % 60, d = 1 + minutes / 1440 % 28;
  char buf[32];
  std::snprintf(buf, sizeof buf, "2024-05-%02uT%02u:%02u:00.%03uZ", d, h, m, minutes % 1000);
  return buf;
}

User user_of(std::uint32_t n) {
  User u;
  u.id = id_of(0xa0, n);
  u.username = "user" + std::to_string(n);
  u.display_name = "User Number " + std::to_string(n);
  u.last_seen = LastSeen::recently;
  u.photo = Photo{id_of(0xb0, n), "2024-01-01T00:00:00Z"};
  return u;
}

Message message_of(const Uuid& chat, std::uint32_t chat_n, std::int64_t seq) {
  Message m;
  m.id = id_of(0xe0, chat_n * 1000 + static_cast<std::uint32_t>(seq));
  m.conversation_id = chat;
  m.seq = seq;
  m.rev = seq;
  m.sender_id = id_of(0xa0, static_cast<std::uint32_t>(seq % 5));
  m.client_msg_id = id_of(0xf0, chat_n * 1000 + static_cast<std::uint32_t>(seq));
  m.body = "A message of ordinary length, about as long as people write them in a chat: " +
           std::to_string(seq);
  m.created_at = time_of(static_cast<std::uint32_t>(seq));
  if (seq % 4 == 0) m.reactions.push_back(Reaction{"👍", 2, {id_of(0xa0, 1), id_of(0xa0, 2)}});
  if (seq % 10 == 0)
    m.attachment = Attachment{id_of(0xd0, static_cast<std::uint32_t>(seq)), AttachmentKind::file,
                              UntrustedText("photo.jpg"), UntrustedText("image/jpeg"), 345678, std::nullopt, AttachmentStatus::ready, false, std::nullopt,
                              std::string(64, 'a'), 1280, 960, true, std::nullopt, m.created_at};
  return m;
}

// `chats` chats in the chat state; every one has details and a window of 60 messages.
void fill(ChatState& state, std::uint32_t chats) {
  for (std::uint32_t n = 0; n < chats; ++n) {
    ConversationSummary s;
    s.id = id_of(0xc0, n);
    s.kind = n % 2 ? ConversationKind::dm : ConversationKind::group;
    s.title = "Chat " + std::to_string(n);
    if (s.kind == ConversationKind::dm) s.other_user = user_of(n);
    s.last_seq = 60;
    s.last_read_seq = 58;
    s.unread_count = 2;
    s.last_message = message_of(s.id, n, 60);
    s.last_message_at = time_of(n * 7);
    s.member_count = 5;
    Conversation c;
    c.id = s.id;
    c.kind = s.kind;
    c.title = s.title;
    c.created_by = id_of(0xa0, 1);
    c.last_seq = 60;
    c.created_at = "2023-01-01T00:00:00Z";
    for (std::uint32_t u = 0; u < 5; ++u) c.members.push_back(Member{user_of(u), MemberRole::member, 50, false, {}});
    HistoryWindow w;
    for (std::int64_t seq = 1; seq <= 60; ++seq) w.messages.emplace(seq, message_of(s.id, n, seq));
    state.details[s.id] = std::move(c);
    state.windows[s.id] = std::move(w);
    state.summaries[s.id] = std::move(s);
  }
}

// A session signed in with a files folder of its own, and a chat state of `chats`.
struct Setup {
  explicit Setup(std::uint32_t chats) {
    char tmpl[] = "/tmp/vy-local-db-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    session.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
    session.blocking = &runtime.blocking_pool();
    Me me;
    me.id = id_of(0x11, 1);
    me.username = "bench";
    me.display_name = "Bench";
    session.session.account = SessionAccount{me.id, KeyBytes(std::array<std::uint8_t, 32>{9})};
    session.session.state = AuthState::signed_in(me);
    runtime.block_on([&]() -> Task<void> {
      auto guard = co_await chat.lock();
      fill(*guard, chats);
    }());
    snapshot = *runtime.block_on(take_snapshot(sources()));
  }
  ~Setup() {
    runtime.shutdown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  LocalCopySources sources() { return LocalCopySources{session, chat, read_receipts}; }
  LocalKey key() { return std::as_bytes(std::span(session.session.account->key.bytes())); }
  LocalStore& store() { return *session.local_store->store; }

  fs::path dir;
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  SessionCore session;
  ChatStateCell chat;
  std::atomic<bool> read_receipts{true};
  Snapshot snapshot;
};

std::size_t body_size(const Snapshot& s) {
  murmelo::json::Writer w;
  write_snapshot_json(s, w);
  return w.text().size();
}

// One new message in the kept chat longest without one: it joins
// the end of its timeline, the oldest message leaves, its chat-list entry changes and it
// moves to the top of the three lists; the service's confirmation time moves on.
void advance(Snapshot& s, std::uint32_t turn) {
  if (s.conversations.empty()) return;
  auto to_front = [](auto& list, auto same) {
    auto it = std::find_if(list.begin(), list.end(), same);
    if (it != list.end()) std::rotate(list.begin(), it, it + 1);
  };
  ConversationSummary& last = s.conversations[std::min<std::size_t>(s.conversations.size(), 30) - 1];
  const Uuid id = last.id;
  const std::uint32_t chat_n = id.bytes()[15];
  const std::int64_t seq = 61 + turn;
  const Message m = message_of(id, chat_n, seq);
  last.last_message = m;
  last.last_message_at = time_of(100000 + turn);
  last.last_seq = seq;
  last.unread_count += 1;
  to_front(s.conversations, [&](const ConversationSummary& c) { return c.id == id; });
  to_front(s.details, [&](const Conversation& c) { return c.id == id; });
  to_front(s.timelines, [&](const CachedTimeline& t) { return t.conversation_id == id; });
  if (!s.timelines.empty() && s.timelines.front().conversation_id == id) {
    auto& messages = s.timelines.front().messages;
    messages.push_back(m);
    if (messages.size() > 60) messages.erase(messages.begin());
    s.timelines.front().has_more_before = true;
  }
  s.checked_at += 1;
}

// Write, fsync, rename over, fsync the folder.
void replace_file_durably(const fs::path& dir, const std::string& bytes) {
  const fs::path tmp = dir / "anchor.tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
  fs::rename(tmp, dir / "anchor");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || ::fsync(dfd) != 0) std::abort();
  ::close(dfd);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A changed save and the anchor, alternated; figures in milliseconds.
void BM_ChangedSave(benchmark::State& state) {
  Setup setup(static_cast<std::uint32_t>(state.range(0)));
  Snapshot snapshot = setup.snapshot;
  const std::string anchor_bytes(body_size(snapshot), 'x');
  if (auto first = store_snapshot_row(setup.dir / "files", setup.store(), setup.key(), snapshot); !first)
    state.SkipWithError(first.error().text().c_str());
  std::vector<double> save_ms, anchor_ms;
  std::uint32_t turn = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    replace_file_durably(setup.dir, anchor_bytes);
    auto t1 = std::chrono::steady_clock::now();
    advance(snapshot, turn++);
    auto t2 = std::chrono::steady_clock::now();
    auto written = store_snapshot_row(setup.dir / "files", setup.store(), setup.key(), snapshot);
    auto t3 = std::chrono::steady_clock::now();
    if (!written) state.SkipWithError(written.error().text().c_str());
    anchor_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    save_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
  }
  state.counters["save_median_ms"] = median(save_ms);
  state.counters["two_fsyncs_median_ms"] = median(anchor_ms);
  state.counters["save_per_two_fsyncs"] = median(save_ms) / std::max(median(anchor_ms), 1e-9);
  state.counters["body_bytes"] = static_cast<double>(body_size(snapshot));
}

// An unchanged snapshot saved again: nothing but the head is rewritten.
void BM_Save(benchmark::State& state) {
  Setup setup(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto written = store_snapshot_row(setup.dir / "files", setup.store(), setup.key(), setup.snapshot);
    if (!written) state.SkipWithError(written.error().text().c_str());
  }
  state.counters["body_bytes"] = static_cast<double>(body_size(setup.snapshot));
  state.counters["chats"] = static_cast<double>(setup.snapshot.conversations.size());
}

void BM_Load(benchmark::State& state) {
  Setup setup(static_cast<std::uint32_t>(state.range(0)));
  (void)store_snapshot_row(setup.dir / "files", setup.store(), setup.key(), setup.snapshot);
  for (auto _ : state) {
    auto loaded = load_snapshot(setup.dir / "files", setup.store(), setup.snapshot.me.id.bytes(), setup.key());
    if (!loaded) state.SkipWithError("no snapshot");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["body_bytes"] = static_cast<double>(body_size(setup.snapshot));
}

// Taking the snapshot holds the chat-state lock for its copies.
void BM_Take(benchmark::State& state) {
  Setup setup(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    auto taken = setup.runtime.block_on(take_snapshot(setup.sources()));
    benchmark::DoNotOptimize(taken);
  }
}

BENCHMARK(BM_ChangedSave)->Arg(30)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_Save)->Arg(30)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(30)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Take)->Arg(30)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
