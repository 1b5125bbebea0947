// The receiving side of encrypted chats, two computers against the fake service over
// TLS, each with its own e2e.db and state.db: edits, reactions, votes and deletions
// sent by one are applied to the other's local history and shown in its chat view; a
// change aimed at a message of another chat is refused; chats waiting for keys, a
// revoked device and another computer of the account reach the user interface.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include "chat/chat_list/refresh.h"
#include "chat/history/pages.h"
#include "chat/members/group.h"
#include "chat/view/open.h"
#include "computer.h"
#include "rejoin.h"
#include "e2e_engine/port.h"
#include "e2e_engine/worker/encrypted_send.h"
#include "e2e_engine/worker/worker.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/worker/maintenance.h"
#include "e2e_engine/worker/ordering.h"
#include "e2e_engine/search/local_search.h"
#include "fake_service/e2e_faults.h"
#include "fake_service/fake_service.h"
#include "fake_service/realtime_frames.h"
#include "groups/group_store.h"
#include "history_store/apply.h"
#include "history_store/clear.h"
#include "chat/local_history/encrypted_history.h"
#include "history_store/errors.h"
#include "history_store/rows.h"
#include "payload/padding.h"
#include "realtime/event.h"
#include "runtime/notify.h"
#include "chat/realtime/session.h"
#include "chat/realtime/supervisor.h"
#include "chat/sending/encrypted_road.h"
#include "chat/sending/send.h"
#include "signed_in_computer.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tls/test_ca.h"
#include "tls/tls_server.h"

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;
namespace groups = e2e::groups;
namespace pl = e2e::payload;
using e2e::identity::E2eStore;

std::string code_of(const ClientError& e) { return client_error_code(e); }

const Uuid kMsg1 = *Uuid::parse("c1000000-0000-4000-8000-000000000001");
const Uuid kMsg2 = *Uuid::parse("c1000000-0000-4000-8000-000000000002");
const Uuid kForged = *Uuid::parse("c1000000-0000-4000-8000-0000000000f1");
Uuid msg_id(int n) {
  std::string tail = std::to_string(n);
  return *Uuid::parse("c1000000-0000-4000-8000-" + std::string(12 - tail.size(), '0') + tail);
}

class Recorder : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Every event of the kind, as the user interface reads it.
  std::vector<std::string> json_of(std::string_view kind) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (chat_event_kind(e) != kind) continue;
      std::string text;
      write_chat_event_json(e, text);
      out.push_back(std::move(text));
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // The new messages announced in one chat, with what their notification shows.
  std::vector<events::NewMessage> announced_in(const Uuid& conversation_id) {
    std::lock_guard lock(mutex_);
    std::vector<events::NewMessage> out;
    for (const auto& e : events_)
      if (const auto* n = std::get_if<events::NewMessage>(&e); n && n->conversation_id == conversation_id)
        out.push_back(*n);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<ChatEvent> events_;
};

