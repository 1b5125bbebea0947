// The engine runtime against the fake service over TLS, every computer with its own
// e2e.db: the encrypted road of sending (texts, polls, edits, reactions, votes and
// deletions, read on the other side), a discard that races a send, journaled work
// posted again by a pass, a computer killed while its send is on its way, inbox passes
// carrying messages both ways past poison entries, failed and killed passes that lose
// nothing and apply nothing twice, and the engine refused without its file lock.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "chat/chat_list/refresh.h"
#include "chat/realtime/session.h"
#include "chat/view/encryption_checks.h"
#include "computer.h"
#include "rejoin.h"
#include "signed_in_computer.h"
#include "e2e_engine/port.h"
#include "e2e_engine/road/road.h"
#include "chat/sending/send_options.h"
#include "e2e_engine/worker/worker.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/joins.h"
#include "history_store/apply.h"
#include "history_store/rows.h"
#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "groups/group_store.h"
#include "groups/inbox.h"
#include "mls/mls_message.h"
#include "mls_storage/storage.h"
#include "payload/padding.h"
#include "chat/sending/send.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tls/test_ca.h"

extern char** environ;

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;
namespace groups = e2e::groups;
namespace pl = e2e::payload;
using e2e::identity::E2eStore;

std::string code_of(const ClientError& e) { return client_error_code(e); }

const Uuid kMsg1 = *Uuid::parse("c0000000-0000-4000-8000-000000000001");
const Uuid kMsg2 = *Uuid::parse("c0000000-0000-4000-8000-000000000002");
const Uuid kMsg3 = *Uuid::parse("c0000000-0000-4000-8000-000000000003");
const Uuid kDiscarded = *Uuid::parse("c0000000-0000-4000-8000-0000000000d1");

