// Start-up figures of the chat state: from start to the chat list shown from a local
// copy of 30 chats with 60 messages each (state.db opened with its key, the copy read,
// put into the empty chat state and pushed as the snapshot's events, each written as
// the desktop writes it for the web view; goal 300 ms), and from start to the first
// page of a 10,000-message chat from the fake service over TLS (a fresh connection,
// the page read, the window built, its event written). The window and web view's own
// start is bench/startup's. Medians of several runs; it prints, never fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "api/address.h"
#include "chat/history/pages.h"
#include "chat/sending/no_encryption.h"
#include "chat/view/snapshot.h"
#include "fake_service/fake_service.h"
#include "local_db/snapshot.h"
#include "runtime/runtime.h"
#include "sample_messages.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace {

using namespace murmelo;
using Clock = std::chrono::steady_clock;

// An odd count makes the median one measured run: of nine sorted values, index 4.
constexpr int kRuns = 9;
constexpr std::uint32_t kChats = 30, kMessages = 60, kLongChat = 10'000;

// Does the JSON writing inside the callback, so that its cost falls within the timed span. The
// buffer is reused and holds just the latest event's text, while the counter runs on over the
// sink's lifetime.
class WritingSink : public core::EventSink {
 public:
  void handle_chat_event(core::ChatEvent event) override {
    out.clear();
    core::write_chat_event_json(event, out);
    ++events;
  }
  std::string out;
  int events = 0;
};

// Takes the vector by value, so sorting leaves the caller's order alone. It needs at least one
// value; for an even count it gives the upper of the two middle ones.
double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Builds a summary, a details record and a timeline for each chat, all under the same id and
// pushed in the same order.
core::Snapshot local_copy(const core::Uuid& me) {
  core::Snapshot s;
  s.me.id = me;
  s.me.username = "ann";
  s.me.display_name = "Ann";
  for (std::uint32_t c = 0; c < kChats; ++c) {
    const core::Uuid chat = bench::uuid(2, c);
    core::CachedTimeline t{chat, {}, true};
    for (std::uint32_t i = 1; i <= kMessages; ++i) {
      // Sample numbers run on across chats, 1 to 60 for the first, 61 to 120 for the second, up to
      // 1800, so no number is used twice. The seq set below restarts at 1 in each chat and ends at
      // the summary's last_seq.
      core::Message m = bench::sample(c * kMessages + i);
      m.conversation_id = chat;
      m.seq = i;
      t.messages.push_back(std::move(m));
    }
    core::ConversationSummary summary;
    summary.id = chat;
    summary.kind = core::ConversationKind::group;
    summary.title = "Chat " + std::to_string(c);
    summary.last_seq = kMessages;
    // Copied while the timeline still owns its messages; the moves at the end of the loop body
    // must stay after these reads, and after the details have taken kind and title from the
    // summary.
    summary.last_message = t.messages.back();
    summary.last_message_at = t.messages.back().created_at;
    core::Conversation details;
    details.id = chat;
    details.kind = summary.kind;
    details.title = summary.title;
    details.created_by = me;
    details.created_at = "2024-05-01T10:00:00Z";
    s.conversations.push_back(std::move(summary));
    s.details.push_back(std::move(details));
    s.timelines.push_back(std::move(t));
  }
  return s;
}

// Owns what a ChatParts works on. The value from parts() carries pointers to the sink and the
// receipts flag, so this object must outlive the coroutine it is given to. A new one per run
// starts with an empty chat state and an event count of zero.
struct Parts {
  core::SessionCore session;
  core::ChatStateCell cell;
  WritingSink sink;
  core::EventBookkeeping bookkeeping;
  std::atomic<bool> read_receipts{true};
  core::DirtyFlag dirty;
  core::AttachmentIndex index;
  core::NoEncryption no_encryption;
  core::ChatParts parts() {
    return core::ChatParts{session, cell,
                           core::ChatOutlet{.sink = &sink, .bookkeeping = bookkeeping, .local_copy_dirty = dirty,
                                            .attachment_index = index, .local_history = nullptr},
                           no_encryption, &read_receipts, std::nullopt, {}};
  }
};