bool any_holds(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// The copy of the message the chat view was given last, as the user interface reads it;
// none when it was never given one.
std::optional<boost::json::object> last_shown(Recorder& events, const Uuid& message_id) {
  std::optional<boost::json::object> last;
  for (const auto& text : events.json_of("messages")) {
    const auto event = boost::json::parse(text);
    for (const auto& m : event.at("messages").as_array())
      if (m.at("id").as_string() == message_id.to_string()) last = m.as_object();
  }
  return last;
}

// Holds the engine's lock until `release` is notified.
Task<void> hold_engine(std::shared_ptr<EngineSlot> slot, Notify& release, std::atomic<bool>& holding) {
  auto guard = co_await lock_engine(slot);
  holding = true;
  co_await release.notified();
}

// Passes run only where a test runs them.
struct NoBackgroundWorker : EnginePort {
  using EnginePort::EnginePort;
  void wake_worker(ChatParts) override {}
};

struct Side {
  std::unique_ptr<Computer> computer;
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  ChatParts chat() { return computer->chat->chat_parts(); }
};

class ReceiveTest : public ::testing::Test {
 protected:
  ReceiveTest() {
    service->with_world([&](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "all";
    });
  }
  ~ReceiveTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  // A computer of the account with its encryption set up, its local history open and
  // its events recorded.
  Side side(const std::string& user, const std::string& name, std::uint8_t key) {
    Side s;
    s.computer = signed_in_computer(runtime, service, dir / name, user, key);
    Computer& c = *s.computer;
    c.chat = ChatCore::create(c.client, s.events, CoreConfig{});
    use_engine(*c.chat);
    c.chat->local_history = std::make_shared<EncryptedHistory>(c.client->session);
    auto done = set_up_computer_encryption(runtime, c);
    EXPECT_TRUE(done) << code_of(done.error());
    EXPECT_TRUE(run(refresh_chat_list(s.chat())));
    return s;
  }
  // Ann and Bob, each on a computer of their own, and their direct chat.
  // Ann, Bob and Cara in a group whose encryption Ann started with a first message.
  struct Three {
    std::string ann_id, bob_id, cara_id;
    Side ann, bob, cara;
    Uuid chat;
  };
  Three three_in_a_group() {
    Three t;
    t.ann_id = add_member_account(service, "ann");
    t.bob_id = add_member_account(service, "bob");
    t.cara_id = add_member_account(service, "cara");
    t.ann = side(t.ann_id, "ann", 1);
    t.bob = side(t.bob_id, "bob", 2);
    t.cara = side(t.cara_id, "cara", 3);
    t.chat = conversation("group", t.ann_id, {t.bob_id, t.cara_id});
    for (Side* s : {&t.ann, &t.bob, &t.cara}) EXPECT_TRUE(run(refresh_chat_list(s->chat())));
    EXPECT_TRUE(run(start_chat_encryption(t.ann.chat(), t.chat)));
    EXPECT_TRUE(run(send_text(t.ann.chat(), ChatId::of(t.chat), MessageId::of(kMsg1), "hello team", SendOptions{})));
    return t;
  }
  struct Two {
    std::string ann_id, bob_id;
    Side ann, bob;
    Uuid dm;
  };
  Two two() {
    Two t;
    t.ann_id = add_member_account(service, "ann");
    t.bob_id = add_member_account(service, "bob");
    t.ann = side(t.ann_id, "ann", 1);
    t.bob = side(t.bob_id, "bob", 2);
    t.dm = conversation("dm", t.ann_id, {t.bob_id});
    EXPECT_TRUE(run(refresh_chat_list(t.ann.chat())));
    return t;
  }
  // Bob writes first into the chat, which his computer encrypts by it; Ann's computer
  // has not read its inbox yet. The service's id of his message and the group's epoch.
  std::pair<Uuid, std::int64_t> bob_writes_first(Two& t) {
    EXPECT_TRUE(run(refresh_chat_list(t.bob.chat())));
    EXPECT_TRUE(run(send_text(t.bob.chat(), ChatId::of(t.dm), MessageId::of(kMsg1), "first from bob", SendOptions{})));
    const Uuid bobs = on_service(t.dm, kMsg1);
    const auto epoch = service_epoch(t.dm);
    EXPECT_TRUE(run(refresh_chat_list(t.ann.chat())));
    return {bobs, epoch};
  }
  // Ann's computer took the Welcome: no external commit moved the group, Bob's first
  // message reads, and her kMsg2 reaches him.
  void welcome_was_taken(Two& t, const Uuid& bobs, std::int64_t epoch) {
    EXPECT_EQ(service_epoch(t.dm), epoch);
    auto read = stored(t.ann, bobs);
    ASSERT_TRUE(read) << "the other person's first message was lost";
    EXPECT_EQ(read->text, "first from bob");
    ASSERT_NO_FATAL_FAILURE(pass(t.bob));
    ASSERT_TRUE(stored(t.bob, on_service(t.dm, kMsg2)));
  }
  Uuid conversation(const std::string& kind, const std::string& creator, std::vector<std::string> members) {
    return *Uuid::parse(service->add_conversation(
        {.kind = kind, .title = std::nullopt, .created_by = creator, .member_ids = std::move(members), .channel = {}}));
  }
  // The service's id of the chat's newest message.
  Uuid newest_on_service(const Uuid& chat) {
    return service->with_world(
        [&](fake::World& w) { return *Uuid::parse(w.conversations.at(chat.to_string()).messages.back().id); });
  }
  // One worker pass, as a wake runs it.
  void pass(Side& s) {
    auto r = run(e2e_worker_loop(engine_of(*s.computer->chat).worker(), s.computer->chat->chat_parts()));
    ASSERT_TRUE(r) << code_of(r.error());
  }
  // The decrypted content this computer's local history holds for the message.
  std::optional<Content> stored(Side& s, const Uuid& message) {
    auto account = history_account(s.computer->client->session);
    EXPECT_TRUE(account);
    if (!account) return std::nullopt;
    auto loaded = load_stored_content(*account, message);
    EXPECT_TRUE(loaded);
    if (!loaded || !*loaded) return std::nullopt;
    return (*loaded)->second;
  }
  bool stored_deleted(Side& s, const Uuid& message) {
    auto account = history_account(s.computer->client->session);
    auto row = local_message_by_id(*account, message);
    return row && *row && (*row)->deleted;
  }
  // Posts a payload into the chat's group as it stands, past this computer's own
  // checks: what a modified client could send.
  void post_unchecked(Side& s, const Uuid& chat, const Uuid& client_msg_id, pl::Body body) {
    Computer& c = *s.computer;
    run([&]() -> Task<void> {
      auto slot = co_await open_engine(*c.client);
      EXPECT_TRUE(slot);
      auto guard = co_await lock_engine(*slot);
      OpenEngine* engine = guard.engine();
      auto group = groups::group_for_chat(engine->store, chat.to_string());
      EXPECT_TRUE(group && *group);
      pl::MessageId id;
      id.bytes = client_msg_id.bytes();
      const pl::Payload payload{pl::kPayloadVersion, id, unix_now_ms(), std::move(body)};
      auto padded = pl::pad_payload(payload);
      EXPECT_TRUE(padded);
      const GroupBytes group_id = **group;
      auto sent = co_await send_encrypted_message(c.client->session, **slot, guard, c.token, chat, client_msg_id,
                                                  group_id, *padded, payload.b);
      EXPECT_TRUE(sent && *sent) << (sent ? "no id" : code_of(sent.error()));
    }());
  }

  // The epoch of the chat's group on the service and on this computer.
  std::int64_t service_epoch(const Uuid& chat) {
    return service->with_world([&](fake::World& w) { return w.e2e.groups.at(chat.to_string()).epoch; });
  }
  std::int64_t local_epoch(Side& s, const Uuid& chat) {
    return run([&]() -> Task<std::int64_t> {
      auto slot = co_await open_engine(*s.computer->client);
      auto guard = co_await lock_engine(*slot);
      auto& store = guard.engine()->store;
      auto g = groups::group_for_chat(store, chat.to_string());
      if (!g || !*g) co_return -1;
      auto group = e2e::identity::load_group(store, **g);
      co_return group ? static_cast<std::int64_t>(group->epoch()) : -1;
    }());
  }
  std::size_t outbox_rows(Side& s) {
    return run([&]() -> Task<std::size_t> {
      auto slot = co_await open_engine(*s.computer->client);
      auto guard = co_await lock_engine(*slot);
      co_return groups::list_outbox_messages(guard.engine()->store)->size();
    }());
  }
  std::optional<PendingState::Kind> pending_state(Side& s, const Uuid& client_msg_id) {
    return run([&]() -> Task<std::optional<PendingState::Kind>> {
      auto state = co_await s.computer->chat->chat_state.lock();
      for (const auto& p : state->pending)
        if (p.client_msg_id == client_msg_id) co_return p.state.kind;
      co_return std::nullopt;
    }());
  }
  // The service's id of the message with this client message id.
  Uuid on_service(const Uuid& chat, const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(chat.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) return *Uuid::parse(m.id);
      return Uuid{};
    });
  }
  std::size_t posts_of(const Uuid& client_msg_id) {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == "POST" && r.path.ends_with("/e2e/messages") && r.body.find(client_msg_id.to_string()) != std::string::npos)
        ++n;
    return n;
  }
  // `by` takes the member `who_id` out of the chat, and its commit moves the group on
  // one epoch at the service.
  void take_out(Side& by, const std::string& who_id, const Uuid& chat) {
    service->with_world([&](fake::World& w) {
      std::erase_if(w.conversations.at(chat.to_string()).members,
                    [&](const fake::Member& m) { return m.user_id == who_id; });
      return 0;
    });
    const auto before = service_epoch(chat);
    auto removed = run([&]() -> Task<Result<MemberSync>> {
      auto slot = co_await open_engine(*by.computer->client);
      co_return co_await sync_group_members(by.computer->client->session, *slot, chat, true);
    }());
    ASSERT_TRUE(removed) << code_of(removed.error());
    ASSERT_EQ(service_epoch(chat), before + 1);
  }
  // A new group of the three whose first text (`first`) Bob's computer read, then a
  // commit of Ann's that it missed (or whose bytes it refuses); `name` says which case.
  void group_with_a_missed_commit(Uuid& chat, Side& ann, Side& bob, Side& cara, const Uuid& first, bool garbled,
                                  const std::string& name) {
    chat = conversation("group", ann.computer->user.to_string(),
                        {bob.computer->user.to_string(), cara.computer->user.to_string()});
    for (Side* s : {&ann, &bob, &cara}) ASSERT_TRUE(run(refresh_chat_list(s->chat()))) << name;
    ASSERT_TRUE(run(start_chat_encryption(ann.chat(), chat))) << name;
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(first), "hello team", SendOptions{}))) << name;
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    ASSERT_NO_FATAL_FAILURE(miss_commit(ann, bob, cara, chat, garbled));
  }
  // The chat's next commit (the departure of `who`, made by `by`) never reaches
  // `missing`: lost on its way, or bytes its group refuses.
  void miss_commit(Side& by, Side& missing, Side& who, const Uuid& chat, bool garbled) {
    ASSERT_NO_FATAL_FAILURE(take_out(by, who.computer->user.to_string(), chat));
    service->with_world([&](fake::World& w) {
      auto& items = w.e2e.inboxes[missing.computer->device.to_string()].items;
      for (auto it = items.begin(); it != items.end();) {
        if (it->kind != "commit" || it->conversation_id != chat.to_string()) {
          ++it;
        } else if (garbled) {
          it->data.back() ^= 0x5a;
          ++it;
        } else {
          it = items.erase(it);
        }
      }
      return 0;
    });
  }

  // The chats put in order on the computer, as its maintenance does; answers the chats
  // not joined.
  Result<std::vector<Uuid>> put_in_order(Side& s, const std::vector<Uuid>& chats) {
    auto slot = run(open_engine(*s.computer->client));
    if (!slot) return std::unexpected(std::move(slot.error()));
    InboxPassResult read;
    return run(maintain_encrypted_chats(s.computer->client->session, s.computer->client->session.api, s.computer->token,
                                        *slot, chats, read));
  }
  // The waits of the chats whose missed commits this computer could not read run out,
  // as they would with time.
  void let_commit_waits_pass(Side& s) {
    run([&]() -> Task<void> {
      auto slot = co_await open_engine(*s.computer->client);
      auto guard = co_await lock_engine(*slot);
      for (auto& [chat, wait] : guard.engine()->commit_waits) wait.not_before = std::chrono::steady_clock::now();
    }());
  }
  // The seq of the chat's message with this client message id on the service.
  std::int64_t seq_of(const Uuid& chat, const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(chat.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) return m.seq;
      return std::int64_t{-1};
    });
  }
  // The runs of the chat's messages the page was told were missed, in the order told.
  std::vector<std::pair<std::int64_t, std::int64_t>> missed_told(Side& s, const Uuid& chat) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& text : s.events->json_of("encryption_missed")) {
      const auto e = boost::json::parse(text).as_object();
      if (e.at("conversation_id").as_string() == chat.to_string())
        out.emplace_back(e.at("from_seq").as_int64(), e.at("to_seq").as_int64());
    }
    return out;
  }
  // Whether a run told for the chat holds the message's seq.
  bool told_missed(Side& s, const Uuid& chat, const Uuid& client_msg_id) {
    const auto seq = seq_of(chat, client_msg_id);
    return std::ranges::any_of(missed_told(s, chat), [&](const auto& r) { return r.first <= seq && seq <= r.second; });
  }
  // The items of these messages leave the computer's inbox, to be put back later: the
  // service gives them after what came meanwhile.
  std::vector<fake::E2eInboxItem> hold_back(Side& s, const Uuid& chat, const std::vector<Uuid>& client_msg_ids) {
    return service->with_world([&](fake::World& w) {
      std::vector<fake::E2eInboxItem> out;
      auto& items = w.e2e.inboxes[s.computer->device.to_string()].items;
      for (auto it = items.begin(); it != items.end();) {
        const bool held = it->conversation_id == chat.to_string() && it->client_msg_id &&
                          std::ranges::any_of(client_msg_ids, [&](const Uuid& id) { return id.to_string() == *it->client_msg_id; });
        if (!held) {
          ++it;
          continue;
        }
        out.push_back(*it);
        it = items.erase(it);
      }
      return out;
    });
  }
  void put_back(Side& s, std::vector<fake::E2eInboxItem> items) {
    service->with_world([&](fake::World& w) {
      auto& inbox = w.e2e.inboxes[s.computer->device.to_string()].items;
      inbox.insert(inbox.end(), items.begin(), items.end());
      return 0;
    });
  }
  // Whether the service still holds the item of this message for the computer (not
  // acknowledged).
  bool waits_in_inbox(Side& s, const Uuid& chat, const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) {
      for (const auto& i : w.e2e.inboxes[s.computer->device.to_string()].items)
        if (i.conversation_id == chat.to_string() && i.client_msg_id == client_msg_id.to_string()) return true;
      return false;
    });
  }
  // Ann's second text is answered only once the service's copy has come to her computer:
  // by the realtime event (`connected`), else by the chat's newest page loaded meanwhile.
  // Her chat view then shows the text.
  void own_text_answered_after_its_copy(bool connected) {
    auto t = two();
    ASSERT_TRUE(run(send_text(t.ann.chat(), ChatId::of(t.dm), MessageId::of(kMsg1), "hello bob", SendOptions{})));
    Computer& ann = *t.ann.computer;
    std::optional<TaskHandle> supervisor;
    if (connected) {
      supervisor = runtime.spawn(realtime_supervisor(ann.chat), "realtime_supervisor");
      ASSERT_TRUE(vy::testing::wait_until([&] { return any_holds(t.ann.events->json_of("connection"), "online"); }));
    }
    ASSERT_TRUE(run(chat_open(t.ann.chat(), t.dm)));

    auto gate = std::make_shared<vy::testing::ReplyGate>();
    service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 1, .gate = gate});
    auto& wakes = engine_of(*ann.chat).worker().state.pass_requests;
    const auto wakes_before = wakes.load();
    auto sent = std::make_shared<std::atomic<bool>>(false);
    TaskHandle send = runtime.spawn(
        [](ChatParts chat, Uuid dm, std::shared_ptr<std::atomic<bool>> done) -> Task<void> {
          (void)co_await send_text(chat, ChatId::of(dm), MessageId::of(kMsg2), "while the answer waits", SendOptions{});
          *done = true;
        }(t.ann.chat(), t.dm, sent),
        "send");
    ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; })) << "the send never reached the service";
    const Uuid text = on_service(t.dm, kMsg2);
    if (connected) {
      // The event came: it asked for the pass that reads it.
      ASSERT_TRUE(vy::testing::wait_until([&] { return wakes.load() > wakes_before; })) << "no realtime event came";
    } else {
      ASSERT_TRUE(run(load_history_page(t.ann.chat(), t.dm)));
      const auto early = last_shown(*t.ann.events, text);
      ASSERT_TRUE(early) << "the page did not bring the service's copy";
      EXPECT_EQ(early->at("kind").as_string(), "encrypted");
    }
    gate->open();
    ASSERT_TRUE(vy::testing::wait_until([&] { return sent->load(); }));
    ASSERT_TRUE(vy::testing::wait_until([&] {
      const auto shown = last_shown(*t.ann.events, text);
      return shown && shown->at("kind").as_string() == "text";
    })) << "the chat view kept the copy it cannot read";
    EXPECT_EQ(last_shown(*t.ann.events, text)->at("body").as_string(), "while the answer waits");
    EXPECT_EQ(pending_state(t.ann, kMsg2), std::nullopt);
    if (supervisor) supervisor->cancel();
  }

  // A pass whose outcome the test does not hold it to.
  void any_pass(Side& s) {
    (void)run(e2e_worker_loop(engine_of(*s.computer->chat).worker(), s.computer->chat->chat_parts()));
  }

  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
};