// What one decrypted payload says, short.
std::string describe(const pl::Body& body) {
  using B = pl::Body;
  std::ostringstream out;
  std::visit(
      [&](const auto& v) {
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, B::Text>) out << "text:" << v.text;
        else if constexpr (std::is_same_v<T, B::Edit>) out << "edit:" << v.text;
        else if constexpr (std::is_same_v<T, B::Delete>) out << "delete";
        else if constexpr (std::is_same_v<T, B::React>) out << "react:" << v.emoji << (v.on ? ":on" : ":off");
        else if constexpr (std::is_same_v<T, B::Poll>) out << "poll:" << v.question;
        else if constexpr (std::is_same_v<T, B::Vote>) {
          out << "vote:";
          for (std::size_t i = 0; i < v.choices.size(); ++i) out << (i ? "," : "") << int(v.choices[i]);
        } else out << "other";
      },
      body.value);
  return out.str();
}

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    service->with_world([&](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "all";
    });
  }
  ~EngineTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  std::string add(const std::string& name) { return add_member_account(service, name); }
  std::unique_ptr<Computer> open(const std::string& user, const std::string& name, std::uint8_t key,
                                 std::optional<std::string> token = std::nullopt) {
    auto c = signed_in_computer(runtime, service, dir / name, user, key, std::move(token));
    use_engine(*c->chat);
    return c;
  }
  // A computer of the account with its encryption set up.
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name, std::uint8_t key) {
    auto c = open(user, name, key);
    auto done = set_up_computer_encryption(runtime, *c);
    EXPECT_TRUE(done) << code_of(done.error());
    EXPECT_TRUE(run(refresh_chat_list(c->chat->chat_parts())));
    return c;
  }
  std::unique_ptr<Computer> restart(std::unique_ptr<Computer> c, const std::string& name, std::uint8_t key) {
    const std::string user = c->user.to_string();
    const std::string token = c->token;
    c.reset();
    auto again = open(user, name, key, token);
    EXPECT_TRUE(run(refresh_chat_list(again->chat->chat_parts())));
    return again;
  }
  // Ann's computer started again on its files after it was killed: the text it kept
  // waits under its chat, and the first pass sends it.
  void restart_and_send(std::unique_ptr<Computer>& again, const std::string& user, const std::string& token,
                        const Uuid& dm, const Uuid& msg) {
    again = open(user, "ann", 1, token);
    ASSERT_TRUE(run(refresh_chat_list(again->chat->chat_parts())));
    run(emit_outbox_pending(again->chat->chat_parts()));
    EXPECT_EQ(pending_state(*again, msg), PendingState::Kind::waiting);
    ASSERT_TRUE(run(e2e_worker_loop(engine_of(*again->chat).worker(), again->chat->chat_parts())));
    vy::testing::wait_until([&] { return on_service(dm, msg) != 0 && pending(*again) == 0; });
    EXPECT_EQ(on_service(dm, msg), 1u);
    EXPECT_EQ(pending(*again), 0u);
  }
  Uuid conversation(const std::string& kind, const std::string& creator, std::vector<std::string> members) {
    return *Uuid::parse(service->add_conversation(
        {.kind = kind, .title = std::nullopt, .created_by = creator, .member_ids = std::move(members), .channel = {}}));
  }
  template <class F>
  auto on_store(Computer& c, F f) {
    using R = decltype(f(std::declval<E2eStore&>()));
    return run([&]() -> Task<R> {
      auto slot = co_await open_engine(*c.client);
      EXPECT_TRUE(slot);
      auto guard = co_await lock_engine(*slot);
      co_return f(guard.engine()->store);
    }());
  }
  std::size_t outbox_rows(Computer& c) {
    return on_store(c, [](E2eStore& s) { return groups::list_outbox_messages(s)->size(); });
  }
  fake::E2eDeviceInbox inbox(Computer& c) {
    return service->with_world([&](fake::World& w) { return w.e2e.inboxes[c.device.to_string()]; });
  }
  // Joins from the newest Welcome of the device's inbox and binds the group.
  void join(Computer& c, const Uuid& chat) {
    auto box = inbox(c);
    ASSERT_FALSE(box.welcomes.empty());
    on_store(c, [&](E2eStore& s) {
      auto tx = e2e::identity::begin_write(s);
      auto m = e2e::mls::decode_mls_message(box.welcomes.back().data);
      auto staged = e2e::mls_storage::stage_welcome(s.conn, std::get<e2e::mls::Welcome>(m->message));
      EXPECT_TRUE(staged) << staged.error().text();
      auto g = e2e::mls::Group::from_welcome(std::move(*staged), groups::chat_join_config());
      EXPECT_TRUE(g && e2e::mls_storage::store_new_group(s.conn, *g));
      EXPECT_TRUE(tx->commit());
      EXPECT_TRUE(groups::bind_group_to_chat(s, g->group_id(), chat.to_string()));
      return 0;
    });
  }
  // The device's application items of the chat, decrypted and described.
  std::vector<std::string> read(Computer& c, const Uuid& chat) {
    auto box = inbox(c);
    return on_store(c, [&](E2eStore& s) {
      std::vector<std::string> out;
      auto g = groups::group_for_chat(s, chat.to_string());
      auto group = e2e::identity::load_group(s, g->value_or(GroupBytes{}));
      for (const auto& item : box.items) {
        if (item.kind != "application" || item.conversation_id != chat.to_string()) continue;
        auto p = group->process(*e2e::mls::decode_mls_message(item.data));
        if (!p) {
          out.push_back("error " + p.error().message());
          continue;
        }
        auto payload = pl::decode_payload(p->application_data);
        out.push_back(payload ? describe(payload->b) : "undecodable");
      }
      EXPECT_TRUE(e2e::mls_storage::store_group(s.conn, *group));
      return out;
    });
  }
  // The chat's messages on the service with this client message id.
  std::size_t on_service(const Uuid& chat, const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) {
      std::size_t n = 0;
      for (const auto& m : w.conversations.at(chat.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) ++n;
      return n;
    });
  }
  std::optional<Uuid> service_id_of(const Uuid& chat, const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) -> std::optional<Uuid> {
      for (const auto& m : w.conversations.at(chat.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) return Uuid::parse(m.id);
      return std::nullopt;
    });
  }
  std::optional<PendingState::Kind> pending_state(Computer& c, const Uuid& client_msg_id) {
    return run([&]() -> Task<std::optional<PendingState::Kind>> {
      auto state = co_await c.chat->chat_state.lock();
      for (const auto& p : state->pending)
        if (p.client_msg_id == client_msg_id) co_return p.state.kind;
      co_return std::nullopt;
    }());
  }
  std::string pending_code(Computer& c, const Uuid& client_msg_id) {
    return run([&]() -> Task<std::string> {
      auto state = co_await c.chat->chat_state.lock();
      for (const auto& p : state->pending)
        if (p.client_msg_id == client_msg_id) co_return p.state.code;
      co_return "";
    }());
  }
  std::size_t key_packages_on_service(Computer& c) {
    return service->with_world([&](fake::World& w) {
      for (const auto& d : w.e2e.accounts[c.user.to_string()].devices)
        if (d.device_id == c.device.to_string()) return d.key_packages.size();
      return std::size_t{0};
    });
  }
  void set_key_packages_on_service(Computer& c, std::size_t n) {
    service->with_world([&](fake::World& w) {
      for (auto& d : w.e2e.accounts[c.user.to_string()].devices)
        if (d.device_id == c.device.to_string()) d.key_packages.resize(std::min(n, d.key_packages.size()));
      return 0;
    });
  }
  std::size_t pending(Computer& c) {
    return run([&]() -> Task<std::size_t> {
      auto state = co_await c.chat->chat_state.lock();
      co_return state->pending.size();
    }());
  }

  // One inbox pass of the computer, as the worker runs it.
  InboxPass pass(Computer& c) {
    return run([&]() -> Task<InboxPass> {
      auto slot = co_await open_engine(*c.client);
      EXPECT_TRUE(slot);
      auto guard = co_await lock_engine(*slot);
      co_return co_await run_inbox_pass(c.client->session, guard, c.token);
    }());
  }
  std::size_t journaled_rows(Computer& c) {
    return on_store(c, [](E2eStore& s) { return groups::read_inbox_rows(s, 1000)->size(); });
  }
  // Puts items and Welcomes into the device's inbox on the service, first in line.
  void inject(Computer& c, std::vector<fake::E2eInboxItem> items, std::vector<fake::E2eWelcome> welcomes) {
    service->with_world([&](fake::World& w) {
      auto& box = w.e2e.inboxes[c.device.to_string()];
      box.items.insert(box.items.begin(), items.begin(), items.end());
      box.welcomes.insert(box.welcomes.begin(), welcomes.begin(), welcomes.end());
      return 0;
    });
  }

  // Ann and Bob, each with a computer set up for encryption, and their direct chat.
  struct Two {
    std::unique_ptr<Computer> ann, bob;
    Uuid dm;
  };
  Two two() {
    Two t;
    const std::string ann_id = add("ann");
    const std::string bob_id = add("bob");
    t.ann = computer(ann_id, "ann", 1);
    t.bob = computer(bob_id, "bob", 2);
    t.dm = conversation("dm", ann_id, {bob_id});
    EXPECT_TRUE(run(refresh_chat_list(t.ann->chat->chat_parts())));
    return t;
  }
  // Runs the account's computer in a child process on the files of `name` (`rest`
  // follows its local key byte) and kills it once the service holds the request of
  // `held`; then waits the hold out.
  void kill_child_while_held(const std::string& name, const std::string& user, const std::string& device,
                             const std::string& token, const std::string& key, fake::HttpFault held,
                             std::vector<std::string> rest, const std::string& what) {
    held.times = 1;
    held.delay = std::chrono::milliseconds(1500);
    service->faults().add(held);
    std::vector<std::string> args = {VY_ENGINE_CHILD, service.api_url(), (dir / name).string(), user, device, token, key};
    args.insert(args.end(), rest.begin(), rest.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, VY_ENGINE_CHILD, nullptr, nullptr, argv.data(), environ), 0);
    vy::testing::wait_until([&] { return service->faults().size() == 0; });
    if (service->faults().size() != 0) {
      // Never left running: a child that missed its moment is ended before the test fails.
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      FAIL() << "the child never " << what;
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  }

  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
};