void chat_list_from_local_copy(core::Runtime& runtime) {
  vy::testing::TempDir dir;
  const core::Uuid me = bench::uuid(3, 1);
  const std::array<std::uint8_t, 32> key{9, 9, 9};
  {
    // This store lives only in the inner scope, so the writing side is gone before the first timed
    // run.
    core::LocalStore store;
    auto stored = core::store_snapshot_row(dir / "files", store, std::as_bytes(std::span(key)), local_copy(me));
    if (!stored) {
      std::printf("chat list from a local copy: could not write the copy\n");
      return;
    }
  }
  std::vector<double> runs;
  int events = 0;
  for (int r = 0; r < kRuns; ++r) {
    Parts p;
    // The clock starts after Parts is built, so the timing covers the database open, the load and
    // the events, not the setup of the empty state.
    const auto start = Clock::now();
    core::LocalStore store;  // a fresh start opens the database anew
    // Folder and key must match those the copy was stored with, and the id is that of the copy's
    // own account.
    auto copy = core::load_snapshot(dir / "files", store, me.bytes(), std::as_bytes(std::span(key)));
    if (!copy) {
      std::printf("chat list from a local copy: the copy did not load\n");
      return;
    }
    // The copy has to be in the session before chat_snapshot runs, since that call receives
    // nothing but the parts and a policy.
    p.session.session.snapshot = std::make_shared<core::Snapshot>(std::move(*copy));
    runtime.block_on(core::chat_snapshot(p.parts(), core::StoredPolicy{}));
    runs.push_back(ms_since(start));
    // Overwritten each run, so the printed count is the last run's, not a sum.
    events = p.sink.events;
  }
  std::printf("chat list shown from a local copy of %u chats x %u messages: %.1f ms (median of %d; goal 300 ms; "
              "%d events)\n",
              kChats, kMessages, median_ms(runs), kRuns, events);
}

// The service, both accounts and the 10,000 messages are set up once, outside the timed loop. A
// failed load prints its error and returns, so the median is taken over a full set of runs.
void first_page_of_a_long_chat(core::Runtime& runtime) {
  vy::testing::fake::FakeService service;
  // Must be in place before the first connection, as the service's certificate comes from its own
  // test authority; it stays in scope for the whole loop.
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  const std::string ann = service->add_account({.username = "ann", .display_name = "Ann",
                                                .email = "ann@example.com", .password = "secret-password-1",
                                                .must_change_password = false, .totp_secret = std::nullopt,
                                                .role = "member"});
  const std::string bob = service->add_account({.username = "bob", .display_name = "Bob",
                                                .email = "bob@example.com", .password = "secret-password-1",
                                                .must_change_password = false, .totp_secret = std::nullopt,
                                                .role = "member"});
  vy::testing::fake::NewConversation c;
  c.kind = "group";
  c.title = "Long";
  c.created_by = ann;
  c.member_ids = {bob};
  const std::string chat = service->add_conversation(c);
  for (std::uint32_t i = 0; i < kLongChat; ++i) service->post_text(chat, bob, "message " + std::to_string(i));
  const std::string token = service->open_session(ann);

  std::vector<double> runs;
  for (int r = 0; r < kRuns; ++r) {
    Parts p;
    const auto start = Clock::now();
    // A new context inside the timed span keeps a run from reusing the previous run's connection,
    // so the handshake is counted.
    p.session.api = core::make_api_context(runtime.executor(), *core::parse_server_address(service.api_url()),
                                           core::ApiClientSettings{"Vy-Desktop/0.5.0"});
    // Token and signed-in state are set by hand from the session opened above, which keeps a login
    // request out of the figure.
    p.session.session.token = core::SecretText(token);
    core::Me me;
    me.id = *core::Uuid::parse(ann);
    me.username = "ann";
    me.display_name = "Ann";
    p.session.session.state = core::AuthState::signed_in(me);
    auto loaded = runtime.block_on(core::load_history_page(p.parts(), *core::Uuid::parse(chat)));
    if (!loaded) {
      std::printf("first page of a long chat: %s\n", core::describe(loaded.error()).c_str());
      return;
    }
    runs.push_back(ms_since(start));
  }
  std::printf("first page of a %u-message chat (fresh TLS connection): %.1f ms (median of %d)\n", kLongChat,
              median_ms(runs), kRuns);
}

}  // namespace

int main() {
  core::Runtime runtime{core::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  chat_list_from_local_copy(runtime);
  first_page_of_a_long_chat(runtime);
  // Comes after both benchmarks have returned, when the Parts that used the executor are already
  // destroyed.
  runtime.shutdown();
}