TEST_F(ReceiveTest, EditsReactionsVotesAndDeletionsReachTheOtherComputerAndItsChatView) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  ASSERT_TRUE(run(refresh_chat_list(bob.chat())));

  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "hello bob", SendOptions{})));
  const Uuid text = newest_on_service(dm);
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_TRUE(stored(bob, text));
  EXPECT_EQ(stored(bob, text)->text, "hello bob");
  // Bob's window of the chat is kept: changes show in it from here on.
  ASSERT_TRUE(run(chat_open(bob.chat(), dm)));
  bob.events->clear();

  ChatParts a = ann.chat();
  const ChatId in_dm = ChatId::of(dm);
  const MessageId text_id = MessageId::of(text);
  ASSERT_TRUE(
      run(send_encrypted_change(a, in_dm, text_id, {EncryptedChange::Kind::edit, "hello again", "", false, {}})));
  ASSERT_TRUE(run(send_encrypted_change(a, in_dm, text_id, {EncryptedChange::Kind::react, "", "👍", true, {}})));
  ASSERT_TRUE(run(send_encrypted_poll(a, in_dm, "Lunch?", {"soup", "salad", "bread"}, true)));
  const Uuid poll = newest_on_service(dm);
  const MessageId poll_id = MessageId::of(poll);
  ASSERT_NO_FATAL_FAILURE(pass(bob));

  auto seen = stored(bob, text);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->text, "hello again");
  EXPECT_TRUE(seen->edited_at.has_value());
  ASSERT_EQ(seen->reactions.size(), 1u);
  EXPECT_EQ(seen->reactions[0].emoji, "👍");
  EXPECT_EQ(seen->reactions[0].users, std::vector<Uuid>{*Uuid::parse(ann_id)});
  ASSERT_TRUE(stored(bob, poll) && stored(bob, poll)->poll);
  EXPECT_EQ(stored(bob, poll)->poll->options.size(), 3u);
  // The kept window showed the edit and the reaction as the history holds them.
  const auto messages = bob.events->json_of("messages");
  EXPECT_TRUE(any_holds(messages, "hello again")) << messages.size() << " messages events";
  EXPECT_TRUE(any_holds(messages, "👍"));

  // Bob votes on Ann's poll; a vote outside its options goes nowhere.
  ChatParts b = bob.chat();
  ASSERT_TRUE(run(send_encrypted_change(b, in_dm, poll_id, {EncryptedChange::Kind::vote, "", "", false, {0, 2}})));
  auto beyond = run(send_encrypted_change(b, in_dm, poll_id, {EncryptedChange::Kind::vote, "", "", false, {7}}));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(code_of(beyond.error()), "e2e.not_allowed");
  ASSERT_NO_FATAL_FAILURE(pass(ann));
  auto voted = stored(ann, poll);
  ASSERT_TRUE(voted && voted->poll);
  ASSERT_EQ(voted->poll->votes.size(), 1u);
  EXPECT_EQ(voted->poll->votes[0].user, *Uuid::parse(bob_id));
  EXPECT_EQ(voted->poll->votes[0].choices, (std::vector<std::uint8_t>{0, 2}));

  // Bob may not edit Ann's message: refused before it goes.
  auto foreign =
      run(send_encrypted_change(b, in_dm, text_id, {EncryptedChange::Kind::edit, "mine now", "", false, {}}));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(code_of(foreign.error()), "e2e.not_allowed");

  // Ann deletes her message; Bob's copy goes and his window shows it deleted.
  bob.events->clear();
  ASSERT_TRUE(run(send_encrypted_change(a, in_dm, text_id, {EncryptedChange::Kind::remove, "", "", false, {}})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  EXPECT_TRUE(stored_deleted(bob, text));
  EXPECT_FALSE(stored(bob, text));
  // A change of the deleted message is refused on both sides.
  auto late = run(send_encrypted_change(a, in_dm, text_id, {EncryptedChange::Kind::react, "", "🎉", true, {}}));
  ASSERT_FALSE(late);
  EXPECT_EQ(code_of(late.error()), "e2e.not_allowed");
}

TEST_F(ReceiveTest, ChangeAimedAtAMessageOfAnotherChatIsRefused) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  // A second chat of the two, encrypted as well.
  const Uuid group = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann.chat())));
  ASSERT_TRUE(run(refresh_chat_list(bob.chat())));
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "in the direct chat", SendOptions{})));
  const Uuid target = newest_on_service(dm);
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(group), MessageId::of(kMsg2), "in the group", SendOptions{})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_TRUE(stored(bob, target));

  // Ann's own computer never sends it ...
  auto refused = run(send_encrypted_change(ann.chat(), ChatId::of(group), MessageId::of(target),
                                           {EncryptedChange::Kind::edit, "x", "", false, {}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(code_of(refused.error()), "e2e.not_allowed");
  // ... and when a modified client does, Bob's computer refuses it.
  pl::Body::Edit edit;
  edit.target.bytes = target.bytes();
  edit.text = "changed through the group";
  post_unchecked(ann, group, kForged, pl::Body{edit});
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  EXPECT_EQ(stored(bob, target)->text, "in the direct chat");
  EXPECT_FALSE(stored(bob, target)->edited_at.has_value());
  // The refused change was passed, not left to stall the inbox.
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return w.e2e.inboxes[bob.computer->device.to_string()].items.empty(); }));
}

TEST_F(ReceiveTest, HeldChatsJoinedChatsRevokedDeviceAndOtherComputersReachTheUserInterface) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "hello", SendOptions{})));
  auto in_chat_list = [&] {
    return run([&]() -> Task<bool> {
      auto state = co_await bob.computer->chat->chat_state.lock();
      co_return state->summaries.contains(dm);
    }());
  };
  EXPECT_FALSE(in_chat_list());

  // While Ann's keys cannot be had, the Welcome waits and the chat gets its note.
  const auto keys = service->with_world([&](fake::World& w) { return w.e2e.accounts[ann_id]; });
  service->with_world([&](fake::World& w) { return w.e2e.accounts.erase(ann_id); });
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  const auto held = bob.events->json_of("encryption_held");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(any_holds(held, R"("conversation_id":")" + dm.to_string() + "\"")) << held[0];
  EXPECT_FALSE(service->with_world([&](fake::World& w) { return w.e2e.inboxes[bob.computer->device.to_string()].welcomes.empty(); }));
  // A pass that still cannot read it keeps the chat held: nothing says it was read.
  bob.events->clear();
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  EXPECT_EQ(bob.events->json_of("encryption_held").size(), 1u);
  EXPECT_TRUE(bob.events->json_of("encryption_released").empty());

  // Once they can, the chat is joined and the chat list takes it in; the page is told,
  // once, that what waited there was read.
  service->with_world([&](fake::World& w) { return w.e2e.accounts[ann_id] = keys, 0; });
  bob.events->clear();
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  EXPECT_TRUE(bob.events->json_of("encryption_held").empty());
  EXPECT_TRUE(in_chat_list());
  EXPECT_EQ(bob.events->json_of("encryption_released"),
            std::vector<std::string>{R"({"kind":"encryption_released","conversation_id":")" + dm.to_string() + "\"}"});
  bob.events->clear();
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  EXPECT_TRUE(bob.events->json_of("encryption_released").empty());

  // Another computer of Bob's account is told of; his own device and none never.
  const Uuid other = *Uuid::parse("d1000000-0000-4000-8000-000000000001");
  for (const auto& device : {std::optional<Uuid>{other}, std::optional<Uuid>{bob.computer->device}, std::optional<Uuid>{}})
    run(apply_e2e_event(*bob.computer->chat, RealtimeEvent{E2eDeviceAdded{E2eDeviceData{device}}}));
  EXPECT_EQ(bob.events->json_of("computer_added"),
            std::vector<std::string>{R"({"kind":"computer_added","device_id":")" + other.to_string() + "\"}"});

  // The service says this device was revoked: told once, and no pass runs after it.
  service->with_world([&](fake::World& w) {
    for (auto& d : w.e2e.accounts[bob_id].devices)
      if (d.device_id == bob.computer->device.to_string()) d.revoked = true;
    return 0;
  });
  bob.events->clear();
  run(run_e2e_wake(engine_of(*bob.computer->chat).worker(), bob.computer->chat->chat_parts()));
  run(run_e2e_wake(engine_of(*bob.computer->chat).worker(), bob.computer->chat->chat_parts()));
  EXPECT_EQ(bob.events->json_of("encryption_lost"),
            std::vector<std::string>{R"({"kind":"encryption_lost","code":"e2e.device_revoked"})"});
  EXPECT_TRUE(engine_of(*bob.computer->chat).worker().state.worker_stopped);
}

// A chat that leaves this computer keeps no decrypted copy here: a member taken out
// of a group (told by the service), and a group deleted while this computer missed the
// word (it finds the chat gone from the list when it looks again). Neither leaves a
// search hit for a chat that is not in the list.
// The decrypted copies of an encrypted chat go only on the service's word that it was
// deleted: a list that lacks the chat (an empty answer, one that comes short) or a
// removal alone says nothing of the kind, and the service cannot give the copies back.
TEST_F(ReceiveTest, DecryptedCopiesGoOnlyWithTheWordThatTheChatWasDeleted) {
  auto t = three_in_a_group();
  for (Side* s : {&t.bob, &t.cara}) ASSERT_NO_FATAL_FAILURE(pass(*s));
  const Uuid hello = on_service(t.chat, kMsg1);
  const auto hits = [&](Side& s) {
    SearchQuery q;
    q.q = "team";
    q.limit = 20;
    return search_local_messages(s.computer->client->session, q).size();
  };
  const auto listed = [&](Side& s) {
    return run([&]() -> Task<bool> {
      auto state = co_await s.computer->chat->chat_state.lock();
      co_return state->summaries.contains(t.chat);
    }());
  };
  for (Side* s : {&t.ann, &t.bob, &t.cara}) {
    ASSERT_TRUE(stored(*s, hello));
    ASSERT_EQ(hits(*s), 1u);
  }

  // Ann's list comes back empty once, then short of the group (it lists another chat).
  service->faults().add({.method = "GET", .path = "v1/conversations", .times = 1, .raw_body = R"({"items": []})"});
  ASSERT_TRUE(run(refresh_chat_list(t.ann.chat())));
  EXPECT_FALSE(listed(t.ann)) << "the empty answer was not taken as the list";
  EXPECT_TRUE(stored(t.ann, hello)) << "an empty chat list wiped the decrypted copy";
  conversation("dm", t.ann_id, {t.bob_id});
  service->with_world([&](fake::World& w) {
    std::erase_if(w.conversations.at(t.chat.to_string()).members,
                  [&](const fake::Member& m) { return m.user_id == t.ann_id; });
    return 0;
  });
  ASSERT_TRUE(run(refresh_chat_list(t.ann.chat())));
  EXPECT_FALSE(listed(t.ann));
  EXPECT_TRUE(stored(t.ann, hello)) << "a list short of the chat wiped the decrypted copy";
  EXPECT_EQ(hits(t.ann), 1u);

  // Cara is taken out; the service tells her computer, with no word of a deletion.
  service->with_world([&](fake::World& w) {
    std::erase_if(w.conversations.at(t.chat.to_string()).members,
                  [&](const fake::Member& m) { return m.user_id == t.cara_id; });
    return 0;
  });
  ConversationUpdatedData removed;
  removed.conversation_id = t.chat;
  removed.removed = true;
  run(apply_realtime_event(*t.cara.computer->chat, RealtimeEvent{ConversationUpdated{removed}}));
  EXPECT_FALSE(listed(t.cara));
  EXPECT_TRUE(stored(t.cara, hello)) << "a removal alone wiped the decrypted copy";

  // The group is deleted and Bob's computer is told: now the copies go, and search with them.
  service->with_world([&](fake::World& w) { return w.conversations.erase(t.chat.to_string()); });
  removed.deleted = true;
  run(apply_realtime_event(*t.bob.computer->chat, RealtimeEvent{ConversationUpdated{removed}}));
  EXPECT_FALSE(listed(t.bob));
  EXPECT_FALSE(stored(t.bob, hello)) << "the deleted group's decrypted copy stayed";
  EXPECT_EQ(hits(t.bob), 0u) << "search still finds the deleted group";
}