TEST(EncryptedChangeBody, NamesItsTargetAndKeepsEachVoteOnce) {
  const Uuid target = kMsg1;
  struct Case {
    EncryptedChange change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{EncryptedChange::Kind::edit, "new text", "", false, {}}, "edit:new text"},
      {{EncryptedChange::Kind::remove, "", "", false, {}}, "delete"},
      {{EncryptedChange::Kind::react, "", "👍", false, {}}, "react:👍:off"},
      {{EncryptedChange::Kind::vote, "", "", false, {3, 3, 1}}, "vote:1,3"},
      {{EncryptedChange::Kind::vote, "", "", false, {2, 0, 2, 1}}, "vote:0,1,2"},
  };
  for (const auto& c : cases) {
    const auto body = change_body(target, c.change);
    EXPECT_EQ(describe(body), c.expected);
    ASSERT_TRUE(body.target());
    EXPECT_EQ(Uuid(body.target()->bytes), target);
  }
}

TEST_F(EngineTest, DirectChatSendsAndChangesOnTheEncryptedRoadAndTheOtherSideReadsThem) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));

  // The first message of a direct chat starts its encryption, then goes encrypted.
  auto sent = run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "hello bob", SendOptions{}));
  ASSERT_TRUE(sent) << code_of(sent.error());
  EXPECT_EQ(pending(*ann), 0u);
  EXPECT_EQ(on_service(dm, kMsg1), 1u);
  EXPECT_EQ(outbox_rows(*ann), 0u);
  service->with_world([&](fake::World& w) {
    EXPECT_TRUE(w.conversations.at(dm.to_string()).encrypted);
    for (const auto& m : w.conversations.at(dm.to_string()).messages) EXPECT_EQ(m.kind, "encrypted");
  });
  const Uuid message = *service_id_of(dm, kMsg1);

  ChatParts chat = ann->chat->chat_parts();
  const ChatId in_dm = ChatId::of(dm);
  for (auto change : {EncryptedChange{EncryptedChange::Kind::edit, "hello again", "", false, {}},
                      EncryptedChange{EncryptedChange::Kind::react, "", "👍", true, {}}}) {
    auto r = run(send_encrypted_change(chat, in_dm, MessageId::of(message), change));
    EXPECT_TRUE(r) << code_of(r.error());
  }
  auto removed = run(
      send_encrypted_change(chat, in_dm, MessageId::of(message), {EncryptedChange::Kind::remove, "", "", false, {}}));
  EXPECT_TRUE(removed) << code_of(removed.error());
  auto poll = run(send_encrypted_poll(chat, in_dm, "Lunch?", {"soup", "salad"}, true));
  ASSERT_TRUE(poll) << code_of(poll.error());
  // A change of a message this device holds no copy of is refused before anything goes.
  auto unknown =
      run(send_encrypted_change(chat, in_dm, MessageId::of(kMsg3), {EncryptedChange::Kind::edit, "x", "", false, {}}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(code_of(unknown.error()), "e2e.not_allowed");

  join(*bob, dm);
  EXPECT_EQ(read(*bob, dm), (std::vector<std::string>{"text:hello bob", "edit:hello again", "react:👍:on", "delete",
                                                      "poll:Lunch?"}));
  service->with_world([&](fake::World& w) {
    const auto& messages = w.conversations.at(dm.to_string()).messages;
    ASSERT_EQ(messages.size(), 2u);  // the text and the poll; changes are control items
    EXPECT_TRUE(messages.front().deleted_at.has_value());
  });
}

TEST_F(EngineTest, DiscardedMessageNeverGoesOutEvenWhenItsSendWasUnderWay) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "first", SendOptions{})));

  // The discard lands while the send waits for the engine lock.
  auto raced = run([&]() -> Task<Result<SentPayload>> {
    auto slot = co_await open_engine(*ann->client);
    std::optional<EngineGuard> held;
    held.emplace(co_await lock_engine(*slot));
    note_discarded(**slot, kDiscarded);
    held.reset();
    pl::Body body{pl::Body::Text{"never", std::nullopt, {}}};
    ChatParts parts = ann->chat->chat_parts();
    std::shared_ptr<EngineSlot> engine_slot = *slot;
    std::optional<pl::Body> optional_body = std::move(body);
    co_return co_await encrypt_and_send_body(parts, engine_slot, ann->token, dm, kDiscarded, std::move(optional_body));
  }());
  ASSERT_FALSE(raced);
  EXPECT_EQ(code_of(raced.error()), "e2e.cancelled");
  EXPECT_EQ(on_service(dm, kDiscarded), 0u);
  EXPECT_EQ(outbox_rows(*ann), 0u);

  // The discard lands before the send keeps its text ahead of the engine lock.
  auto slot = engine_slot(ann->client->session);
  ASSERT_TRUE(slot);
  const Uuid early = kMsg3;
  note_discarded(*slot, early);
  const PendingMessage entry = text_entry(ChatId::of(dm), MessageId::of(early), "never either", SendOptions{});
  ASSERT_TRUE(run(send_encrypted_text(ann->chat->chat_parts(), entry)));
  EXPECT_EQ(on_service(dm, early), 0u);
  EXPECT_EQ(outbox_rows(*ann), 0u);
}

