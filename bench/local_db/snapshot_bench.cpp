// The local copy: the time to write a snapshot into state.db (serialising and the
// upsert, with synchronous = FULL), to load it back, and to take it from the chat
// state, for 30 chats with 60 messages each and for a chat list of 500 (the newest 30
// of them with details and 60 messages). The counter body_bytes is the size of the
// body written into the row.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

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

BENCHMARK(BM_Save)->Arg(30)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(30)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Take)->Arg(30)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