TEST_F(ReceiveTest, DeviceWhoseGroupFellBehindJoinsAgainAndReadsAndSendsWithoutRecovery) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  struct Case {
    std::string name;
    bool garbled;  // the commit reaches bob's computer and is refused there
    enum { send_first, pass_first, maintenance_first } heal;
  };
  const std::vector<Case> cases = {
      {"missed, bob sends first", false, Case::send_first},
      {"refused, bob's pass reads it", true, Case::pass_first},
      {"missed, the chats are put in order", false, Case::maintenance_first},
  };
  int n = 0;
  for (const auto& c : cases) {
    Uuid chat;
    ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(++n), c.garbled, c.name));
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    if (c.heal == Case::maintenance_first) {
      auto listed = put_in_order(bob, {chat});
      ASSERT_TRUE(listed && listed->empty()) << c.name;
    }
    if (c.heal != Case::send_first) {
      EXPECT_EQ(local_epoch(bob, chat), service_epoch(chat)) << c.name << ": bob's group is current again";
    }

    // Bob writes: it goes, and Ann reads it.
    const Uuid from_bob = msg_id(++n);
    auto sent = run(send_text(bob.chat(), ChatId::of(chat), MessageId::of(from_bob), "bob is back", SendOptions{}));
    ASSERT_TRUE(sent) << c.name << " " << code_of(sent.error());
    EXPECT_EQ(pending_state(bob, from_bob), std::nullopt) << c.name;
    ASSERT_NO_FATAL_FAILURE(pass(ann));
    auto at_ann = stored(ann, on_service(chat, from_bob));
    ASSERT_TRUE(at_ann) << c.name;
    EXPECT_EQ(at_ann->text, "bob is back");
    // Ann writes: Bob reads it.
    const Uuid from_ann = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(from_ann), "welcome back", SendOptions{})))
        << c.name;
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    auto at_bob = stored(bob, on_service(chat, from_ann));
    ASSERT_TRUE(at_bob) << c.name;
    EXPECT_EQ(at_bob->text, "welcome back");
  }
}

// A group that missed a commit with nothing of it in the inbox (a computer started
// again after the commit went astray): putting the chats in order reads the commits the
// service still holds instead of joining around them, a service that fails is waited
// for, and only the fourth wrong answer joins, as a pass does for a text ahead of its
// group. A join would give up whatever was written at the missed epoch.
TEST_F(ReceiveTest, PuttingTheChatsInOrderReadsAMissedCommitBeforeItJoinsAroundIt) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  struct Case {
    std::string name;
    std::optional<fake::CommitsAnswer> answer;  // how the reads are answered first
    int times;                                  // how many of them
    bool joins;                                 // whether Bob's computer joined the group again
  };
  const std::vector<Case> cases = {
      {"the service holds it", std::nullopt, 0, false},
      {"the service fails twice", fake::CommitsAnswer::failing, 2, false},
      {"the service answers junk four times", fake::CommitsAnswer::junk, 4, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    Uuid chat;
    ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(++n), false, c.name));
    const auto missed_at = local_epoch(bob, chat);
    ASSERT_EQ(service_epoch(chat), missed_at + 1) << c.name;
    if (c.answer) fake::inject_commits_answer(service.service(), chat.to_string(), missed_at, *c.answer, c.times);
    service->clear_requests();
    const auto joins = [&] {
      std::size_t k = 0;
      for (const auto& r : service->requests())
        if (r.method == "POST" && r.path == "v1/conversations/" + chat.to_string() + "/e2e/commit" && r.status < 300) ++k;
      return k;
    };
    // Once for each answer that is not the honest one, then once more.
    for (int round = 0; round <= c.times; ++round) {
      let_commit_waits_pass(bob);
      auto listed = put_in_order(bob, {chat});
      ASSERT_TRUE(listed) << c.name;
      if (local_epoch(bob, chat) == service_epoch(chat)) break;
      EXPECT_EQ(joins(), 0u) << c.name << ": joined around the commit before the service answered";
      EXPECT_EQ(*listed, std::vector<Uuid>{chat}) << c.name << ": a chat that waits is not said to";
    }
    EXPECT_EQ(local_epoch(bob, chat), service_epoch(chat)) << c.name << ": Bob's group is not current";
    EXPECT_EQ(joins() > 0, c.joins) << c.name;
    if (!c.joins) EXPECT_EQ(local_epoch(bob, chat), missed_at + 1) << c.name << ": the commit was not read";
    // What Ann writes next reads at Bob's.
    const Uuid next = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(next), "still here", SendOptions{}))) << c.name;
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    EXPECT_TRUE(stored(bob, on_service(chat, next))) << c.name;
  }
}

// Carl's computer joins the group again by external commit while he is a member, and
// he leaves the chat before Ann's computer, stopped meanwhile, reads that join: its
// first pass meets the chat without him and his join before it. The join is followed
// (he was on the roster), so the messages Bob wrote after it are stored, not dropped
// though acknowledged; and Carl's devices go before Ann's computer sends there again.
TEST_F(ReceiveTest, AJoinOfAMemberWhoLeftBeforeThePassIsFollowedAndTheMessagesAfterItAreKept) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    carl_id = add_member_account(service, "carl");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), carl = side(carl_id, "carl", 3);
  const Uuid chat = conversation("group", ann_id, {bob_id, carl_id});
  for (Side* s : {&ann, &bob, &carl}) ASSERT_TRUE(run(refresh_chat_list(s->chat())));
  ASSERT_TRUE(run(start_chat_encryption(ann.chat(), chat)));
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(msg_id(201)), "hello team", SendOptions{})));
  for (Side* s : {&bob, &carl, &ann}) ASSERT_NO_FATAL_FAILURE(pass(*s));

  // Carl's computer lost its group and joins it again by external commit.
  auto rejoined = run(forget_group_and_rejoin(*carl.computer, chat));
  ASSERT_TRUE(rejoined) << code_of(rejoined.error());
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_EQ(local_epoch(bob, chat), service_epoch(chat));
  // Carl leaves the chat; Bob writes in the epoch of Carl's join.
  service->with_world([&](fake::World& w) {
    std::erase_if(w.conversations.at(chat.to_string()).members, [&](const fake::Member& m) { return m.user_id == carl_id; });
    return 0;
  });
  const Uuid from_bob = msg_id(202);
  ASSERT_TRUE(run(send_text(bob.chat(), ChatId::of(chat), MessageId::of(from_bob), "after carl came back", SendOptions{})));

  ASSERT_NO_FATAL_FAILURE(pass(ann));
  EXPECT_EQ(local_epoch(ann, chat), service_epoch(chat));
  auto at_ann = stored(ann, on_service(chat, from_bob));
  ASSERT_TRUE(at_ann) << "an acknowledged message was dropped";
  EXPECT_EQ(at_ann->text, "after carl came back");

  // Ann's next text goes only once Carl's devices are out of the group.
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(msg_id(203)), "carl is gone", SendOptions{})));
  auto members = run(chat_group_identities(engine_slot(ann.computer->client->session), chat));
  ASSERT_TRUE(members);
  for (const auto& [user, device] : *members) EXPECT_NE(user.to_string(), carl_id);
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  auto at_bob = stored(bob, on_service(chat, msg_id(203)));
  ASSERT_TRUE(at_bob);
  EXPECT_EQ(at_bob->text, "carl is gone");
}

// A commit that never reached Bob's computer (lost on its way, or bytes his group
// refuses) while the service still holds it: his pass reads it from the service and
// then the messages of its epoch, instead of joining around it and losing them. Once
// the service no longer holds it, he joins again and what comes next reads.
TEST_F(ReceiveTest, AMemberWhoMissedACommitReadsItFromTheServiceAndThenThatEpochsMessages) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  struct Case {
    std::string name;
    bool garbled;
    bool held;  // the service still holds the missed commit
  };
  const std::vector<Case> cases = {
      {"lost on its way", false, true},
      {"refused as it came", true, true},
      {"no longer held by the service", false, false},
  };
  int n = 100;
  for (const auto& c : cases) {
    Uuid chat;
    ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(++n), c.garbled, c.name));
    if (!c.held)
      service->with_world([&](fake::World& w) {
        w.e2e.groups.at(chat.to_string()).commits.clear();
        return 0;
      });
    // Two messages of the epoch Bob's group missed.
    const Uuid first = msg_id(++n), second = msg_id(++n);
    for (const Uuid& id : {first, second})
      ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(id), "after the commit", SendOptions{})))
          << c.name;
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    EXPECT_EQ(local_epoch(bob, chat), service_epoch(chat)) << c.name;
    for (const Uuid& id : {first, second}) {
      auto at_bob = stored(bob, on_service(chat, id));
      if (c.held) {
        ASSERT_TRUE(at_bob) << c.name << ": a message of the missed epoch was lost";
        EXPECT_EQ(at_bob->text, "after the commit") << c.name;
      } else {
        EXPECT_FALSE(at_bob) << c.name;
      }
    }
    // What comes next reads either way.
    const Uuid next = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(next), "and on", SendOptions{}))) << c.name;
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    auto later = stored(bob, on_service(chat, next));
    ASSERT_TRUE(later) << c.name;
    EXPECT_EQ(later->text, "and on") << c.name;
  }
}