TEST_F(EngineTest, JournaledMessageIsPostedAgainByAPassOnceTheServiceAnswers) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "first", SendOptions{})));

  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg2), "second", SendOptions{})));
  EXPECT_EQ(pending_state(*ann, kMsg2), PendingState::Kind::waiting) << pending_code(*ann, kMsg2);
  EXPECT_EQ(outbox_rows(*ann), 1u);
  EXPECT_EQ(on_service(dm, kMsg2), 0u);

  ann = restart(std::move(ann), "ann", 1);
  auto pass = run(e2e_worker_loop(engine_of(*ann->chat).worker(), ann->chat->chat_parts()));
  ASSERT_TRUE(pass) << code_of(pass.error());
  EXPECT_EQ(outbox_rows(*ann), 0u);
  EXPECT_EQ(on_service(dm, kMsg2), 1u);
  // A second pass finds nothing journaled: nothing is sent twice.
  ASSERT_TRUE(run(e2e_worker_loop(engine_of(*ann->chat).worker(), ann->chat->chat_parts())));
  EXPECT_EQ(on_service(dm, kMsg2), 1u);
  join(*bob, dm);
  EXPECT_EQ(read(*bob, dm), (std::vector<std::string>{"text:first", "text:second"}));
}

TEST_F(EngineTest, ComputerKilledDuringAnEncryptedSendLosesNothingAndSendsNothingTwice) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "first", SendOptions{})));
  const std::string user = ann->user.to_string();
  const std::string device = ann->device.to_string();
  const std::string token = ann->token;
  ann.reset();

  // The service holds the post long enough for the computer to be killed meanwhile;
  // it takes the message after the sender is gone.
  ASSERT_NO_FATAL_FAILURE(kill_child_while_held(
      "ann", user, device, token, "1", {.method = "POST", .path = "v1/conversations/*/e2e/messages"},
      {dm.to_string(), kMsg2.to_string(), "second"}, "posted"));

  // The restarted computer posts its journal again: the service answers as the first time.
  auto again = open(user, "ann", 1, token);
  ASSERT_TRUE(run(refresh_chat_list(again->chat->chat_parts())));
  EXPECT_EQ(outbox_rows(*again), 1u);
  // Until it goes, the journaled text shows as waiting under its chat.
  run(emit_outbox_pending(again->chat->chat_parts()));
  EXPECT_EQ(pending_state(*again, kMsg2), PendingState::Kind::waiting);
  ASSERT_TRUE(run(e2e_worker_loop(engine_of(*again->chat).worker(), again->chat->chat_parts())));
  EXPECT_EQ(outbox_rows(*again), 0u);
  EXPECT_EQ(pending(*again), 0u);
  EXPECT_EQ(on_service(dm, kMsg2), 1u);
  join(*bob, dm);
  EXPECT_EQ(read(*bob, dm), (std::vector<std::string>{"text:first", "text:second"}));
}

TEST_F(EngineTest, ComputerKilledWhileItsChatsEncryptionStartsKeepsTheTextAndSendsItAfterTheRestart) {
  auto [ann, bob, dm] = two();
  const std::string user = ann->user.to_string();
  const std::string device = ann->device.to_string();
  const std::string token = ann->token;
  ann.reset();

  // The first text of the chat: the computer is killed while the chat's group is being
  // started, long before anything was encrypted or posted.
  ASSERT_NO_FATAL_FAILURE(kill_child_while_held("ann", user, device, token, "1",
                                                {.method = "POST", .path = "v1/e2e/key-packages/claim"},
                                                {dm.to_string(), kMsg1.to_string(), "first words"},
                                                "started the chat's encryption"));
  EXPECT_EQ(on_service(dm, kMsg1), 0u);

  // After the restart the text waits under its chat, and a pass sends it.
  std::unique_ptr<Computer> again;
  ASSERT_NO_FATAL_FAILURE(restart_and_send(again, user, token, dm, kMsg1));
  EXPECT_EQ(outbox_rows(*again), 0u);
  join(*bob, dm);
  EXPECT_EQ(read(*bob, dm), (std::vector<std::string>{"text:first words"}));
}

TEST_F(EngineTest, ComputerKilledWhileATextWaitsForTheEngineKeepsItAndSendsItAfterTheRestart) {
  auto [ann, bob, dm] = two();
  // The chat has its group already: the first text started it.
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "first", SendOptions{})));
  ASSERT_EQ(on_service(dm, kMsg1), 1u);
  const std::string user = ann->user.to_string();
  const std::string device = ann->device.to_string();
  const std::string token = ann->token;
  ann.reset();

  // The second text waits for the engine while an inbox read holds it across its
  // request; the computer is killed then, before anything of the text went out.
  ASSERT_NO_FATAL_FAILURE(kill_child_while_held("ann", user, device, token, "1",
                                                {.method = "GET", .path = "v1/e2e/inbox"},
                                                {dm.to_string(), kMsg2.to_string(), "second", "behind-the-engine"},
                                                "kept the text before waiting for the engine"));
  EXPECT_EQ(on_service(dm, kMsg2), 0u);

  std::unique_ptr<Computer> again;
  ASSERT_NO_FATAL_FAILURE(restart_and_send(again, user, token, dm, kMsg2));
  EXPECT_EQ(outbox_rows(*again), 0u);
  join(*bob, dm);
  EXPECT_EQ(read(*bob, dm), (std::vector<std::string>{"text:first", "text:second"}));
}

TEST_F(EngineTest, ComputerKilledTheMomentATextShowsWhileAPassReadsKeepsItAndSendsItAfterTheRestart) {
  auto [ann, bob, dm] = two();
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "first", SendOptions{})));
  const std::string user = ann->user.to_string();
  const std::string device = ann->device.to_string();
  const std::string token = ann->token;
  ann.reset();

  // The computer holds the engine and reads its database as a pass does; it is killed
  // the moment the second text shows as pending.
  std::vector<std::string> args = {VY_ENGINE_CHILD, service.api_url(), (dir / "ann").string(), user, device, token, "1",
                                   dm.to_string(), kMsg2.to_string(), "second", "shown-while-a-pass-reads"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, VY_ENGINE_CHILD, nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status) << " before the text showed";
  EXPECT_EQ(on_service(dm, kMsg2), 0u);

  std::unique_ptr<Computer> again;
  ASSERT_NO_FATAL_FAILURE(restart_and_send(again, user, token, dm, kMsg2));
  join(*bob, dm);
  EXPECT_EQ(read(*bob, dm), (std::vector<std::string>{"text:first", "text:second"}));
}