// The chats are put in order while a commit and a message at its epoch still wait in
// this device's inbox (the pass that reads them waits for the engine behind it). A
// commit that waits is no missed one: the group follows it, and the message reads and
// shows, with no join around it. One that is refused there is read again from the
// service, which keeps it, and the message reads as well.
TEST_F(ReceiveTest, ACommitWaitingInTheInboxWhenTheChatsArePutInOrderIsFollowedNotJoinedAround) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  Computer& at_bob = *bob.computer;
  use_engine(*at_bob.chat, std::make_shared<NoBackgroundWorker>(at_bob.chat->calls));
  struct Case {
    std::string name;
    bool garbled;  // the commit reaches bob's computer and is refused there
  };
  const std::vector<Case> cases = {{"the commit waits", false}, {"the commit is refused", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid chat = conversation("group", ann_id, {bob_id, cara_id});
    for (Side* s : {&ann, &bob, &cara}) ASSERT_TRUE(run(refresh_chat_list(s->chat())));
    ASSERT_TRUE(run(start_chat_encryption(ann.chat(), chat)));
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(msg_id(++n)), "hello team", SendOptions{})));
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    ASSERT_TRUE(run(refresh_chat_list(bob.chat())));

    // Ann takes Cara out and writes at the new epoch; both wait in Bob's inbox.
    const auto before = service_epoch(chat);
    ASSERT_NO_FATAL_FAILURE(take_out(ann, cara_id, chat));
    const Uuid at_new_epoch = msg_id(++n);
    ASSERT_TRUE(
        run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(at_new_epoch), "after cara left", SendOptions{})));
    const auto waiting = service->with_world([&](fake::World& w) {
      std::vector<std::string> kinds;
      for (auto& i : w.e2e.inboxes[at_bob.device.to_string()].items) {
        if (i.conversation_id != chat.to_string()) continue;
        if (c.garbled && i.kind == "commit") i.data.back() ^= 0x5a;
        kinds.push_back(i.kind);
      }
      return kinds;
    });
    ASSERT_EQ(waiting, (std::vector<std::string>{"commit", "application"}));
    // Bob's window holds the message in the service's form.
    ASSERT_TRUE(run(chat_open(bob.chat(), chat)));
    bob.events->clear();

    run(order_encrypted_chats(engine_of(*at_bob.chat).worker().state, bob.chat()));
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    EXPECT_EQ(local_epoch(bob, chat), service_epoch(chat)) << "bob's group is not current";
    // A refused commit is read again from the service, which keeps it: its epoch reads too.
    const auto read = stored(bob, on_service(chat, at_new_epoch));
    EXPECT_EQ(service_epoch(chat), before + 1) << "bob's computer joined again around a commit it could read";
    ASSERT_TRUE(read) << "the message sent at the commit's epoch was lost";
    EXPECT_EQ(read->text, "after cara left");
    EXPECT_TRUE(any_holds(bob.events->json_of("messages"), "after cara left")) << "read, but never shown";

    // Ann writes again: Bob reads it.
    ASSERT_NO_FATAL_FAILURE(pass(ann));
    const Uuid later = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(later), "later", SendOptions{})));
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    auto at_bob_later = stored(bob, on_service(chat, later));
    ASSERT_TRUE(at_bob_later);
    EXPECT_EQ(at_bob_later->text, "later");
  }
}

TEST_F(ReceiveTest, MessagesReadDuringASendsRetryAreShown) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  ASSERT_TRUE(run(refresh_chat_list(bob.chat())));
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "hello bob", SendOptions{})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_TRUE(run(send_text(bob.chat(), ChatId::of(dm), MessageId::of(kMsg2), "from bob", SendOptions{})));
  const Uuid bobs = on_service(dm, kMsg2);
  use_engine(*ann.computer->chat, std::make_shared<NoBackgroundWorker>(ann.computer->chat->calls));
  ASSERT_TRUE(run(chat_open(ann.chat(), dm)));
  ASSERT_FALSE(stored(ann, bobs));
  ann.events->clear();
  // Ann's send meets a stale epoch: the inbox read of its retry stores Bob's message.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 1, .status = 409,
                         .code = "e2e.epoch_conflict"});
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(msg_id(3)), "answer", SendOptions{})));
  ASSERT_TRUE(stored(ann, bobs));
  EXPECT_TRUE(any_holds(ann.events->json_of("messages"), "from bob")) << "read and acknowledged, but never shown";
}

// A pass that stored a message and then failed (its acknowledgement was refused) still
// shows what it stored: the message is kept, and no later pass reads it again.
TEST_F(ReceiveTest, WhatAPassStoredBeforeItFailedIsShown) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  ASSERT_TRUE(run(refresh_chat_list(bob.chat())));
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "hello bob", SendOptions{})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_TRUE(run(send_text(bob.chat(), ChatId::of(dm), MessageId::of(kMsg2), "from bob", SendOptions{})));
  const Uuid bobs = on_service(dm, kMsg2);
  ASSERT_TRUE(run(chat_open(ann.chat(), dm)));
  ann.events->clear();
  service->faults().add({.method = "POST", .path = "v1/e2e/inbox/ack", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  auto failed = run(e2e_worker_loop(engine_of(*ann.computer->chat).worker(), ann.computer->chat->chat_parts()));
  ASSERT_FALSE(failed) << "the acknowledgement's failure was not the pass's";
  ASSERT_TRUE(stored(ann, bobs));
  EXPECT_TRUE(any_holds(ann.events->json_of("messages"), "from bob")) << "stored, but never shown";
}

TEST_F(ReceiveTest, AnswerWithoutAMessageIdLeavesTheMessageBeingSentUntilTheWorkerLearnsIt) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "hello bob", SendOptions{})));
  service->with_world([](fake::World& w) { w.e2e.omit_message_id = 1; });
  service->clear_requests();
  auto sent = run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg2), "second", SendOptions{}));
  ASSERT_TRUE(sent) << code_of(sent.error());
  // Taken by the service: never failed, and a retry by the user posts nothing.
  const auto state = pending_state(ann, kMsg2);
  EXPECT_TRUE(!state || *state == PendingState::Kind::sending) << "the entry was marked " << int(*state);
  run(retry_pending(ann.chat(), MessageId::of(kMsg2)));
  EXPECT_LE(posts_of(kMsg2), 2u);
  // The worker posts the journaled copy again, learns the id and shows the message.
  vy::testing::wait_until([&] { return outbox_rows(ann) == 0 && !pending_state(ann, kMsg2); });
  EXPECT_EQ(outbox_rows(ann), 0u);
  EXPECT_EQ(pending_state(ann, kMsg2), std::nullopt);
  ASSERT_TRUE(stored(ann, on_service(dm, kMsg2)));
  EXPECT_EQ(stored(ann, on_service(dm, kMsg2))->text, "second");
  EXPECT_EQ(service->with_world([&](fake::World& w) {
              std::size_t count = 0;
              for (const auto& m : w.conversations.at(dm.to_string()).messages) count += m.client_msg_id == kMsg2.to_string();
              return count;
            }),
            1u);
}

TEST_F(ReceiveTest, OwnCopyWithoutAMessageSeqKeepsItsPlaceInAClearedChat) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "before the clear", SendOptions{})));
  const Uuid first = on_service(dm, kMsg1);
  ASSERT_TRUE(stored(ann, first));
  const auto seq = service->with_world([&](fake::World& w) { return w.conversations.at(dm.to_string()).messages.back().seq; });
  clear_local_history(ann.computer->client->session, dm, LocalClearScope{seq});
  EXPECT_FALSE(stored(ann, first));
  service->with_world([](fake::World& w) { w.e2e.omit_message_seq = 1; });
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg2), "after the clear", SendOptions{})));
  auto own = stored(ann, on_service(dm, kMsg2));
  ASSERT_TRUE(own) << "the sender's own copy was refused by the clear";
  EXPECT_EQ(own->text, "after the clear");
}

TEST_F(ReceiveTest, FirstSendIntoAJustEncryptedChatReadsTheWaitingWelcomeBeforeJoiningAnyOtherWay) {
  auto t = two();
  const auto [bobs, epoch] = bob_writes_first(t);
  ASSERT_TRUE(run(send_text(t.ann.chat(), ChatId::of(t.dm), MessageId::of(kMsg2), "hi bob", SendOptions{})));
  welcome_was_taken(t, bobs, epoch);
}

// The read of the waiting Welcome fails: it is read again, and no other join takes its
// place while the inbox has not answered, or the other person's first message is lost.
TEST_F(ReceiveTest, AFailedWelcomeReadIsTriedAgainAndNoOtherJoinTakesItsPlace) {
  auto t = two();
  const auto [bobs, epoch] = bob_writes_first(t);

  // The inbox does not answer at all: the send waits, and nothing joined the group.
  service->faults().add({.method = "GET", .path = "v1/e2e/inbox", .times = 100, .status = 503,
                         .code = "service.unavailable"});
  ASSERT_TRUE(run(send_text(t.ann.chat(), ChatId::of(t.dm), MessageId::of(kMsg2), "hi bob", SendOptions{})));
  EXPECT_EQ(pending_state(t.ann, kMsg2), PendingState::Kind::waiting);
  EXPECT_EQ(service_epoch(t.dm), epoch);

  // It answers after one more failure: the retry reads it again and takes the Welcome.
  service->faults().clear();
  service->faults().add({.method = "GET", .path = "v1/e2e/inbox", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  run(retry_pending(t.ann.chat(), MessageId::of(kMsg2)));
  EXPECT_FALSE(pending_state(t.ann, kMsg2).has_value());
  welcome_was_taken(t, bobs, epoch);
}

// What the program offers as an encrypted group (one made while every chat is encrypted):
// no text of any member reaches the service in clear, and each member reads the others.
TEST_F(ReceiveTest, AGroupMadeWhileEveryChatIsEncryptedTakesNoTextInClearFromAnyMember) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  auto created = run(create_group_chat(ann.chat(), "team", {*Uuid::parse(bob_id), *Uuid::parse(cara_id)}));
  ASSERT_TRUE(created) << code_of(created.error());
  const Uuid chat = *created;
  ASSERT_TRUE(vy::testing::wait_until(
      [&] { return service->with_world([&](fake::World& w) { return w.e2e.groups.contains(chat.to_string()); }); }));
  for (Side* s : {&bob, &cara}) {
    ASSERT_TRUE(run(refresh_chat_list(s->chat())));
    ASSERT_NO_FATAL_FAILURE(pass(*s));
  }
  struct Send {
    Side* who;
    Uuid id;
    std::string text;
  };
  const std::vector<Send> sends = {
      {&ann, msg_id(1), "ann's first words"}, {&bob, msg_id(2), "bob answers"}, {&cara, msg_id(3), "cara too"}};
  for (const auto& s : sends) {
    auto sent = run(send_text(s.who->chat(), ChatId::of(chat), MessageId::of(s.id), s.text, SendOptions{}));
    ASSERT_TRUE(sent) << s.text << ": " << code_of(sent.error());
    EXPECT_EQ(pending_state(*s.who, s.id), std::nullopt) << s.text;
  }
  const auto kept = service->with_world([&](fake::World& w) { return w.conversations.at(chat.to_string()); });
  EXPECT_TRUE(kept.encrypted);
  ASSERT_EQ(kept.messages.size(), sends.size());
  for (const auto& m : kept.messages) {
    EXPECT_NE(m.kind, "text") << "a text went in clear: " << m.body.value_or("");
    for (const auto& s : sends) EXPECT_EQ(m.body.value_or("").find(s.text), std::string::npos) << s.text;
  }
  // Every member reads the others' words from their own copy.
  for (Side* reader : {&ann, &bob, &cara}) {
    ASSERT_NO_FATAL_FAILURE(pass(*reader));
    for (const auto& s : sends) {
      if (s.who == reader) continue;
      auto content = stored(*reader, on_service(chat, s.id));
      ASSERT_TRUE(content) << s.text;
      EXPECT_EQ(content->text, s.text);
    }
  }
}


// While an encrypted message waits for a pass that cannot go on (the engine is busy),
// the connection reads on: a plain message of another chat is applied at once, and
// one of the same chat waits behind the encrypted message, which is then announced
// with its decrypted words and before it.
TEST_F(ReceiveTest, PlainMessagesAreAppliedWhileAnEncryptedOneWaitsForItsPass) {
  service->with_world([](fake::World& w) { return w.e2e.mode = "dms", 0; });
  auto t = two();
  const Uuid group = conversation("group", t.bob_id, {t.ann_id, t.bob_id});
  const auto [first, epoch] = bob_writes_first(t);
  (void)epoch;

  Computer& ann = *t.ann.computer;
  TaskHandle supervisor = runtime.spawn(realtime_supervisor(ann.chat), "realtime_supervisor");
  // Connected, and the connect's pass has read Bob's first message.
  ASSERT_TRUE(vy::testing::wait_until([&] { return any_holds(t.ann.events->json_of("connection"), "online"); }));
  ASSERT_TRUE(vy::testing::wait_until([&] { return stored(t.ann, first).has_value(); }));

  // The engine is taken: the pass the next encrypted message wakes cannot read it.
  auto slot = *run(open_engine(*ann.client));
  Notify release;
  std::atomic<bool> holding{false};
  TaskHandle holder = runtime.spawn(hold_engine(slot, release, holding), "engine holder");
  ASSERT_TRUE(vy::testing::wait_until([&] { return holding.load(); }));
  t.ann.events->clear();

  ASSERT_TRUE(run(send_text(t.bob.chat(), ChatId::of(t.dm), MessageId::of(kMsg2), "second from bob", SendOptions{})));
  service->post_text(t.dm.to_string(), t.bob_id, "plain in the dm");
  service->post_text(group.to_string(), t.bob_id, "plain in the group");
  ASSERT_TRUE(vy::testing::wait_until([&] { return !t.ann.events->announced_in(group).empty(); }));
  EXPECT_EQ(t.ann.events->announced_in(group)[0].summary.text, "plain in the group");
  // The chat's plain message came before the group's and still waits behind the
  // encrypted one.
  EXPECT_TRUE(t.ann.events->announced_in(t.dm).empty());
  EXPECT_FALSE(run([&]() -> Task<bool> {
    auto state = co_await ann.chat->chat_state.lock();
    const auto& summary = state->summaries.at(t.dm);
    co_return summary.last_message && summary.last_message->body == std::optional<std::string>("plain in the dm");
  }()));

  release.notify_one();
  ASSERT_TRUE(vy::testing::wait_until([&] { return t.ann.events->announced_in(t.dm).size() >= 2; }));
  const auto announced = t.ann.events->announced_in(t.dm);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].summary.text, "second from bob");
  EXPECT_EQ(announced[1].summary.text, "plain in the dm");
  supervisor.cancel();
  holder.cancel();
}