// Carl's computer joins the chat's group again by external commit while Ann's computer
// is killed in the middle of its pass; Carl leaves the chat and Bob writes in the epoch
// of Carl's join before Ann's computer is back. Its first pass meets the chat without
// Carl and his join before it: Bob's message is stored, not acknowledged and dropped.
TEST_F(EngineTest, ComputerKilledWhileAMemberRejoinsAndLeavesStoresWhatWasWrittenAfterTheJoin) {
  const std::string ann_id = add("ann"), bob_id = add("bob"), carl_id = add("carl");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  auto carl = computer(carl_id, "carl", 3);
  const Uuid chat = conversation("group", ann_id, {bob_id, carl_id});
  for (Computer* c : {ann.get(), bob.get(), carl.get()}) ASSERT_TRUE(run(refresh_chat_list(c->chat->chat_parts())));
  ASSERT_TRUE(run(start_chat_encryption(ann->chat->chat_parts(), chat)));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(chat), MessageId::of(kMsg1), "hello team", SendOptions{})));
  for (Computer* c : {bob.get(), carl.get(), ann.get()})
    ASSERT_TRUE(run(e2e_worker_loop(engine_of(*c->chat).worker(), c->chat->chat_parts())));

  // Carl's computer lost its group and joins it again by external commit.
  auto rejoined = run(forget_group_and_rejoin(*carl, chat));
  ASSERT_TRUE(rejoined) << code_of(rejoined.error());
  ASSERT_TRUE(run(e2e_worker_loop(engine_of(*bob->chat).worker(), bob->chat->chat_parts())));

  // Ann's computer is killed while its pass waits for the inbox that holds the join.
  const std::string user = ann->user.to_string(), device = ann->device.to_string(), token = ann->token;
  ann.reset();
  ASSERT_NO_FATAL_FAILURE(kill_child_while_held("ann", user, device, token, "1",
                                                {.method = "GET", .path = "v1/e2e/inbox"}, {"pass"}, "read its inbox"));
  service->with_world([&](fake::World& w) {
    std::erase_if(w.conversations.at(chat.to_string()).members, [&](const fake::Member& m) { return m.user_id == carl_id; });
    return 0;
  });
  ASSERT_TRUE(run(send_text(bob->chat->chat_parts(), ChatId::of(chat), MessageId::of(kMsg2), "after carl came back",
                            SendOptions{})));

  auto again = open(user, "ann", 1, token);
  ASSERT_TRUE(run(refresh_chat_list(again->chat->chat_parts())));
  ASSERT_TRUE(run(e2e_worker_loop(engine_of(*again->chat).worker(), again->chat->chat_parts())));
  EXPECT_TRUE(inbox(*again).items.empty());
  auto account = history_account(again->client->session);
  ASSERT_TRUE(account);
  auto kept = load_stored_content(*account, service_id_of(chat, kMsg2).value_or(Uuid{}));
  ASSERT_TRUE(kept && *kept) << "an acknowledged message was dropped";
  EXPECT_EQ((*kept)->second.text, "after carl came back");
}

TEST_F(EngineTest, InboxPassesCarryMessagesBothWaysAndAcknowledgeThem) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(refresh_chat_list(bob->chat->chat_parts())));
  ASSERT_TRUE(
      run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "hello bob", SendOptions{})));
  const Uuid first = *service_id_of(dm, kMsg1);

  // Bob joins from the Welcome and reads the message; the inbox is acknowledged.
  auto got = pass(*bob);
  ASSERT_FALSE(got.error) << code_of(*got.error);
  EXPECT_EQ(got.result.joined, std::vector<Uuid>{dm});
  EXPECT_EQ(got.result.changed, (std::vector<std::pair<ChatId, MessageId>>{{ChatId::of(dm), MessageId::of(first)}}));
  EXPECT_TRUE(got.result.held.empty());
  EXPECT_TRUE(inbox(*bob).items.empty());
  EXPECT_TRUE(inbox(*bob).welcomes.empty());
  EXPECT_EQ(journaled_rows(*bob), 0u);
  // A second pass finds nothing new.
  EXPECT_TRUE(pass(*bob).result.changed.empty());

  // Bob answers in the group he joined; Ann's worker pass reads it.
  ASSERT_TRUE(run(send_text(bob->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg2), "hi ann", SendOptions{})));
  auto worker = run(e2e_worker_loop(engine_of(*ann->chat).worker(), ann->chat->chat_parts()));
  ASSERT_TRUE(worker) << code_of(worker.error());
  EXPECT_TRUE(inbox(*ann).items.empty());
  EXPECT_EQ(journaled_rows(*ann), 0u);
  service->with_world([&](fake::World& w) {
    EXPECT_EQ(w.conversations.at(dm.to_string()).messages.size(), 2u);
    return 0;
  });
}

TEST_F(EngineTest, PoisonInboxEntriesAreRefusedAndDoNotStallLaterMessages) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "one", SendOptions{})));
  // The first message's time is no time: refused, never a stalled inbox.
  service->with_world([&](fake::World& w) {
    for (auto& i : w.e2e.inboxes[bob->device.to_string()].items)
      if (i.kind == "application") i.created_at = "yesterday";
    return 0;
  });
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg2), "two", SendOptions{})));
  // The second message carries no message_seq (a chat cleared on the service): it is
  // still delivered.
  service->with_world([&](fake::World& w) {
    auto& items = w.e2e.inboxes[bob->device.to_string()].items;
    items.back().message_seq.reset();
    return 0;
  });
  const Uuid second = *service_id_of(dm, kMsg2);
  const std::string garbage_chat = dm.to_string();
  const std::string ann_device = ann->device.to_string();
  // A Welcome no key package of Bob's fits and an item that is no MLS message.
  fake::E2eWelcome bad_welcome{"e0000000-0000-4000-8000-0000000000e1", garbage_chat, 99999, 1, {0, 1, 2, 3, 4}};
  fake::E2eInboxItem bad_item{garbage_chat, 100000, "application", 1, ann_id, ann_device, {9, 9, 9},
                              kMsg3.to_string(), "2026-01-01T00:00:00Z", std::nullopt, std::nullopt};
  inject(*bob, {bad_item}, {bad_welcome});

  auto got = pass(*bob);
  ASSERT_FALSE(got.error) << code_of(*got.error);
  EXPECT_EQ(got.result.joined, std::vector<Uuid>{dm});
  EXPECT_EQ(got.result.changed, (std::vector<std::pair<ChatId, MessageId>>{{ChatId::of(dm), MessageId::of(second)}}));
  // Everything was acknowledged, the poison with the rest.
  EXPECT_TRUE(inbox(*bob).items.empty());
  EXPECT_TRUE(inbox(*bob).welcomes.empty());
  EXPECT_EQ(journaled_rows(*bob), 0u);
  // Both poison entries are recorded, so a redelivery is answered as done: the Welcome
  // under its own id, the item under its chat and seq.
  for (const std::string& key : {"w:" + bad_welcome.id, dm.to_string() + ":100000"})
    EXPECT_TRUE(on_store(*bob, [&](E2eStore& s) { return *groups::is_item_processed(s, key); })) << key;

  // Later messages still come through.
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg3), "three", SendOptions{})));
  auto later = pass(*bob);
  ASSERT_FALSE(later.error) << code_of(*later.error);
  EXPECT_EQ(later.result.changed, (std::vector<std::pair<ChatId, MessageId>>{{ChatId::of(dm), MessageId::of(*service_id_of(dm, kMsg3))}}));
}

// A message the local history cannot take holds the passes up only for a few of them;
// it is never refused for it: its row and its item stay until it is stored.
TEST_F(EngineTest, AMessageThatCannotBeStoredIsKeptUnacknowledgedAndThePassesGoOn) {
  auto [ann, bob, dm] = two();
  ASSERT_TRUE(
      run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "stored late", SendOptions{})));
  const auto application_items = [&] {
    std::size_t n = 0;
    for (const auto& i : inbox(*bob).items) n += i.kind == "application";
    return n;
  };
  // Bob's local history cannot take the message, pass after pass: its folder is a file.
  auto kept = bob->client->session.local_store;
  std::ofstream(dir / "not-a-folder") << "x";
  bob->client->session.local_store = LocalFiles{dir / "not-a-folder", std::make_shared<LocalStore>()};
  int failed = 0;
  for (int i = 0; i < 10; ++i)
    if (pass(*bob).error) ++failed;
  EXPECT_GE(failed, 1);
  EXPECT_LE(failed, 5) << "the message held up every pass";
  EXPECT_EQ(application_items(), 1u) << "acknowledged though never stored";
  EXPECT_EQ(journaled_rows(*bob), 1u);
  // Once the history takes it, it is stored with what came after it.
  bob->client->session.local_store = kept;
  ASSERT_TRUE(
      run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg2), "delivered", SendOptions{})));
  auto next = pass(*bob);
  EXPECT_FALSE(next.error) << code_of(*next.error);
  EXPECT_EQ(application_items(), 0u);
  EXPECT_EQ(journaled_rows(*bob), 0u);
  EXPECT_EQ(next.result.changed.size(), 2u);
}

TEST_F(EngineTest, PassEndedByAnErrorLeavesItsItemsForTheNextPass) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "one", SendOptions{})));
  const Uuid first = *service_id_of(dm, kMsg1);
  // The acknowledgement fails: the message reached the local history and is handed
  // over, and the unacknowledged items come again without being applied twice.
  service->faults().add({.method = "POST", .path = "v1/e2e/inbox/ack", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  auto failed = pass(*bob);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.result.changed, (std::vector<std::pair<ChatId, MessageId>>{{ChatId::of(dm), MessageId::of(first)}}));
  EXPECT_FALSE(inbox(*bob).items.empty());
  auto again = pass(*bob);
  ASSERT_FALSE(again.error) << code_of(*again.error);
  EXPECT_TRUE(again.result.changed.empty());
  EXPECT_TRUE(inbox(*bob).items.empty());
  EXPECT_TRUE(inbox(*bob).welcomes.empty());
}