// A chat's change of members told right after the commit that made it: the chat's
// member task must find the commit applied, or it takes its own group for fallen
// behind and joins again. The pass that reads the commit cannot go on (the engine is
// busy) while both events arrive; the change is applied only after that pass acknowledged
// the commit, and nothing more moves the group.
TEST_F(ReceiveTest, AMembersChangeToldRightAfterACommitWaitsForThePassThatAppliesIt) {
  auto t = three_in_a_group();
  ASSERT_NO_FATAL_FAILURE(pass(t.bob));
  auto& [ann_id, bob_id, cara_id, ann, bob, cara, chat] = t;

  Computer& at_ann = *ann.computer;
  TaskHandle supervisor = runtime.spawn(realtime_supervisor(at_ann.chat), "realtime_supervisor");
  // Connected, and the encrypted chats put in order after the connect's pass.
  ASSERT_TRUE(vy::testing::wait_until([&] { return any_holds(ann.events->json_of("connection"), "online"); }));
  ASSERT_TRUE(vy::testing::wait_until([&] { return engine_of(*at_ann.chat).worker().state.chats_maintained.load(); }));
  auto slot = *run(open_engine(*at_ann.client));
  Notify release;
  std::atomic<bool> holding{false};
  TaskHandle holder = runtime.spawn(hold_engine(slot, release, holding), "engine holder");
  ASSERT_TRUE(vy::testing::wait_until([&] { return holding.load(); }));

  // Bob takes Cara out: his commit reaches Ann's inbox and its e2e.item her connection.
  const auto before = service_epoch(chat);
  ASSERT_NO_FATAL_FAILURE(take_out(bob, cara_id, chat));
  const std::size_t mark = service->requests().size();
  fake::ConversationChange change;
  change.conversation_id = chat.to_string();
  service->publish(ann_id, fake::conversation_updated_frame(change));

  release.notify_one();
  // Ann's list follows the change and her group the commit.
  const auto first_after_mark = [&](const std::string& method, const std::string& path) -> std::optional<std::size_t> {
    const auto log = service->requests();
    for (std::size_t i = mark; i < log.size(); ++i)
      if (log[i].method == method && log[i].path == path) return i;
    return std::nullopt;
  };
  ASSERT_TRUE(vy::testing::wait_until([&] {
    const auto epoch = local_epoch(ann, chat);
    return first_after_mark("GET", "v1/conversations") && epoch > before && epoch == service_epoch(chat);
  }));
  const auto acked = first_after_mark("POST", "v1/e2e/inbox/ack");
  ASSERT_TRUE(acked) << "the commit was never acknowledged";
  EXPECT_LT(*acked, *first_after_mark("GET", "v1/conversations"))
      << "the change of members was applied before the pass that reads the commit";
  supervisor.cancel();
  holder.cancel();
  EXPECT_EQ(service_epoch(chat), before + 1) << "Ann's computer moved the group again";
  EXPECT_EQ(local_epoch(ann, chat), before + 1);
}

// The joined call's keys follow the pass that moves its chat's group on: handed to the
// call window once for the new epoch, and not while the epoch stands.
TEST_F(ReceiveTest, APassThatMovesTheJoinedCallsGroupOnHandsItsNewKeysOverOnce) {
  auto t = three_in_a_group();
  ASSERT_NO_FATAL_FAILURE(pass(t.bob));
  auto& [ann_id, bob_id, cara_id, ann, bob, cara, chat] = t;
  const auto epoch = local_epoch(bob, chat);
  ASSERT_GE(epoch, 0);
  CallState& calls = bob.computer->chat->calls;
  const Uuid call = kMsg2;
  calls.replace_joined_call(JoinedCall{call, chat, static_cast<std::uint64_t>(epoch), std::nullopt});
  bob.events->clear();

  ASSERT_NO_FATAL_FAILURE(pass(bob));
  EXPECT_TRUE(bob.events->json_of("call_keys").empty()) << "keys handed over again for the same epoch";

  // Ann takes Cara out: her commit moves the group on, and Bob's next pass reads it.
  ASSERT_NO_FATAL_FAILURE(take_out(ann, cara_id, chat));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_EQ(local_epoch(bob, chat), epoch + 1);
  const auto handed = bob.events->json_of("call_keys");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_TRUE(any_holds(handed, "\"epoch\":" + std::to_string(epoch + 1) + ",")) << handed[0];
  EXPECT_EQ(calls.copy_joined_call()->epoch, static_cast<std::uint64_t>(epoch + 1));

  ASSERT_NO_FATAL_FAILURE(pass(bob));
  EXPECT_EQ(bob.events->json_of("call_keys").size(), 1u);
}


// Bob's group missed a commit of group H and the service answers the read of H's
// missed commits wrongly or not at all (a failure, a body over the cap, another
// group's commit, an older epoch, junk). H waits alone: its texts stay unacknowledged
// and are read once an honest answer comes, with no join around them; the direct
// chat, which missed nothing, reads on meanwhile.
TEST_F(ReceiveTest, AChatWhoseMissedCommitsAreAnsweredWronglyWaitsAloneAndReadsThemOnceAnsweredHonestly) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  for (Side* s : {&ann, &bob}) ASSERT_TRUE(run(refresh_chat_list(s->chat())));
  int n = 300;
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(msg_id(++n)), "hi bob", SendOptions{})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  for (const fake::CommitsAnswer answer : fake::kCommitsAnswers) {
    SCOPED_TRACE(fake::commits_answer_name(answer));
    Uuid chat;
    ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(++n), false, "H"));
    const auto epoch = service_epoch(chat);
    const Uuid in_group = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(in_group), "after the commit", SendOptions{})));
    fake::inject_commits_answer(service.service(), chat.to_string(), local_epoch(bob, chat), answer, 2, dm.to_string());
    for (int read = 0; read < 2; ++read) {
      const Uuid in_dm = msg_id(++n);
      ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(in_dm), "still here", SendOptions{})));
      ASSERT_NO_FATAL_FAILURE(pass(bob));
      ASSERT_TRUE(stored(bob, on_service(dm, in_dm))) << "the direct chat stopped with the group";
      EXPECT_FALSE(stored(bob, on_service(chat, in_group)));
      EXPECT_TRUE(waits_in_inbox(bob, chat, in_group)) << "a text that was not read was acknowledged";
      EXPECT_EQ(service_epoch(chat), epoch) << "joined around the commits while they may still be read";
      if (read == 0) {
        // Putting the chats in order meanwhile joins no group around the waiting commits.
        ASSERT_TRUE(put_in_order(bob, {chat}));
        EXPECT_EQ(service_epoch(chat), epoch) << "the chats were put in order around the waiting commits";
        EXPECT_TRUE(waits_in_inbox(bob, chat, in_group));
      }
      let_commit_waits_pass(bob);
    }
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    auto read = stored(bob, on_service(chat, in_group));
    ASSERT_TRUE(read) << "the text of the missed epoch was lost";
    EXPECT_EQ(read->text, "after the commit");
    EXPECT_EQ(local_epoch(bob, chat), epoch);
    EXPECT_EQ(service_epoch(chat), epoch);
    EXPECT_FALSE(waits_in_inbox(bob, chat, in_group));
    service->faults().clear();
  }
}