TEST_F(EngineTest, ComputerKilledDuringAnInboxPassLosesNothingAndAppliesNothingTwice) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "one", SendOptions{})));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg2), "two", SendOptions{})));
  const std::string user = bob->user.to_string();
  const std::string device = bob->device.to_string();
  const std::string token = bob->token;
  bob.reset();

  // The service holds the acknowledgement: the child has applied and delivered the
  // items when it is killed, and the service still holds them.
  ASSERT_NO_FATAL_FAILURE(kill_child_while_held("bob", user, device, token, "2",
                                                {.method = "POST", .path = "v1/e2e/inbox/ack"}, {"pass"},
                                                "acknowledged"));

  // Restarted on the same files: the items come again, are answered as already
  // applied, and are acknowledged; a new message still arrives.
  auto again = open(user, "bob", 2, token);
  ASSERT_TRUE(run(refresh_chat_list(again->chat->chat_parts())));
  auto got = pass(*again);
  ASSERT_FALSE(got.error) << code_of(*got.error);
  EXPECT_TRUE(got.result.changed.empty());
  EXPECT_TRUE(inbox(*again).items.empty());
  EXPECT_TRUE(inbox(*again).welcomes.empty());
  EXPECT_EQ(journaled_rows(*again), 0u);
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg3), "three", SendOptions{})));
  auto later = pass(*again);
  ASSERT_FALSE(later.error) << code_of(*later.error);
  EXPECT_EQ(later.result.changed, (std::vector<std::pair<ChatId, MessageId>>{{ChatId::of(dm), MessageId::of(*service_id_of(dm, kMsg3))}}));
}

TEST_F(EngineTest, WakesThatWaitForARunningPassAreServedByOneMorePass) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(run(refresh_chat_list(ann->chat->chat_parts())));
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg1), "first", SendOptions{})));
  // Every pass tries the journaled message once, and the service keeps refusing it:
  // the posts count the passes.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .times = 100, .status = 503,
                         .code = "service.unavailable"});
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(dm), MessageId::of(kMsg2), "second", SendOptions{})));
  const auto posts = [&] {
    std::size_t n = 0;
    for (const auto& r : service->requests())
      if (r.method == "POST" && r.path.ends_with("/e2e/messages")) ++n;
    return n;
  };
  service->clear_requests();
  auto& worker = engine_of(*ann->chat).worker().state;
  run([&]() -> Task<void> {
    auto running = co_await worker.worker_lock.lock();  // a pass under way
    auto executor = co_await boost::asio::this_coro::executor;
    for (int i = 0; i < 10; ++i) spawn(executor, run_e2e_wake(engine_of(*ann->chat).worker(), ann->chat->chat_parts()), "wake");
    while (worker.worker_lock.waiters() < 10) {
      boost::asio::steady_timer t(executor, std::chrono::milliseconds(5));
      co_await t.async_wait(boost::asio::use_awaitable);
    }
    running.unlock();
    // Behind the ten in the lock's queue: every one of them has had its turn.
    auto after = co_await worker.worker_lock.lock();
    EXPECT_EQ(worker.passes_done, worker.pass_requests.load());
  }());
  EXPECT_EQ(posts(), 1u);
  run(run_e2e_wake(engine_of(*ann->chat).worker(), ann->chat->chat_parts()));
  EXPECT_EQ(posts(), 2u);
  EXPECT_EQ(outbox_rows(*ann), 1u);
}

TEST_F(EngineTest, LowKeyPackageStockIsToppedUpByItsEvent) {
  auto ann = computer(add("ann"), "ann", 1);
  set_key_packages_on_service(*ann, 10);
  run(apply_e2e_event(*ann->chat, RealtimeEvent{E2eKeyPackagesLow{}}));
  EXPECT_EQ(key_packages_on_service(*ann), 50u);
  // A computer without encryption set up uploads nothing.
  auto bob = open(add("bob"), "bob", 2);
  run(apply_e2e_event(*bob->chat, RealtimeEvent{E2eKeyPackagesLow{}}));
  EXPECT_EQ(key_packages_on_service(*bob), 0u);
}

TEST_F(EngineTest, EngineIsNeverUsedWithoutItsFileLock) {
  const std::string ann_id = add("ann");
  auto ann = computer(ann_id, "ann", 1);
  const auto lock_path = dir / "ann" / "files" / user_folder_name(ann->user.bytes()) / "engine.lock";
  ASSERT_TRUE(std::filesystem::exists(lock_path));
  std::filesystem::remove(lock_path);
  std::filesystem::create_directory(lock_path);  // a lock file that cannot be opened
  const bool engine_held = run([&]() -> Task<bool> {
    auto slot = co_await open_engine(*ann->client);
    if (!slot) co_return false;
    auto guard = co_await lock_engine(*slot);
    co_return guard.engine() != nullptr;
  }());
  EXPECT_FALSE(engine_held);
  // Any chat: the engine does not open.
  auto sent = run(send_encrypted_poll(ann->chat->chat_parts(), ChatId::of(kMsg1), "q", {"a", "b"}, false));
  ASSERT_FALSE(sent);
  EXPECT_EQ(code_of(sent.error()), "client.wrong_state");
}

}  // namespace
}  // namespace murmelo::core::test