// A read of the missed commits that the service answers wrongly again and again ends
// in a join after a few passes, and what comes next reads there again. One it does not
// answer at all (a 5xx, no answer in time) settles nothing: the chat waits, however many
// passes, its text unacknowledged and the user told, and reads it once the service
// answers. The other chat never stops.
TEST_F(ReceiveTest, MissedCommitsAnsweredWronglyEndInAJoinWhileUnansweredReadsKeepTheChatWaiting) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  for (Side* s : {&ann, &bob}) ASSERT_TRUE(run(refresh_chat_list(s->chat())));
  int n = 400;
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(msg_id(++n)), "hi bob", SendOptions{})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  struct Case {
    std::string name;
    std::optional<fake::CommitsAnswer> answer;  // none: the connection drops unanswered
    bool joins;
  };
  const std::vector<Case> cases = {
      {"failing", fake::CommitsAnswer::failing, false},
      {"no answer", std::nullopt, false},
      {"junk", fake::CommitsAnswer::junk, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Uuid chat;
    ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(++n), false, "H"));
    const auto epoch = service_epoch(chat);
    const Uuid in_group = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(in_group), "after the commit", SendOptions{})));
    if (c.answer) {
      fake::inject_commits_answer(service.service(), chat.to_string(), local_epoch(bob, chat), *c.answer, 100,
                                  dm.to_string());
    } else {
      service->faults().add({.method = "GET", .path = "v1/conversations/" + chat.to_string() + "/e2e/commits",
                             .times = 100, .drop = true});
    }
    bob.events->clear();
    int passes = 0;
    while (service_epoch(chat) == epoch && passes < 8) {
      const Uuid in_dm = msg_id(++n);
      ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(in_dm), "still here", SendOptions{})));
      ASSERT_NO_FATAL_FAILURE(pass(bob));
      ++passes;
      ASSERT_TRUE(stored(bob, on_service(dm, in_dm))) << "the direct chat stopped with the group";
      let_commit_waits_pass(bob);
    }
    service->faults().clear();
    if (c.joins) {
      EXPECT_EQ(passes, 4) << "joined again before a few reads had failed";
      EXPECT_EQ(local_epoch(bob, chat), service_epoch(chat));
    } else {
      EXPECT_EQ(service_epoch(chat), epoch) << "joined around commits the service never said were gone";
      EXPECT_TRUE(waits_in_inbox(bob, chat, in_group)) << "a text that was not read was acknowledged";
      EXPECT_TRUE(any_holds(bob.events->json_of("encryption_held"), "e2e.commits_waiting"))
          << "the user was not told that the chat waits";
      // The service answers again: the text of the missed epoch reads, with no join.
      ASSERT_NO_FATAL_FAILURE(pass(bob));
      auto read = stored(bob, on_service(chat, in_group));
      ASSERT_TRUE(read) << "the text of the missed epoch was lost";
      EXPECT_EQ(read->text, "after the commit");
      EXPECT_EQ(service_epoch(chat), epoch);
      EXPECT_FALSE(waits_in_inbox(bob, chat, in_group));
    }
    const Uuid next = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(next), "and on", SendOptions{})));
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    auto later = stored(bob, on_service(chat, next));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->text, "and on");
  }
}

// A join that gives up the texts of an epoch this computer could not read (the service
// answered the read of its missed commits wrongly again and again) tells the page which
// of the chat's messages were missed, and tells it again at the next start, once; a
// chat that waits for an unanswered read and then reads them tells nothing.
TEST_F(ReceiveTest, TextsAJoinGaveUpAreToldToThePageAndAgainAfterARestart) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  for (Side* s : {&ann, &bob}) ASSERT_TRUE(run(refresh_chat_list(s->chat())));
  int n = 700;
  const auto seq_of = [&](const Uuid& chat, const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(chat.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) return m.seq;
      return std::int64_t{-1};
    });
  };
  // Two texts of the missed epoch; each pass also brings one of the direct chat.
  const auto fall_behind = [&](Uuid& chat, std::vector<Uuid>& texts, fake::CommitsAnswer answer) {
    ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(++n), false, "H"));
    for (const char* text : {"first of the epoch", "second of the epoch"}) {
      texts.push_back(msg_id(++n));
      ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(texts.back()), text, SendOptions{})));
    }
    fake::inject_commits_answer(service.service(), chat.to_string(), local_epoch(bob, chat), answer, 4, dm.to_string());
  };
  const auto passes_until_settled = [&] {
    for (int passes = 0; passes < 6; ++passes) {
      const Uuid in_dm = msg_id(++n);
      ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(in_dm), "still here", SendOptions{})));
      ASSERT_NO_FATAL_FAILURE(pass(bob));
      let_commit_waits_pass(bob);
    }
    service->faults().clear();
    ASSERT_NO_FATAL_FAILURE(pass(bob));
  };

  // Answered wrongly: the join gives the two texts up, and the page is told which.
  Uuid joined;
  std::vector<Uuid> lost;
  ASSERT_NO_FATAL_FAILURE(fall_behind(joined, lost, fake::CommitsAnswer::junk));
  const auto epoch = service_epoch(joined);
  bob.events->clear();
  ASSERT_NO_FATAL_FAILURE(passes_until_settled());
  ASSERT_NE(service_epoch(joined), epoch) << "no join was made";
  for (const auto& text : lost) EXPECT_FALSE(stored(bob, on_service(joined, text)));
  const auto run_told = missed_told(bob, joined);
  ASSERT_EQ(run_told.size(), 1u) << "the page was not told of the texts the join gave up";
  EXPECT_EQ(run_told[0].first, seq_of(joined, lost.front()));
  EXPECT_EQ(run_told[0].second, seq_of(joined, lost.back()));
  // What the others write after the join reads, and names nothing missed.
  const Uuid next = msg_id(++n);
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(joined), MessageId::of(next), "and on", SendOptions{})));
  bob.events->clear();
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_TRUE(stored(bob, on_service(joined, next)));
  EXPECT_TRUE(missed_told(bob, joined).empty()) << "told again within the same run";
  EXPECT_GT(seq_of(joined, next), run_told[0].second) << "a text that read stands in the missed run";

  // Unanswered, then answered: the texts read, and nothing is said to be missed.
  Uuid waited;
  std::vector<Uuid> kept;
  ASSERT_NO_FATAL_FAILURE(fall_behind(waited, kept, fake::CommitsAnswer::failing));
  bob.events->clear();
  ASSERT_NO_FATAL_FAILURE(passes_until_settled());
  for (const auto& text : kept) EXPECT_TRUE(stored(bob, on_service(waited, text))) << "a text of the waiting chat was lost";
  EXPECT_TRUE(missed_told(bob, waited).empty()) << "texts that read were said to be missed";

  // Bob's program starts again on its files: its first pass tells the page once more.
  const std::string token = bob.computer->token;
  bob.computer.reset();
  Side again;
  again.computer = signed_in_computer(runtime, service, dir / "bob", bob_id, 2, token);
  again.computer->chat = ChatCore::create(again.computer->client, again.events, CoreConfig{});
  use_engine(*again.computer->chat);
  again.computer->chat->local_history = std::make_shared<EncryptedHistory>(again.computer->client->session);
  ASSERT_TRUE(run(refresh_chat_list(again.chat())));
  ASSERT_NO_FATAL_FAILURE(pass(again));
  EXPECT_EQ(missed_told(again, joined), run_told) << "the missed texts were forgotten at the restart";
  EXPECT_TRUE(missed_told(again, waited).empty());
  again.events->clear();
  ASSERT_NO_FATAL_FAILURE(pass(again));
  EXPECT_TRUE(missed_told(again, joined).empty()) << "told at every pass";
}

// Bob writes into a group whose commit his computer missed and the service no longer
// holds: the send's read of the inbox meets two texts of the missed epoch, joins around
// it and sends. The page is told which of the chat's messages the join gave up, as
// after a pass of the worker's own.
TEST_F(ReceiveTest, TextsASendsJoinGaveUpAreToldToThePage) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  Uuid chat;
  ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(801), false, "H"));
  service->with_world([&](fake::World& w) {
    w.e2e.groups.at(chat.to_string()).commits.clear();
    return 0;
  });
  const std::vector<Uuid> lost = {msg_id(802), msg_id(803)};
  for (const Uuid& id : lost)
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(id), "after the commit", SendOptions{})));
  const auto epoch = service_epoch(chat);
  bob.events->clear();
  const Uuid mine = msg_id(804);
  auto sent = run(send_text(bob.chat(), ChatId::of(chat), MessageId::of(mine), "bob here", SendOptions{}));
  ASSERT_TRUE(sent) << code_of(sent.error());
  ASSERT_NE(service_epoch(chat), epoch) << "no join was made";
  for (const Uuid& id : lost) EXPECT_FALSE(stored(bob, on_service(chat, id)));
  EXPECT_EQ(missed_told(bob, chat),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{seq_of(chat, lost.front()), seq_of(chat, lost.back())}}))
      << "the page was not told of the texts the send's join gave up";
  ASSERT_NO_FATAL_FAILURE(pass(ann));
  ASSERT_TRUE(stored(ann, on_service(chat, mine)));
}

// A join made by a send (the group fell behind and the service holds no commits) or by
// putting the chats in order (the inbox read first held nothing of the chat) gives up
// the texts of the epoch it skips that the inbox gives only after it. Each counts in
// the chat's missed range once it comes, at once and with its item acknowledged, even
// while the service fails every read of missed commits: no read can bring an epoch back.
// One without its message_seq counts at its item's seq. A text held back of an epoch
// the group still keeps the secrets of reads.
TEST_F(ReceiveTest, TextsOfASkippedEpochThatComeAfterTheJoinCountAsMissed) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  enum class By { send, maintenance };
  int n = 820;
  for (const By by : {By::send, By::maintenance}) {
    SCOPED_TRACE(by == By::send ? "joined by a send" : "joined by putting the chats in order");
    Uuid chat;
    ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(++n), false, "H"));
    service->with_world([&](fake::World& w) {
      w.e2e.groups.at(chat.to_string()).commits.clear();
      return 0;
    });
    // Two texts of the missed epoch that the inbox gives only after the join.
    const std::vector<Uuid> late = {msg_id(++n), msg_id(++n)};
    for (const Uuid& id : late)
      ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(id), "after the commit", SendOptions{})));
    auto held = hold_back(bob, chat, late);
    ASSERT_EQ(held.size(), late.size());
    const auto epoch = service_epoch(chat);
    if (by == By::send) {
      auto sent = run(send_text(bob.chat(), ChatId::of(chat), MessageId::of(msg_id(++n)), "bob here", SendOptions{}));
      ASSERT_TRUE(sent) << code_of(sent.error());
    } else {
      auto listed = put_in_order(bob, {chat});
      ASSERT_TRUE(listed && listed->empty());
    }
    ASSERT_NE(service_epoch(chat), epoch) << "no join was made";
    ASSERT_EQ(local_epoch(bob, chat), service_epoch(chat));

    // Ann writes in the joined epoch; the text is held back past a later commit (Ann's
    // computer joins again), whose epoch keeps the one before.
    ASSERT_NO_FATAL_FAILURE(pass(ann));
    const Uuid readable = msg_id(++n);
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(readable), "in the joined epoch", SendOptions{})));
    auto kept = hold_back(bob, chat, {readable});
    ASSERT_EQ(kept.size(), 1u);
    auto rejoined = run(forget_group_and_rejoin(*ann.computer, chat));
    ASSERT_TRUE(rejoined) << code_of(rejoined.error());

    // One comes without its message_seq, as from a chat cleared on the service.
    held.back().message_seq.reset();
    put_back(bob, std::move(held));
    put_back(bob, std::move(kept));
    fake::inject_commits_answer(service.service(), chat.to_string(), local_epoch(bob, chat), fake::CommitsAnswer::failing,
                                100);
    bob.events->clear();
    ASSERT_NO_FATAL_FAILURE(pass(bob));
    service->faults().clear();
    EXPECT_EQ(local_epoch(bob, chat), service_epoch(chat));
    for (const Uuid& id : late) {
      EXPECT_FALSE(stored(bob, on_service(chat, id)));
      EXPECT_TRUE(told_missed(bob, chat, id)) << "a text the join gave up is not in the missed range";
      EXPECT_FALSE(waits_in_inbox(bob, chat, id)) << "a text no read can bring back waits for the service";
    }
    EXPECT_FALSE(any_holds(bob.events->json_of("encryption_held"), "e2e.commits_waiting"));
    auto read = stored(bob, on_service(chat, readable));
    ASSERT_TRUE(read) << "a text of a kept epoch did not read";
    EXPECT_EQ(read->text, "in the joined epoch");
    EXPECT_FALSE(told_missed(bob, chat, readable)) << "a text that read is in the missed range";
  }
}

// A text comes ahead of the commit that opened its epoch, with another commit after
// that one, in one page of the inbox: it fails while the group is behind it, and once
// both commits moved the group on it reads from the epoch the group still keeps. It is
// not given up as missed.
TEST_F(ReceiveTest, ATextAheadOfTheCommitsOfItsEpochReadsOnceTheyAreApplied) {
  auto t = three_in_a_group();
  ASSERT_NO_FATAL_FAILURE(pass(t.bob));
  ASSERT_NO_FATAL_FAILURE(take_out(t.ann, t.cara_id, t.chat));
  const Uuid text = msg_id(851);
  ASSERT_TRUE(run(send_text(t.ann.chat(), ChatId::of(t.chat), MessageId::of(text), "in the new epoch", SendOptions{})));
  auto rejoined = run(forget_group_and_rejoin(*t.ann.computer, t.chat));
  ASSERT_TRUE(rejoined) << code_of(rejoined.error());
  // The text goes first in Bob's inbox, ahead of both commits.
  auto held = hold_back(t.bob, t.chat, {text});
  ASSERT_EQ(held.size(), 1u);
  service->with_world([&](fake::World& w) {
    auto& items = w.e2e.inboxes[t.bob.computer->device.to_string()].items;
    items.insert(items.begin(), held.begin(), held.end());
    return 0;
  });
  const auto epoch = service_epoch(t.chat);
  t.bob.events->clear();
  ASSERT_NO_FATAL_FAILURE(pass(t.bob));
  EXPECT_EQ(local_epoch(t.bob, t.chat), epoch);
  EXPECT_EQ(service_epoch(t.chat), epoch) << "joined around commits that were read";
  auto read = stored(t.bob, on_service(t.chat, text));
  ASSERT_TRUE(read) << "a text of an epoch the group keeps was given up";
  EXPECT_EQ(read->text, "in the new epoch");
  EXPECT_TRUE(missed_told(t.bob, t.chat).empty());
}

// Bob writes into the group while it waits for the commits it missed (the service fails
// their read): his text waits with the chat instead of joining around the missed epoch.
// Once the service answers, Ann's texts of that epoch read at Bob's and his goes out.
TEST_F(ReceiveTest, AnOwnTextIntoAChatWaitingForItsMissedCommitsWaitsWithItAndJoinsNothing) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  Uuid chat;
  ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(601), false, "H"));
  const auto epoch = service_epoch(chat);
  std::vector<Uuid> missed;
  for (int k = 0; k < 3; ++k) {
    missed.push_back(msg_id(602 + k));
    ASSERT_TRUE(
        run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(missed.back()), "after the commit", SendOptions{})));
  }
  fake::inject_commits_answer(service.service(), chat.to_string(), local_epoch(bob, chat), fake::CommitsAnswer::failing,
                              100);
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  for (const Uuid& id : missed) ASSERT_TRUE(waits_in_inbox(bob, chat, id));

  const Uuid mine = msg_id(610);
  (void)run(send_text(bob.chat(), ChatId::of(chat), MessageId::of(mine), "bob here", SendOptions{}));
  EXPECT_EQ(service_epoch(chat), epoch) << "the own text joined around the missed epoch";
  const auto waiting = pending_state(bob, mine);
  ASSERT_TRUE(waiting) << "the own text was dropped";
  EXPECT_EQ(*waiting, PendingState::Kind::waiting) << "the own text does not say that it waits";
  for (const Uuid& id : missed) EXPECT_TRUE(waits_in_inbox(bob, chat, id)) << "a text that was not read was acknowledged";

  service->faults().clear();
  let_commit_waits_pass(bob);
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  for (const Uuid& id : missed) {
    auto read = stored(bob, on_service(chat, id));
    ASSERT_TRUE(read) << "a text of the missed epoch was lost";
    EXPECT_EQ(read->text, "after the commit");
  }
  EXPECT_EQ(service_epoch(chat), epoch) << "joined again although the commits were read";
  ASSERT_TRUE(vy::testing::wait_until([&] { return !pending_state(bob, mine); })) << "the own text never went out";
  ASSERT_NO_FATAL_FAILURE(pass(ann));
  auto at_ann = stored(ann, on_service(chat, mine));
  ASSERT_TRUE(at_ann);
  EXPECT_EQ(at_ann->text, "bob here");
}

// More than a page of the inbox (200 items) is the group's, whose missed commits the
// service fails to read, ahead of a text in the direct chat: the direct chat reads at
// the first pass all the same, and once the service answers, every text of the group
// reads, none lost and none joined around.
TEST_F(ReceiveTest, MoreThanAPageOfAWaitingChatsItemsStopsNoOtherChatAndNoneIsLost) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  for (Side* s : {&ann, &bob}) ASSERT_TRUE(run(refresh_chat_list(s->chat())));
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(msg_id(700)), "hi bob", SendOptions{})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  Uuid chat;
  ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(701), false, "H"));
  const auto epoch = service_epoch(chat);
  std::vector<Uuid> in_group;
  for (int k = 0; k < 205; ++k) {
    in_group.push_back(msg_id(710 + k));
    ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(in_group.back()), "text " + std::to_string(k),
                              SendOptions{})));
  }
  const Uuid in_dm = msg_id(999);
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(in_dm), "still here", SendOptions{})));
  fake::inject_commits_answer(service.service(), chat.to_string(), local_epoch(bob, chat), fake::CommitsAnswer::failing,
                              100);

  ASSERT_NO_FATAL_FAILURE(pass(bob));
  ASSERT_TRUE(stored(bob, on_service(dm, in_dm))) << "the direct chat waited behind the group's page";
  for (int round = 0; round < 2; ++round) {
    let_commit_waits_pass(bob);
    ASSERT_NO_FATAL_FAILURE(pass(bob));
  }
  EXPECT_EQ(service_epoch(chat), epoch) << "joined around commits the service never said were gone";
  EXPECT_FALSE(stored(bob, on_service(chat, in_group.front())));

  service->faults().clear();
  let_commit_waits_pass(bob);
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  std::size_t lost = 0;
  for (const Uuid& id : in_group)
    if (!stored(bob, on_service(chat, id))) ++lost;
  EXPECT_EQ(lost, 0u) << "texts of the waiting chat were lost";
  EXPECT_EQ(service_epoch(chat), epoch);
  for (const Uuid& id : in_group) EXPECT_FALSE(waits_in_inbox(bob, chat, id));
}

// A woken worker that meets a chat whose missed commits could not be read comes back
// to it by itself once its wait ends, with nothing else waking it.
TEST_F(ReceiveTest, AWaitingChatIsReadAgainByItselfOnceItsWaitEnds) {
  const std::string ann_id = add_member_account(service, "ann"), bob_id = add_member_account(service, "bob"),
                    cara_id = add_member_account(service, "cara");
  Side ann = side(ann_id, "ann", 1), bob = side(bob_id, "bob", 2), cara = side(cara_id, "cara", 3);
  Uuid chat;
  ASSERT_NO_FATAL_FAILURE(group_with_a_missed_commit(chat, ann, bob, cara, msg_id(501), false, "H"));
  const Uuid in_group = msg_id(502);
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(chat), MessageId::of(in_group), "after the commit", SendOptions{})));
  fake::inject_commits_answer(service.service(), chat.to_string(), local_epoch(bob, chat), fake::CommitsAnswer::failing,
                              1);
  run(run_e2e_wake(engine_of(*bob.computer->chat).worker(), bob.chat()));
  ASSERT_EQ(service->faults().size(), 0u) << "the wake did not read the missed commits";
  EXPECT_TRUE(waits_in_inbox(bob, chat, in_group));
  ASSERT_TRUE(vy::testing::wait_until([&] { return !waits_in_inbox(bob, chat, in_group); }))
      << "the waiting chat was never read again";
  auto read = stored(bob, on_service(chat, in_group));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "after the commit");
}

// The local history refuses every write (a full disk): a decrypted text is never
// dropped for it. Its item stays unacknowledged however many passes fail, and the text
// is stored once the history takes writes again.
// The service takes an own encrypted text and tells of it before its answer comes back:
// the chat view gets the service's copy (which this computer cannot decrypt) first, by
// the realtime event or by a load of the chat's newest page (a reconnect's catch-up
// while the connection missed the event). Once the answer came and the text is stored,
// the view shows the text, whichever came first.
TEST_F(ReceiveTest, OwnTextShowsWhenItsRealtimeEventCameBeforeItsSendsAnswer) {
  ASSERT_NO_FATAL_FAILURE(own_text_answered_after_its_copy(true));
}
TEST_F(ReceiveTest, OwnTextShowsWhenAPageBroughtItsCopyBeforeItsSendsAnswer) {
  ASSERT_NO_FATAL_FAILURE(own_text_answered_after_its_copy(false));
}

TEST_F(ReceiveTest, ADecryptedTextTheHistoryCannotStoreIsKeptUntilItIsStored) {
  auto [ann_id, bob_id, ann, bob, dm] = two();
  ASSERT_TRUE(run(refresh_chat_list(bob.chat())));
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg1), "hello bob", SendOptions{})));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  const auto history = [&](std::string_view sql) {
    auto account = history_account(bob.computer->client->session);
    ASSERT_TRUE(account);
    auto done = with_local_db(*account, [&](sqlite::Database& db) -> LocalDbResult<void> {
      if (auto r = db.exec(sql); !r) return std::unexpected(local_sqlite_error(r.error()));
      return {};
    });
    ASSERT_TRUE(done);
  };
  ASSERT_NO_FATAL_FAILURE(history("CREATE TEMP TRIGGER disk_full BEFORE INSERT ON main.e2e_message "
                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
  ASSERT_TRUE(run(send_text(ann.chat(), ChatId::of(dm), MessageId::of(kMsg2), "while the disk is full", SendOptions{})));
  const Uuid text = on_service(dm, kMsg2);
  for (int p = 0; p < 8; ++p) {
    ASSERT_NO_FATAL_FAILURE(any_pass(bob));
    ASSERT_FALSE(stored(bob, text));
    ASSERT_TRUE(waits_in_inbox(bob, dm, kMsg2)) << "acknowledged though never stored, pass " << p;
  }
  ASSERT_NO_FATAL_FAILURE(history("DROP TRIGGER temp.disk_full"));
  ASSERT_NO_FATAL_FAILURE(pass(bob));
  auto read = stored(bob, text);
  ASSERT_TRUE(read) << "the text was lost to the full disk";
  EXPECT_EQ(read->text, "while the disk is full");
  EXPECT_FALSE(waits_in_inbox(bob, dm, kMsg2));
}

}  // namespace
}  // namespace murmelo::core::test
