// Encrypted chats' groups kept in line with their members and the account's computers,
// against the fake service with several computers, each on its own e2e.db: a removed
// member's devices taken out by one remaining device at a time, a revoked computer
// taken out when the service reports a removed device, a computer that was not in a
// chat's group joined to it, and the runs that put the encrypted chats in order; and
// around the passes: the wait for a moving history, the items known once acknowledged,
// and the link preview that follows an encrypted text.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include <algorithm>
#include <limits>
#include <sstream>
#include <thread>

#include "chat/chat_list/refresh.h"
#include "chat/realtime/session.h"
#include "fake_service/realtime_frames.h"
#include "realtime/frame.h"
#include "e2e_engine/link/engine_state.h"
#include "e2e_engine/link/link_commands.h"
#include "history_store/apply.h"
#include "history_store/clear.h"
#include "history_store/rows.h"
#include "e2e_engine/link/sessions.h"
#include "e2e_engine/port.h"
#include "e2e_engine/road/key_change.h"
#include "e2e_engine/worker/maintenance.h"
#include "e2e_engine/worker/ordering.h"
#include "e2e_engine/worker/worker.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "groups/group_store.h"
#include "identity/store.h"
#include "chat/members/group.h"
#include "chat/members/encryption_tasks.h"
#include "chat/members/apply.h"
#include "mls/mls_message.h"
#include "chat/pending/pending.h"
#include "chat/sending/send.h"
#include "signed_in_computer.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tls/test_ca.h"

namespace murmelo::core {
void PrintTo(const MemberSync& m, std::ostream* os) {
  static constexpr const char* kNames[] = {"Nothing", "Wait", "Removed"};
  *os << kNames[static_cast<int>(m.kind)] << " position=" << m.position << " count=" << m.count;
}
}  // namespace murmelo::core

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;
std::string code_of(const ClientError& e) { return client_error_code(e); }
const Uuid kMsg1 = *Uuid::parse("c0000000-0000-4000-8000-0000000000a1");

// The tests run every pass themselves: set-up and recovery wake no background one.
struct NoBackgroundWorker : EnginePort {
  using EnginePort::EnginePort;
  void wake_worker(ChatParts) override {}
};

class MaintenanceTest : public ::testing::Test {
 protected:
  static void with_engine(Computer& c) { use_engine(*c.chat, std::make_shared<NoBackgroundWorker>(c.chat->calls)); }
  MaintenanceTest() {
    service->with_world([&](fake::World& w) {
      w.e2e.suite = 1;
      w.e2e.mode = "all";
    });
  }
  ~MaintenanceTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  std::string add(const std::string& name) { return add_member_account(service, name); }
  // A computer with encryption ready: the account's first sets it up, a later one
  // recovers the account key from its words.
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name, std::uint8_t key) {
    auto c = signed_in_computer(runtime, service, dir / name, user, key, std::nullopt, name);
    with_engine(*c);
    auto& words = recovery_words[user];
    if (words.empty()) {
      auto begun = run(e2e_begin_setup(*c->client));
      EXPECT_TRUE(begun) << code_of(begun.error());
      std::stringstream in{std::string(begun->view())};
      for (std::string w; in >> w;) words.push_back(w);
      std::vector<TypedWord> typed;
      for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(words[p])});
      auto done = run(e2e_finish_setup(*c->client, c->chat->chat_parts(), std::move(typed)));
      EXPECT_TRUE(done) << code_of(done.error());
    } else {
      std::string all;
      for (const auto& w : words) all += (all.empty() ? "" : " ") + w;
      auto recovered = run(e2e_recover(*c->client, c->chat->chat_parts(), SecretText(all)));
      EXPECT_TRUE(recovered) << code_of(recovered.error());
    }
    EXPECT_TRUE(run(refresh_chat_list(c->chat->chat_parts())));
    return c;
  }
  Uuid group_chat(const std::string& creator, std::vector<std::string> members) {
    return *Uuid::parse(service->add_conversation(
        {.kind = "group", .title = std::string("team"), .created_by = creator, .member_ids = std::move(members),
         .channel = {}}));
  }
  // One inbox pass, as the worker runs it.
  void pass(Computer& c) {
    auto got = run([&]() -> Task<InboxPass> {
      auto slot = co_await open_engine(*c.client);
      EXPECT_TRUE(slot);
      auto guard = co_await lock_engine(*slot);
      co_return co_await run_inbox_pass(c.client->session, guard, c.token);
    }());
    EXPECT_FALSE(got.error) << code_of(*got.error);
  }
  // The devices of the chat's group as this computer sees it, sorted.
  std::vector<Uuid> group_devices(Computer& c, const Uuid& chat) {
    auto ids = run([&]() -> Task<std::optional<std::vector<std::pair<Uuid, Uuid>>>> {
      auto slot = co_await open_engine(*c.client);
      // The groups' own reading (device linking declares one of the same name).
      using Read = Task<std::optional<std::vector<std::pair<Uuid, Uuid>>>> (*)(std::shared_ptr<EngineSlot>, const Uuid&);
      co_return co_await static_cast<Read>(&chat_group_identities)(*slot, chat);
    }());
    std::vector<Uuid> out;
    if (ids)
      for (const auto& [user, device] : *ids) out.push_back(device);
    std::ranges::sort(out);
    return out;
  }
  static Uuid id_of_msg(std::uint32_t n) {
    return *Uuid::parse("c0000000-0000-4000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n));
  }
  std::vector<fake::E2eInboxItem> inbox_items(Computer& c) {
    return service->with_world([&](fake::World& w) {
      std::vector<fake::E2eInboxItem> out;
      for (const auto& i : w.e2e.inboxes[c.device.to_string()].items)
        if (i.kind == "application") out.push_back(i);
      return out;
    });
  }
  // The two computers in the order in which they act: by their device id text.
  static std::pair<Computer&, Computer&> in_turn(Computer& a, Computer& b) {
    if (a.device.to_string() < b.device.to_string()) return {a, b};
    return {b, a};
  }
  static std::vector<Uuid> sorted(std::vector<Uuid> v) {
    std::ranges::sort(v);
    return v;
  }
  Result<MemberSync> sync(Computer& c, const Uuid& chat, bool force) {
    return run([&]() -> Task<Result<MemberSync>> {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return std::unexpected(std::move(slot.error()));
      co_return co_await sync_group_members(c.client->session, *slot, chat, force);
    }());
  }
  Result<std::vector<Uuid>> maintain(Computer& c, std::vector<Uuid> chats) {
    return run([&]() -> Task<Result<std::vector<Uuid>>> {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return std::unexpected(std::move(slot.error()));
      InboxPassResult read;
      co_return co_await maintain_encrypted_chats(c.client->session, c.client->session.api, c.token, *slot, chats, read);
    }());
  }
  void leave(const Uuid& chat, const std::string& user) {
    service->with_world([&](fake::World& w) {
      std::erase_if(w.conversations.at(chat.to_string()).members, [&](const fake::Member& m) { return m.user_id == user; });
      return 0;
    });
  }
  std::int64_t service_epoch(const Uuid& chat) {
    return service->with_world([&](fake::World& w) { return w.e2e.groups.at(chat.to_string()).epoch; });
  }
  // A group chat of ann, bob and cara, encrypted by ann's first message; everyone
  // joined from the Welcome.
  // The group's members as an open chat on the computer holds them.
  void hold_members(Computer& c, const Uuid& chat, const std::vector<Uuid>& members) {
    run([&]() -> Task<void> {
      auto state = co_await c.chat->chat_state.lock();
      Conversation details;
      details.id = chat;
      details.kind = ConversationKind::group;
      for (const auto& id : members) {
        Member m;
        m.user.id = id;
        details.members.push_back(m);
      }
      state->details.insert_or_assign(chat, details);
    }());
  }
  struct Team {
    std::unique_ptr<Computer> ann, bob, cara;
    Uuid chat;
  };
  Team team() {
    Team t;
    const std::string ann_id = add("ann"), bob_id = add("bob"), cara_id = add("cara");
    t.ann = computer(ann_id, "ann", 1);
    t.bob = computer(bob_id, "bob", 2);
    t.cara = computer(cara_id, "cara", 3);
    t.chat = group_chat(ann_id, {bob_id, cara_id});
    EXPECT_TRUE(run(refresh_chat_list(t.ann->chat->chat_parts())));
    auto started = run(start_chat_encryption(t.ann->chat->chat_parts(), t.chat));
    EXPECT_TRUE(started) << code_of(started.error());
    for (auto* c : {t.ann.get(), t.bob.get(), t.cara.get()}) EXPECT_TRUE(run(refresh_chat_list(c->chat->chat_parts())));
    auto sent = run(
        send_text(t.ann->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(kMsg1), "hello team", SendOptions{}));
    EXPECT_TRUE(sent) << code_of(sent.error());
    pass(*t.bob);
    pass(*t.cara);
    EXPECT_EQ(group_devices(*t.bob, t.chat), sorted({t.ann->device, t.bob->device, t.cara->device}));
    return t;
  }
  // Bob starts over; his new computer sets encryption up afresh and joins the group again.
  std::unique_ptr<Computer> bob_starts_over(Team& t) {
    const std::string bob_id = t.bob->user.to_string();
    auto reset = run(e2e_start_over(*t.bob->client, SecretText(std::string("secret-password-1"))));
    EXPECT_TRUE(reset) << code_of(reset.error());
    recovery_words.erase(bob_id);
    auto bob2 = computer(bob_id, "bob2", 4);
    run(order_encrypted_chats(engine_of(*bob2->chat).worker().state, bob2->chat->chat_parts()));
    return bob2;
  }

  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::map<std::string, std::vector<std::string>> recovery_words;
};

TEST_F(MaintenanceTest, RemovedMembersDevicesLeaveTheGroupByOneDeviceAtATime) {
  auto t = team();
  leave(t.chat, t.cara->user.to_string());
  // The device whose id sorts first acts; the other waits its place.
  auto [first, second] = in_turn(*t.ann, *t.bob);
  auto waiting = sync(second, t.chat, false);
  ASSERT_TRUE(waiting) << code_of(waiting.error());
  EXPECT_EQ(*waiting, (MemberSync{MemberSync::Kind::Wait, 1, 0}));
  const auto epoch = service_epoch(t.chat);
  auto removed = sync(first, t.chat, false);
  ASSERT_TRUE(removed) << code_of(removed.error());
  EXPECT_EQ(*removed, (MemberSync{MemberSync::Kind::Removed, 0, 1}));
  EXPECT_EQ(service_epoch(t.chat), epoch + 1);
  EXPECT_EQ(group_devices(first, t.chat), sorted({t.ann->device, t.bob->device}));
  // Once it has read the commit, the waiting device finds nothing left to do.
  pass(second);
  EXPECT_EQ(group_devices(second, t.chat), sorted({t.ann->device, t.bob->device}));
  auto after = sync(second, t.chat, true);
  ASSERT_TRUE(after) << code_of(after.error());
  EXPECT_EQ(after->kind, MemberSync::Kind::Nothing);
  // The one who left can no longer read the chat's members, nor change its group.
  auto refused = sync(*t.cara, t.chat, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(code_of(refused.error()), "conversation.not_found");
  EXPECT_EQ(service_epoch(t.chat), epoch + 1);
}

TEST_F(MaintenanceTest, ForcedSyncRemovesAtOnceAndAStaleEpochWaitsAtPlaceZero) {
  auto t = team();
  leave(t.chat, t.cara->user.to_string());
  auto [first, second] = in_turn(*t.ann, *t.bob);
  // The first device acts; the second, forced before it read that commit, meets the
  // service's epoch conflict and waits without a delay of places.
  ASSERT_TRUE(sync(first, t.chat, false));
  auto conflict = sync(second, t.chat, true);
  ASSERT_TRUE(conflict) << code_of(conflict.error());
  EXPECT_EQ(*conflict, (MemberSync{MemberSync::Kind::Wait, 0, 0}));
  // A forced sync on a device that has read everything removes the next one to leave.
  pass(second);
  leave(t.chat, first.user.to_string());
  auto forced = sync(second, t.chat, true);
  ASSERT_TRUE(forced) << code_of(forced.error());
  EXPECT_EQ(*forced, (MemberSync{MemberSync::Kind::Removed, 0, 1}));
  EXPECT_EQ(group_devices(second, t.chat), std::vector<Uuid>{second.device});
}

TEST_F(MaintenanceTest, MemberSyncWithoutIdentityOrGroupDoesNothingAndEndsARevokedSession) {
  auto t = team();
  auto none = signed_in_computer(runtime, service, dir / "plain", add("dan"), 4);
  with_engine(*none);
  service->clear_requests();
  auto nothing = sync(*none, t.chat, false);
  ASSERT_TRUE(nothing) << code_of(nothing.error());
  EXPECT_EQ(nothing->kind, MemberSync::Kind::Nothing);
  auto listed = maintain(*none, {t.chat});
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  for (const auto& r : service->requests()) EXPECT_EQ(r.path, "v1/e2e/config") << "asked " << r.method << " " << r.path;
  // No departed device: the roster is still replaced, nothing is removed.
  auto unchanged = sync(*t.bob, t.chat, false);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->kind, MemberSync::Kind::Nothing);
  // The session ended on the service: the error comes back and the local session ends.
  service->faults().add({.method = "GET", .path = "v1/conversations/*", .times = 1, .status = 401,
                         .code = "auth.session_revoked"});
  auto revoked = sync(*t.bob, t.chat, false);
  ASSERT_FALSE(revoked);
  EXPECT_EQ(code_of(revoked.error()), "auth.session_revoked");
  EXPECT_FALSE(run(current_token(t.bob->client->session)).has_value());
}

TEST_F(MaintenanceTest, RevokedComputerLeavesEveryGroupWhenADeviceIsRemoved) {
  auto t = team();
  auto ann2 = computer(t.ann->user.to_string(), "ann2", 1);
  // The second computer joins the chat's group from its GroupInfo when the chats are put in order.
  run(order_encrypted_chats(engine_of(*ann2->chat).worker().state, ann2->chat->chat_parts()));
  EXPECT_TRUE(engine_of(*ann2->chat).worker().state.chats_maintained.load());
  EXPECT_EQ(group_devices(*ann2, t.chat), sorted({t.ann->device, ann2->device, t.bob->device, t.cara->device}));
  pass(*t.ann);
  EXPECT_EQ(group_devices(*t.ann, t.chat), sorted({t.ann->device, ann2->device, t.bob->device, t.cara->device}));

  // The account removes the second computer; the service tells the first.
  service->with_world([&](fake::World& w) {
    for (auto& d : w.e2e.accounts[t.ann->user.to_string()].devices)
      if (d.device_id == ann2->device.to_string()) d.revoked = true;
    return 0;
  });
  const auto epoch = service_epoch(t.chat);
  run(apply_e2e_event(*t.ann->chat, RealtimeEvent{E2eDeviceRemoved{}}));
  EXPECT_EQ(service_epoch(t.chat), epoch + 1);
  EXPECT_TRUE(engine_of(*t.ann->chat).worker().state.chats_maintained.load());
  EXPECT_EQ(group_devices(*t.ann, t.chat), sorted({t.ann->device, t.bob->device, t.cara->device}));
  pass(*t.bob);
  EXPECT_EQ(group_devices(*t.bob, t.chat), sorted({t.ann->device, t.bob->device, t.cara->device}));
  // The revoked computer cannot change the group any more.
  (void)maintain(*ann2, {t.chat});
  EXPECT_EQ(service_epoch(t.chat), epoch + 1);
}

TEST_F(MaintenanceTest, ChatsNotJoinedAreListedAndNotEncryptedAnswersAreSkipped) {
  auto t = team();
  // Dan joins the chat after its group was made: nobody added his computer to it.
  auto dan = computer(add("dan"), "dan", 4);
  service->with_world([&](fake::World& w) {
    w.conversations.at(t.chat.to_string()).members.push_back(fake::Member{.user_id = dan->user.to_string()});
    return 0;
  });
  const Uuid plain = group_chat(dan->user.to_string(), {t.ann->user.to_string()});
  struct Case {
    std::string name;
    std::optional<fake::HttpFault> fault;
    std::vector<Uuid> chats;
    std::vector<Uuid> not_joined;
  };
  const std::vector<Case> cases = {
      // The service's group record names no group: the code-only answer is a failure.
      {"no group on the service", std::nullopt, {plain}, {plain}},
      {"service unavailable", fake::HttpFault{.method = "GET", .path = "v1/conversations/*/e2e", .times = 1,
                                              .status = 503, .code = "service.unavailable"},
       {t.chat}, {t.chat}},
      // The service's own "not encrypted" answer is no failure.
      {"not encrypted", fake::HttpFault{.method = "GET", .path = "v1/conversations/*/e2e", .times = 1, .status = 409,
                                        .code = "e2e.not_encrypted"},
       {t.chat}, {}},
  };
  for (const auto& c : cases) {
    if (c.fault) service->faults().add(*c.fault);
    auto got = maintain(*dan, c.chats);
    ASSERT_TRUE(got) << c.name << " " << code_of(got.error());
    EXPECT_EQ(*got, c.not_joined) << c.name;
  }
  EXPECT_TRUE(group_devices(*dan, t.chat).empty());
  // Without a fault the computer that was not in the group joins it, and the others see it.
  auto joined = maintain(*dan, {t.chat});
  ASSERT_TRUE(joined);
  EXPECT_TRUE(joined->empty());
  const auto everyone = sorted({t.ann->device, t.bob->device, t.cara->device, dan->device});
  EXPECT_EQ(group_devices(*dan, t.chat), everyone);
  pass(*t.bob);
  EXPECT_EQ(group_devices(*t.bob, t.chat), everyone);
}

TEST_F(MaintenanceTest, OrderingSetsItsFlagOnlyWhenItsRunSucceeds) {
  auto t = team();
  auto& flag = engine_of(*t.bob->chat).worker().state.chats_maintained;
  // The own-device refresh fails: the run fails and the flag stays clear.
  service->faults().add({.method = "GET", .path = "v1/e2e/users/*/devices", .times = 1, .status = 503,
                         .code = "service.unavailable"});
  run(order_encrypted_chats(engine_of(*t.bob->chat).worker().state, t.bob->chat->chat_parts()));
  EXPECT_FALSE(flag.load());
  // The session ended on the service: it ends here too.
  service->faults().add({.method = "GET", .path = "v1/e2e/users/*/devices", .times = 1, .status = 401,
                         .code = "auth.unauthenticated"});
  run(order_encrypted_chats(engine_of(*t.cara->chat).worker().state, t.cara->chat->chat_parts()));
  EXPECT_FALSE(engine_of(*t.cara->chat).worker().state.chats_maintained.load());
  EXPECT_FALSE(run(current_token(t.cara->client->session)).has_value());
  // The worker's pass starts the run while the flag is clear.
  ASSERT_TRUE(run(e2e_worker_loop(engine_of(*t.bob->chat).worker(), t.bob->chat->chat_parts())));
  vy::testing::wait_until([&] { return flag.load(); });
  EXPECT_TRUE(flag.load());
}

TEST_F(MaintenanceTest, ChatTaskTakesDepartedDevicesOutAtOnceWhenForcedAndAfterItsTurnOtherwise) {
  auto t = team();
  const auto wait_for = [&](Computer& c, const std::vector<Uuid>& devices) {
    vy::testing::wait_until([&] { return group_devices(c, t.chat) == devices; });
    return group_devices(c, t.chat);
  };
  // Ann removed Cara herself: her computer takes Cara's device out at once.
  leave(t.chat, t.cara->user.to_string());
  spawn_chat_e2e_task(t.ann->chat->chat_parts(), t.chat, EncryptionPort::ChatTaskCause::member_removed);
  EXPECT_EQ(wait_for(*t.ann, sorted({t.ann->device, t.bob->device})), sorted({t.ann->device, t.bob->device}));
  pass(*t.bob);
  // Bob leaves; the device that sorts second among the rest is told by the service
  // only and waits its turn before it acts, since the first one did not.
  auto dan = computer(add("dan"), "dan", 4);
  service->with_world([&](fake::World& w) {
    w.conversations.at(t.chat.to_string()).members.push_back(fake::Member{.user_id = dan->user.to_string()});
    return 0;
  });
  ASSERT_TRUE(maintain(*dan, {t.chat}));
  // Dan's computer knows the chat as the others do, from its chat list.
  EXPECT_TRUE(run(refresh_chat_list(dan->chat->chat_parts())));
  pass(*t.ann);
  leave(t.chat, t.bob->user.to_string());
  Computer& second = in_turn(*t.ann, *dan).second;
  const auto start = std::chrono::steady_clock::now();
  spawn_chat_e2e_task(second.chat->chat_parts(), t.chat, EncryptionPort::ChatTaskCause::members_changed);
  const auto rest = sorted({t.ann->device, dan->device});
  EXPECT_EQ(wait_for(second, rest), rest);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// What Ann writes right after removing Cara goes out after the removal's commit: Cara's
// device, handed the item anyway, cannot read it; Bob reads it.
TEST_F(MaintenanceTest, ATextWrittenRightAfterARemovalIsNotForTheRemovedDevice) {
  auto t = team();
  const auto epoch = service_epoch(t.chat);
  // The removal's own task is held up while it has the engine (its check of Ann's
  // devices), so the send below waits for the engine ahead of the task's removal.
  service->faults().add({.method = "GET", .path = "v1/e2e/users/*/devices", .delay = std::chrono::milliseconds(2000)});
  ASSERT_TRUE(run(remove_member(t.ann->chat->chat_parts(), t.chat, t.cara->user)));
  const Uuid msg = id_of_msg(7);
  ASSERT_TRUE(run(
      send_text(t.ann->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(msg), "after cara left", SendOptions{})));
  std::optional<fake::E2eInboxItem> item;
  for (const auto& i : inbox_items(*t.bob))
    if (i.client_msg_id == msg.to_string()) item = i;
  ASSERT_TRUE(item) << "the text never reached the service";
  EXPECT_EQ(item->epoch, epoch + 1);
  EXPECT_EQ(service_epoch(t.chat), epoch + 1);

  auto read_by_cara = run([&]() -> Task<std::string> {
    auto slot = co_await open_engine(*t.cara->client);
    EXPECT_TRUE(slot);
    auto guard = co_await lock_engine(*slot);
    auto& store = guard.engine()->store;
    auto bound = e2e::groups::group_for_chat(store, t.chat.to_string());
    EXPECT_TRUE(bound && *bound);
    auto group = e2e::identity::load_group(store, **bound);
    EXPECT_TRUE(group);
    auto p = group->process(*e2e::mls::decode_mls_message(item->data));
    if (!p) co_return "refused";
    co_return std::string(p->application_data.begin(), p->application_data.end());
  }());
  EXPECT_EQ(read_by_cara, "refused");
  pass(*t.bob);
  EXPECT_EQ(group_devices(*t.bob, t.chat), sorted({t.ann->device, t.bob->device}));
}

TEST_F(MaintenanceTest, WorkerResetLetsAStoppedWorkerRunAgainAndHandsCallKeysOverAnew) {
  auto ann = computer(add("ann"), "ann", 1);
  auto& w = engine_of(*ann->chat).worker().state;
  w.worker_stopped = true;
  w.retry_failures = 3;
  w.chats_maintained = true;
  const Uuid call = id_of_msg(77);
  ann->chat->calls.replace_joined_call(JoinedCall{call, id_of_msg(78), 5, std::nullopt});
  reset_e2e_worker(ann->chat->chat_parts());
  EXPECT_FALSE(w.worker_stopped.load());
  EXPECT_EQ(w.retry_failures.load(), 0u);
  EXPECT_FALSE(w.chats_maintained.load());
  EXPECT_NE(ann->chat->calls.copy_joined_call()->epoch, 5u);
}

// The port's other resets: a changed encryption (set-up, recovery, a key accepted)
// clears the worker's marks and keeps the call keys and the outbox as shown; the next
// account (forget_account) starts with a clean worker and outbox.
TEST_F(MaintenanceTest, EachResetClearsWhatItOwnsAndNoMore) {
  struct Case {
    const char* name;
    std::function<void(EnginePort&, ChatParts)> reset;
    bool outbox_still_shown;
  };
  const std::vector<Case> cases{
      {"encryption changed",
       [](EnginePort& p, ChatParts c) { p.reset_worker(c, EncryptionPort::WorkerReset::marks); }, true},
      {"next account", [](EnginePort& p, ChatParts c) { p.forget_account(c); }, false},
  };
  auto ann = computer(add("ann"), "ann", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnginePort port(ann->chat->calls);
    auto& w = port.worker().state;
    w.worker_stopped = true;
    w.retry_failures = 3;
    w.chats_maintained = true;
    w.outbox_shown = true;
    ann->chat->calls.replace_joined_call(JoinedCall{id_of_msg(77), id_of_msg(78), 5, std::nullopt});
    c.reset(port, ann->chat->chat_parts());
    EXPECT_FALSE(w.worker_stopped.load());
    EXPECT_EQ(w.retry_failures.load(), 0u);
    EXPECT_FALSE(w.chats_maintained.load());
    EXPECT_EQ(w.outbox_shown.load(), c.outbox_still_shown);
    EXPECT_EQ(ann->chat->calls.copy_joined_call()->epoch, 5u);
  }
}

TEST_F(MaintenanceTest, InboxWaitsForAMovingHistoryUntilItsDeadlinePasses) {
  auto t = team();
  ASSERT_TRUE(run(send_text(t.ann->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(2)), "while moving",
                            SendOptions{})));
  auto slot = run(open_engine(*t.bob->client));
  ASSERT_TRUE(slot);
  auto link = link_state(*slot);
  {
    std::lock_guard lock(link->deadline_mutex);
    link->history_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  }
  service->clear_requests();
  pass(*t.bob);
  EXPECT_TRUE(service->requests().empty());
  EXPECT_FALSE(inbox_items(*t.bob).empty());
  {
    std::lock_guard lock(link->deadline_mutex);
    link->history_deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  }
  pass(*t.bob);
  EXPECT_TRUE(inbox_items(*t.bob).empty());
  EXPECT_FALSE(history_deadline_until(*link).has_value());
}

TEST_F(MaintenanceTest, AcknowledgedItemsAreKnownAndTheirEventsFetchNothing) {
  auto t = team();
  ASSERT_TRUE(run(
      send_text(t.ann->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(2)), "second", SendOptions{})));
  const auto item = inbox_items(*t.bob).back();
  pass(*t.bob);
  auto slot = *run(open_engine(*t.bob->client));
  {
    std::lock_guard lock(slot->known_seqs.mutex);
    EXPECT_EQ(slot->known_seqs.newest_read.at(t.chat), item.seq);
  }
  service->clear_requests();
  E2eItemData known{t.chat, item.seq};
  run(apply_e2e_event(*t.bob->chat, RealtimeEvent{E2eItem{known}}));
  for (const auto& r : service->requests()) EXPECT_NE(r.path, "v1/e2e/inbox") << "a known item was fetched";
  // Ann's own message is known on her side too, and forgotten once read past.
  auto ann_slot = *run(open_engine(*t.ann->client));
  std::lock_guard lock(ann_slot->known_seqs.mutex);
  EXPECT_TRUE(ann_slot->known_seqs.sent.at(t.chat).contains(item.seq));
}

TEST_F(MaintenanceTest, EncryptedTextWithALinkSendsItsPreviewAfterIt) {
  auto t = team();
  const auto before = inbox_items(*t.bob).size();
  struct Case {
    std::string name;
    std::optional<std::string> title;
    std::size_t items;  // text, and its preview when it has something to show
  };
  const std::vector<Case> cases = {{"with a title", std::string("Example"), 2}, {"bare link", std::nullopt, 1}};
  std::size_t expected = before;
  std::uint32_t n = 10;
  for (const auto& c : cases) {
    SendOptions options;
    options.link_preview = LinkPreviewDraft{"https://example.com/x", c.title, std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt};
    ASSERT_TRUE(run(send_text(t.ann->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(n++)),
                              "see https://example.com/x", std::move(options))))
        << c.name;
    expected += c.items;
    vy::testing::wait_until([&] { return inbox_items(*t.bob).size() >= expected; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(inbox_items(*t.bob).size(), expected) << c.name;
  }
  // Only the texts are messages; the preview is a change of the first.
  EXPECT_EQ(service->with_world([&](fake::World& w) { return w.conversations.at(t.chat.to_string()).messages.size(); }),
            3u);
  pass(*t.bob);
}

}  // namespace
}  // namespace murmelo::core::test

namespace murmelo::core::test {
namespace {

TEST_F(MaintenanceTest, ANewGroupWhoseStartFailedIsStartedLaterAndTakesNoClearTextMeanwhile) {
  const std::string ann_id = add("ann"), bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  // The creation's own start and the send's start both meet a service that is down.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/start", .times = 2, .status = 503,
                         .code = "service.unavailable"});
  ChatParts chat = ann->chat->chat_parts();
  auto created = run(create_group_chat(chat, "team", {*Uuid::parse(bob_id)}));
  ASSERT_TRUE(created) << code_of(created.error());
  const Uuid group = *created;
  const auto started_on_service = [&] {
    return service->with_world([&](fake::World& w) { return w.e2e.groups.contains(group.to_string()); });
  };
  const auto messages_on_service = [&] {
    return service->with_world([&](fake::World& w) { return w.conversations.at(group.to_string()).messages.size(); });
  };
  EXPECT_FALSE(started_on_service());

  ASSERT_TRUE(run(send_text(chat, ChatId::of(group), MessageId::of(kMsg1), "meant for the team only", SendOptions{})));
  auto held = run([&]() -> Task<std::optional<PendingMessage>> {
    auto state = co_await chat.state.lock();
    for (const auto& p : state->pending)
      if (p.client_msg_id == kMsg1) co_return p;
    co_return std::nullopt;
  }());
  ASSERT_TRUE(held) << "the text left the pending list before the group was encrypted";
  EXPECT_NE(held->state.kind, PendingState::Kind::sending);
  EXPECT_EQ(messages_on_service(), 0u) << "a text went in clear into a group meant to be encrypted";

  // The start is tried again on its own, and the text then goes encrypted.
  ASSERT_TRUE(vy::testing::wait_until(started_on_service));
  run(retry_pending(chat, MessageId::of(kMsg1)));
  ASSERT_TRUE(vy::testing::wait_until([&] { return messages_on_service() == 1; }));
  EXPECT_TRUE(run(refresh_chat_list(bob->chat->chat_parts())));
  pass(*bob);
  EXPECT_EQ(group_devices(*bob, group), sorted({ann->device, bob->device}));
}

TEST_F(MaintenanceTest, AMemberWhoStartedOverIsNamedAcceptedInTheGroupAndTheGroupWorksAgain) {
  auto t = team();
  const std::string bob_id = t.bob->user.to_string();
  // Bob starts over; his new computer sets encryption up afresh and joins the group again.
  auto reset = run(e2e_start_over(*t.bob->client, SecretText(std::string("secret-password-1"))));
  ASSERT_TRUE(reset) << code_of(reset.error());
  recovery_words.erase(bob_id);
  auto bob2 = computer(bob_id, "bob2", 4);
  run(order_encrypted_chats(engine_of(*bob2->chat).worker().state, bob2->chat->chat_parts()));
  ASSERT_EQ(group_devices(*bob2, t.chat), sorted({t.ann->device, bob2->device, t.cara->device}))
      << "Bob's new computer did not join";
  // Cara's computer refuses a device its pinned key for Bob did not certify.
  pass(*t.cara);
  EXPECT_NE(group_devices(*t.cara, t.chat), sorted({t.ann->device, bob2->device, t.cara->device}));

  // The group as Cara's open chat holds it names whose code changed: Bob's, not Ann's.
  hold_members(*t.cara, t.chat, {t.ann->user, t.bob->user, t.cara->user});
  auto ask = [&](const Uuid& who, std::optional<std::string> code = std::nullopt) {
    return run(e2e_accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), t.chat, std::move(code), who));
  };
  auto anns = ask(t.ann->user);
  ASSERT_TRUE(anns) << code_of(anns.error());
  EXPECT_FALSE(*anns);
  auto bobs = ask(t.bob->user);
  ASSERT_TRUE(bobs && *bobs) << (bobs ? "none" : code_of(bobs.error()));
  ASSERT_TRUE(ask(t.bob->user, **bobs));

  // Accepted there, Cara's computer puts the group in order and writes into it again.
  run(order_encrypted_chats(engine_of(*t.cara->chat).worker().state, t.cara->chat->chat_parts()));
  pass(*t.cara);
  // Her rejoin by external commit gave her a new leaf; the one she left behind goes.
  EXPECT_EQ(group_devices(*t.cara, t.chat), sorted({t.ann->device, bob2->device, t.cara->device}))
      << "a leaf of Cara's earlier place in the group, or Bob's old computer, stayed";
  auto sent = run(send_text(t.cara->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(40)),
                            "after the new code", SendOptions{}));
  ASSERT_TRUE(sent) << code_of(sent.error());
  const auto pending_left = run([&]() -> Task<std::size_t> {
    auto state = co_await t.cara->chat->chat_state.lock();
    co_return state->pending.size();
  }());
  EXPECT_EQ(pending_left, 0u) << "Cara's text did not go out";
  EXPECT_GE(inbox_items(*bob2).size(), 1u) << "Bob's new computer got nothing of Cara's text";
}

TEST_F(MaintenanceTest, AComputerLinkedToAnAccountWithAnEncryptedGroupJoinsItAndReadsIt) {
  auto t = team();
  auto linked = signed_in_computer(runtime, service, dir / "ann-linked", t.ann->user.to_string(), 5, std::nullopt,
                                   "ann linked");
  with_engine(*linked);
  ASSERT_TRUE(run(refresh_chat_list(linked->chat->chat_parts())));
  auto begun = run(e2e_link_begin(*linked->client));
  ASSERT_TRUE(begun) << code_of(begun.error());
  auto approved =
      run(e2e_link_approve(*t.ann->client, begun->link_id, SecretText(std::string(begun->code.view())), std::nullopt));
  ASSERT_TRUE(approved) << code_of(approved.error());
  std::string n = "waiting", o = "waiting";
  const auto running = [](const std::string& w) { return w == "waiting" || w == "confirmed" || w == "moving"; };
  for (int i = 0; i < 200 && (running(n) || running(o)); ++i) {
    if (running(n)) {
      auto w = run(e2e_link_step(*linked->client, linked->chat->chat_parts()));
      n = w ? *w : code_of(w.error());
    }
    if (running(o)) {
      // The first computer learns of the new one's join from its inbox, as its worker would.
      pass(*t.ann);
      auto w = run(e2e_link_approve_step(*t.ann->client, t.ann->chat->chat_parts()));
      o = w ? *w : code_of(w.error());
    }
  }
  EXPECT_EQ(n, "done");
  EXPECT_EQ(o, "done");
  const auto devices = group_devices(*linked, t.chat);
  EXPECT_TRUE(std::ranges::find(devices, linked->device) != devices.end()) << "the linked computer is not in the group";

  // Bob writes into the group; the linked computer reads it from its own inbox.
  pass(*t.bob);
  ASSERT_TRUE(run(send_text(t.bob->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(50)),
                            "for all of ann's computers", SendOptions{})));
  const auto message = service->with_world([&](fake::World& w) -> std::optional<Uuid> {
    for (const auto& m : w.conversations.at(t.chat.to_string()).messages)
      if (m.client_msg_id == id_of_msg(50).to_string()) return Uuid::parse(m.id);
    return std::nullopt;
  });
  ASSERT_TRUE(message);
  pass(*linked);
  auto account = history_account(linked->client->session);
  ASSERT_TRUE(account);
  auto row = local_message_by_id(*account, *message);
  ASSERT_TRUE(row && *row) << "the linked computer did not read the group's message";
  EXPECT_TRUE((*row)->body.has_value());
  // What the first computer read before the link came over with the history.
  auto first = service->with_world([&](fake::World& w) -> std::optional<Uuid> {
    for (const auto& m : w.conversations.at(t.chat.to_string()).messages)
      if (m.client_msg_id == kMsg1.to_string()) return Uuid::parse(m.id);
    return std::nullopt;
  });
  ASSERT_TRUE(first);
  auto moved = local_message_by_id(*account, *first);
  EXPECT_TRUE(moved && *moved) << "the history did not come over";
}

TEST_F(MaintenanceTest, ANewGroupIsLeftPlainAndQuietOutsideModeAll) {
  service->with_world([&](fake::World& w) { w.e2e.mode = "dms"; });
  const std::string ann_id = add("ann"), bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto created = run(create_group_chat(ann->chat->chat_parts(), "team", {*Uuid::parse(bob_id)}));
  ASSERT_TRUE(created) << code_of(created.error());
  ASSERT_TRUE(run(send_text(ann->chat->chat_parts(), ChatId::of(*created), MessageId::of(kMsg1), "plain is fine here",
                            SendOptions{})));
  EXPECT_EQ(service->with_world([&](fake::World& w) { return w.conversations.at(created->to_string()).messages.size(); }),
            1u);
  EXPECT_FALSE(service->with_world([&](fake::World& w) { return w.e2e.groups.contains(created->to_string()); }));
}

}  // namespace
}  // namespace murmelo::core::test

namespace murmelo::core::test {
namespace {

// Bob starts over. Cara accepts his new code once, in the group: it holds for their
// direct chat too, and what stopped at the change goes out without a retry.
TEST_F(MaintenanceTest, OneAcceptOfAPersonsNewCodeHoldsForEveryChatAndSendsWhatStopped) {
  auto t = team();
  const std::string bob_id = t.bob->user.to_string();
  const Uuid dm = *Uuid::parse(service->add_conversation(
      {.kind = "dm", .title = std::nullopt, .created_by = t.cara->user.to_string(), .member_ids = {bob_id}, .channel = {}}));
  ASSERT_TRUE(run(refresh_chat_list(t.cara->chat->chat_parts())));
  ASSERT_TRUE(run(
      send_text(t.cara->chat->chat_parts(), ChatId::of(dm), MessageId::of(id_of_msg(60)), "before", SendOptions{})));
  auto bob2 = bob_starts_over(t);
  pass(*t.cara);

  // Cara writes into the group before she checked the new code: it stops at the change.
  const Uuid held = id_of_msg(61);
  (void)run(send_text(t.cara->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(held), "while the code is new",
                      SendOptions{}));
  const auto pending_of = [&](const Uuid& id) {
    return run([&]() -> Task<std::optional<PendingState>> {
      auto state = co_await t.cara->chat->chat_state.lock();
      for (const auto& p : state->pending)
        if (p.client_msg_id == id) co_return p.state;
      co_return std::nullopt;
    }());
  };
  const auto stopped = pending_of(held);
  ASSERT_TRUE(stopped) << "the text went out under a code nobody checked";
  EXPECT_EQ(stopped->kind, PendingState::Kind::failed);
  EXPECT_EQ(stopped->code, "e2e.key_changed");

  hold_members(*t.cara, t.chat, {t.ann->user, t.bob->user, t.cara->user});
  auto ask = [&](const Uuid& chat, std::optional<Uuid> who, std::optional<std::string> code = std::nullopt) {
    return run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), chat, std::move(code), who));
  };
  // The direct chat asks about Bob too, before and after.
  auto in_dm = ask(dm, t.bob->user);
  ASSERT_TRUE(in_dm && *in_dm) << (in_dm ? "none" : code_of(in_dm.error()));
  auto bobs = ask(t.chat, t.bob->user);
  ASSERT_TRUE(bobs && *bobs) << (bobs ? "none" : code_of(bobs.error()));
  ASSERT_TRUE(ask(t.chat, t.bob->user, **bobs));
  auto dm_after = ask(dm, t.bob->user);
  ASSERT_TRUE(dm_after) << code_of(dm_after.error());
  EXPECT_FALSE(*dm_after) << "the direct chat still asks for the code accepted in the group";

  // The stopped text goes on its own.
  ASSERT_TRUE(vy::testing::wait_until([&] { return !pending_of(held); })) << "the stopped text was not sent again";
  ASSERT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(t.chat.to_string()).messages)
        if (m.client_msg_id == held.to_string()) return true;
      return false;
    });
  }));
}

// A member who never set encryption up, or whose keys cannot be looked up, does not
// hide whose code changed: they count as unchanged.
TEST_F(MaintenanceTest, AMemberWithoutKeysCountsAsUnchangedWhenAskingWhoseCodeChanged) {
  auto t = team();
  const std::string dan_id = add("dan");  // never sets encryption up
  hold_members(*t.ann, t.chat, {t.ann->user, t.bob->user, t.cara->user, *Uuid::parse(dan_id)});
  service->faults().add({.method = "GET", .path = "v1/e2e/users/" + t.cara->user.to_string() + "/devices", .times = 1,
                         .status = 500, .code = "server.error"});
  for (const auto& who : {*Uuid::parse(dan_id), t.cara->user, t.bob->user}) {
    auto answer = run(accept_key_change(*t.ann->client, t.ann->chat->chat_parts(), t.chat, std::nullopt, who));
    ASSERT_TRUE(answer) << who.to_string() << ": " << code_of(answer.error());
    EXPECT_FALSE(*answer) << who.to_string();
  }
}

// Bob starts over and writes into the group from his new computer: Cara's computer
// cannot read it until she accepts his new code, and reads it at the pass after.
TEST_F(MaintenanceTest, AMessageSentUnderANewCodeIsReadOnceTheCodeIsAccepted) {
  auto t = team();
  auto bob2 = bob_starts_over(t);
  ASSERT_TRUE(run(send_text(bob2->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(70)),
                            "from the new computer", SendOptions{})));
  const auto message = service->with_world([&](fake::World& w) -> std::optional<Uuid> {
    for (const auto& m : w.conversations.at(t.chat.to_string()).messages)
      if (m.client_msg_id == id_of_msg(70).to_string()) return Uuid::parse(m.id);
    return std::nullopt;
  });
  ASSERT_TRUE(message);
  const auto read_at_cara = [&] {
    auto account = history_account(t.cara->client->session);
    auto row = local_message_by_id(*account, *message);
    return row && *row && (*row)->body.has_value();
  };
  pass(*t.cara);
  EXPECT_FALSE(read_at_cara()) << "read under a code nobody checked";
  hold_members(*t.cara, t.chat, {t.ann->user, t.bob->user, t.cara->user});
  auto bobs = run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), t.chat, std::nullopt, t.bob->user));
  ASSERT_TRUE(bobs && *bobs);
  ASSERT_TRUE(run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), t.chat, **bobs, t.bob->user)));
  pass(*t.cara);
  EXPECT_TRUE(read_at_cara()) << "the message stayed unreadable after the accept";
}


// The held chats the user interface is told of, as (chat, code).
class HeldRecorder : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override {
    std::lock_guard lock(mutex_);
    if (const auto* h = std::get_if<events::EncryptionHeld>(&event)) held_.emplace_back(h->conversation_id, h->code);
  }
  bool holds(const Uuid& chat, const std::string& code) {
    std::lock_guard lock(mutex_);
    return std::ranges::find(held_, std::pair<Uuid, std::string>{chat, code}) != held_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<Uuid, std::string>> held_;
};

// A message of `chat` the service holds under this client message id, as this
// computer's local history reads it: none when it is not stored decrypted there.
std::optional<std::string> read_text(Computer& c, fake::FakeService& service, const Uuid& chat, const Uuid& client_msg_id) {
  const auto id = service->with_world([&](fake::World& w) -> std::optional<Uuid> {
    for (const auto& m : w.conversations.at(chat.to_string()).messages)
      if (m.client_msg_id == client_msg_id.to_string()) return Uuid::parse(m.id);
    return std::nullopt;
  });
  if (!id) return std::nullopt;
  auto account = history_account(c.client->session);
  if (!account) return std::nullopt;
  auto loaded = load_stored_content(*account, *id);
  if (!loaded || !*loaded) return std::nullopt;
  return (*loaded)->second.text;
}

// Bob starts over and writes into the group; Cara accepts his new code in their direct
// chat, not in the group: the group's message reads at the next pass all the same.
TEST_F(MaintenanceTest, AnAcceptInTheDirectChatReadsWhatWaitsInTheGroupToo) {
  auto t = team();
  const Uuid dm = *Uuid::parse(service->add_conversation({.kind = "dm", .title = std::nullopt,
      .created_by = t.cara->user.to_string(), .member_ids = {t.bob->user.to_string()}, .channel = {}}));
  ASSERT_TRUE(run(refresh_chat_list(t.cara->chat->chat_parts())));
  auto bob2 = bob_starts_over(t);
  ASSERT_TRUE(run(send_text(bob2->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(80)),
                            "written in the group after starting over", SendOptions{})));
  pass(*t.cara);
  EXPECT_FALSE(read_text(*t.cara, service, t.chat, id_of_msg(80))) << "read under a code nobody checked";

  auto code = run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), dm, std::nullopt, t.bob->user));
  ASSERT_TRUE(code && *code) << (code ? "none" : code_of(code.error()));
  auto accepted = run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), dm, **code, t.bob->user));
  ASSERT_TRUE(accepted) << code_of(accepted.error());
  pass(*t.cara);
  EXPECT_EQ(read_text(*t.cara, service, t.chat, id_of_msg(80)), "written in the group after starting over")
      << "the group's message stayed unreadable after the accept in the direct chat";
}

// Cara learned Bob's code in a group she was then removed from; Bob starts over and she
// writes to him in a new direct chat. Her text stops at his changed code, and the chat
// is held for it, so the accept is offered there; his answer waits, held, and both go
// through once she accepts in that chat.
TEST_F(MaintenanceTest, ACodeLearnedInAGroupLeftBehindIsAcceptedInANewDirectChat) {
  auto t = team();
  auto recorder = std::make_shared<HeldRecorder>();
  t.cara->chat = ChatCore::create(t.cara->client, recorder, CoreConfig{});
  with_engine(*t.cara);
  ASSERT_TRUE(run(refresh_chat_list(t.cara->chat->chat_parts())));
  leave(t.chat, t.cara->user.to_string());
  ASSERT_TRUE(sync(*t.ann, t.chat, true));
  auto bob2 = bob_starts_over(t);

  const Uuid dm = *Uuid::parse(service->add_conversation({.kind = "dm", .title = std::nullopt,
      .created_by = t.cara->user.to_string(), .member_ids = {t.bob->user.to_string()}, .channel = {}}));
  ASSERT_TRUE(run(refresh_chat_list(t.cara->chat->chat_parts())));
  ASSERT_TRUE(run(refresh_chat_list(bob2->chat->chat_parts())));
  const Uuid hers = id_of_msg(90), his = id_of_msg(91);
  (void)run(send_text(t.cara->chat->chat_parts(), ChatId::of(dm), MessageId::of(hers), "hello bob", SendOptions{}));
  EXPECT_TRUE(recorder->holds(dm, "e2e.key_changed")) << "the stopped text held nothing: no accept is offered";

  auto answer = run(send_text(bob2->chat->chat_parts(), ChatId::of(dm), MessageId::of(his), "hello cara", SendOptions{}));
  ASSERT_TRUE(answer) << code_of(answer.error());
  pass(*t.cara);
  EXPECT_FALSE(read_text(*t.cara, service, dm, his)) << "read under a code nobody checked";

  auto code = run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), dm, std::nullopt, t.bob->user));
  ASSERT_TRUE(code && *code) << (code ? "none" : code_of(code.error()));
  ASSERT_TRUE(run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), dm, **code, t.bob->user)));
  pass(*t.cara);
  EXPECT_EQ(read_text(*t.cara, service, dm, his), "hello cara") << "Bob's answer stayed unreadable after the accept";
  EXPECT_TRUE(vy::testing::wait_until([&] {
    return service->with_world([&](fake::World& w) {
      for (const auto& m : w.conversations.at(dm.to_string()).messages)
        if (m.client_msg_id == hers.to_string()) return true;
      return false;
    });
  })) << "Cara's stopped text was not sent after the accept";
  pass(*bob2);
  EXPECT_EQ(read_text(*bob2, service, dm, hers), "hello bob") << "Bob's new computer cannot read Cara's text";
}


// Bob starts over; Cara writes before she checked his new code, and Bob answers from his
// new computer. Her group stays as it was (her text waits on the accept instead of a
// join around the commit she cannot check yet), the chat stays held at every pass, and
// once she accepts, her text goes and his answer reads.
TEST_F(MaintenanceTest, AnAnswerOfAMemberWhoStartedOverWaitsWithTheHeldTextAndReadsAfterTheAccept) {
  auto t = team();
  auto recorder = std::make_shared<HeldRecorder>();
  t.cara->chat = ChatCore::create(t.cara->client, recorder, CoreConfig{});
  with_engine(*t.cara);
  ASSERT_TRUE(run(refresh_chat_list(t.cara->chat->chat_parts())));
  auto bob2 = bob_starts_over(t);
  pass(*t.cara);
  const auto epoch_before = service_epoch(t.chat);

  const Uuid hers = id_of_msg(97), his = id_of_msg(98);
  (void)run(send_text(t.cara->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(hers), "is that you, bob?",
                      SendOptions{}));
  EXPECT_TRUE(recorder->holds(t.chat, "e2e.key_changed")) << "the stopped text held nothing: no accept is offered";
  EXPECT_EQ(service_epoch(t.chat), epoch_before) << "cara's computer joined around a commit she has not checked";
  ASSERT_TRUE(run(send_text(bob2->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(his), "yes, a new computer",
                            SendOptions{})));
  for (int round = 0; round < 2; ++round) {
    const auto read = run([&]() -> Task<InboxPass> {
      auto slot = co_await open_engine(*t.cara->client);
      auto guard = co_await lock_engine(*slot);
      co_return co_await run_inbox_pass(t.cara->client->session, guard, t.cara->token);
    }());
    ASSERT_FALSE(read.error) << code_of(*read.error);
    EXPECT_FALSE(read_text(*t.cara, service, t.chat, his)) << "read under a code nobody checked";
    EXPECT_TRUE(std::ranges::find(read.result.held, std::pair<Uuid, std::string>{t.chat, "e2e.key_changed"}) !=
                read.result.held.end())
        << "round " << round << ": the chat no longer waits for the accept";
    // Her next text waits with the first.
    if (round == 0)
      (void)run(send_text(t.cara->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id_of_msg(99)), "hello?",
                          SendOptions{}));
  }
  EXPECT_EQ(service_epoch(t.chat), epoch_before) << "cara's computer joined around a commit she has not checked";

  hold_members(*t.cara, t.chat, {t.ann->user, t.bob->user, t.cara->user});
  auto code = run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), t.chat, std::nullopt, t.bob->user));
  ASSERT_TRUE(code && *code) << (code ? "none" : code_of(code.error()));
  ASSERT_TRUE(run(accept_key_change(*t.cara->client, t.cara->chat->chat_parts(), t.chat, **code, t.bob->user)));
  pass(*t.cara);
  EXPECT_EQ(read_text(*t.cara, service, t.chat, his), "yes, a new computer")
      << "Bob's answer was lost to cara's computer";
  for (const Uuid& id : {hers, id_of_msg(99)})
    EXPECT_TRUE(vy::testing::wait_until([&] {
      return service->with_world([&](fake::World& w) {
        for (const auto& m : w.conversations.at(t.chat.to_string()).messages)
          if (m.client_msg_id == id.to_string()) return true;
        return false;
      });
    })) << "Cara's stopped text was not sent after the accept";
  pass(*bob2);
  EXPECT_EQ(read_text(*bob2, service, t.chat, hers), "is that you, bob?");
}

// Ann has a second computer. Bob starts over; Ann accepts his new code on her first
// computer and writes into the group. Her second computer holds its own pins: the
// group waits there, said so, until she accepts on it too; then her text reads.
TEST_F(MaintenanceTest, AnOwnTextWaitsOnTheSecondComputerUntilTheCodeIsAcceptedThereToo) {
  auto t = team();
  auto ann2 = signed_in_computer(runtime, service, dir / "ann2", t.ann->user.to_string(), 5, std::nullopt, "ann2");
  with_engine(*ann2);
  {
    std::string all;
    for (const auto& w : recovery_words[t.ann->user.to_string()]) all += (all.empty() ? "" : " ") + w;
    auto recovered = run(e2e_recover(*ann2->client, ann2->chat->chat_parts(), SecretText(all)));
    ASSERT_TRUE(recovered) << code_of(recovered.error());
  }
  ASSERT_TRUE(run(refresh_chat_list(ann2->chat->chat_parts())));
  run(order_encrypted_chats(engine_of(*ann2->chat).worker().state, ann2->chat->chat_parts()));
  pass(*t.ann);
  auto bob2 = bob_starts_over(t);
  pass(*t.ann);
  pass(*ann2);

  hold_members(*t.ann, t.chat, {t.ann->user, t.bob->user, t.cara->user});
  auto code = run(accept_key_change(*t.ann->client, t.ann->chat->chat_parts(), t.chat, std::nullopt, t.bob->user));
  ASSERT_TRUE(code && *code) << (code ? "none" : code_of(code.error()));
  ASSERT_TRUE(run(accept_key_change(*t.ann->client, t.ann->chat->chat_parts(), t.chat, **code, t.bob->user)));
  run(order_encrypted_chats(engine_of(*t.ann->chat).worker().state, t.ann->chat->chat_parts()));
  pass(*t.ann);
  const Uuid mine = id_of_msg(100);
  auto sent = run(send_text(t.ann->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(mine), "from ann's first computer",
                            SendOptions{}));
  ASSERT_TRUE(sent) << code_of(sent.error());
  pass(*bob2);
  EXPECT_EQ(read_text(*bob2, service, t.chat, mine), "from ann's first computer");

  const auto held = run([&]() -> Task<InboxPass> {
    auto slot = co_await open_engine(*ann2->client);
    auto guard = co_await lock_engine(*slot);
    co_return co_await run_inbox_pass(ann2->client->session, guard, ann2->token);
  }());
  ASSERT_FALSE(held.error) << code_of(*held.error);
  EXPECT_FALSE(read_text(*ann2, service, t.chat, mine)) << "read under a code this computer never checked";
  EXPECT_TRUE(std::ranges::find(held.result.held, std::pair<Uuid, std::string>{t.chat, "e2e.key_changed"}) !=
              held.result.held.end())
      << "the second computer does not say why the text waits";

  hold_members(*ann2, t.chat, {t.ann->user, t.bob->user, t.cara->user});
  auto there = run(accept_key_change(*ann2->client, ann2->chat->chat_parts(), t.chat, std::nullopt, t.bob->user));
  ASSERT_TRUE(there && *there) << (there ? "none: nothing to accept here" : code_of(there.error()));
  ASSERT_TRUE(run(accept_key_change(*ann2->client, ann2->chat->chat_parts(), t.chat, **there, t.bob->user)));
  pass(*ann2);
  EXPECT_EQ(read_text(*ann2, service, t.chat, mine), "from ann's first computer")
      << "the own text stayed unreadable after the accept on the second computer";
}


// A member taken out of the group and let back into the chat: Cara removed by Ann,
// then Bob leaving by himself. Back in, each reads what the others write after the
// return, keeps the own text, and the group stays as it is from then on.
TEST_F(MaintenanceTest, AMemberLetBackInReadsWhatFollowsKeepsTheOwnTextAndJoinsOnce) {
  auto t = team();
  std::uint32_t n = 200;
  const auto write = [&](Computer& c, const std::string& text) {
    const Uuid id = id_of_msg(++n);
    auto sent = run(send_text(c.chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id), text, SendOptions{}));
    EXPECT_TRUE(sent) << text << ": " << code_of(sent.error());
    return id;
  };
  const auto let_back = [&](const Computer& c) {
    service->with_world([&](fake::World& w) {
      w.conversations.at(t.chat.to_string()).members.push_back(fake::Member{.user_id = c.user.to_string()});
      return 0;
    });
  };
  struct Case {
    const char* name;
    Computer* out;
    Computer* other;
  };
  for (const Case& k : {Case{"cara removed", t.cara.get(), t.bob.get()}, Case{"bob left", t.bob.get(), t.cara.get()}}) {
    SCOPED_TRACE(k.name);
    Computer& back = *k.out;
    Computer& other = *k.other;
    const Uuid before = write(other, "before one goes");
    pass(back);
    ASSERT_EQ(read_text(back, service, t.chat, before), "before one goes");
    leave(t.chat, back.user.to_string());
    // The service tells the computer it is out of the chat, as its realtime feed does.
    fake::ConversationChange change;
    change.conversation_id = t.chat.to_string();
    change.removed = true;
    auto out = decode_realtime_frame(fake::conversation_updated_frame(change));
    ASSERT_TRUE(out);
    run(apply_realtime_event(*back.chat, std::move(*out)));
    // Taken out is no word that the chat was deleted: what was read there stays.
    EXPECT_EQ(read_text(back, service, t.chat, before), "before one goes") << "a chat left loses what it read";
    ASSERT_TRUE(sync(*t.ann, t.chat, true));
    pass(other);
    const Uuid meanwhile = write(*t.ann, "while one is out");
    pass(other);

    let_back(back);
    // Told the chat's members changed, the computer let back in puts its group in order.
    ASSERT_TRUE(run(refresh_chat_list(back.chat->chat_parts())));
    ASSERT_TRUE(maintain(back, {t.chat}));
    pass(*t.ann);
    pass(other);
    const Uuid from_ann = write(*t.ann, "welcome back");
    const Uuid from_other = write(other, "good to see you");
    const Uuid own = write(back, "glad to be back");
    for (auto* c : {t.ann.get(), t.bob.get(), t.cara.get()}) pass(*c);
    const auto settled = service_epoch(t.chat);

    EXPECT_FALSE(read_text(back, service, t.chat, meanwhile)) << "read what was written while out of the chat";
    EXPECT_EQ(read_text(back, service, t.chat, from_ann), "welcome back");
    EXPECT_EQ(read_text(back, service, t.chat, from_other), "good to see you");
    EXPECT_EQ(read_text(back, service, t.chat, own), "glad to be back") << "the own text is gone from the own history";
    EXPECT_EQ(read_text(*t.ann, service, t.chat, own), "glad to be back");
    EXPECT_EQ(read_text(other, service, t.chat, own), "glad to be back");
    EXPECT_EQ(group_devices(*t.ann, t.chat), sorted({t.ann->device, t.bob->device, t.cara->device}));

    // Put in order again, and read again, nothing joins anew.
    ASSERT_TRUE(maintain(back, {t.chat}));
    for (auto* c : {t.ann.get(), t.bob.get(), t.cara.get()}) pass(*c);
    EXPECT_EQ(service_epoch(t.chat), settled) << "the computer let back in joined the group again";
    const Uuid later = write(*t.ann, "still here?");
    pass(back);
    EXPECT_EQ(read_text(back, service, t.chat, later), "still here?");
    EXPECT_EQ(read_text(back, service, t.chat, own), "glad to be back");
  }
}

// Cara's computer is closed while Ann takes her out, writes, and lets her back in, and
// while Ann and Bob write on; then it starts again. Nobody's device takes hers in
// while it is closed, so what was written before it joins again is lost to it for
// good; what is written once it is back reads, and its own text is read by all.
// Whichever way the inbox hands it the texts of the epoch it missed, and whether
// its pass or its run that puts the chats in order comes first.
struct ClosedStart {
  const char* name;
  bool reversed;    // the inbox hands Cara the missed epoch's texts newest first
  bool pass_first;  // her pass reads before her run that puts the chats in order
};
class LetBackWhileClosedTest : public MaintenanceTest, public ::testing::WithParamInterface<ClosedStart> {};

TEST_P(LetBackWhileClosedTest, AMemberLetBackInWhileHerComputerIsClosedReadsWhatFollowsItsStart) {
  const ClosedStart& k = GetParam();
  {
    auto t = team();
    std::uint32_t n = 400;
    const auto write = [&](Computer& c, const std::string& text) {
      const Uuid id = id_of_msg(++n);
      auto sent = run(send_text(c.chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id), text, SendOptions{}));
      EXPECT_TRUE(sent) << text << ": " << code_of(sent.error());
      return id;
    };
    Computer& cara = *t.cara;
    leave(t.chat, cara.user.to_string());
    ASSERT_TRUE(sync(*t.ann, t.chat, true));
    pass(*t.bob);
    const Uuid out = write(*t.ann, "while cara is out");
    pass(*t.bob);
    service->with_world([&](fake::World& w) {
      w.conversations.at(t.chat.to_string()).members.push_back(fake::Member{.user_id = cara.user.to_string()});
      return 0;
    });
    ASSERT_TRUE(run(refresh_chat_list(t.ann->chat->chat_parts())));
    ASSERT_TRUE(run(refresh_chat_list(t.bob->chat->chat_parts())));
    const Uuid from_ann = write(*t.ann, "ann after the add");
    pass(*t.bob);
    const Uuid from_bob = write(*t.bob, "bob after the add");
    pass(*t.ann);
    if (k.reversed)
      service->with_world([&](fake::World& w) {
        auto& items = w.e2e.inboxes[cara.device.to_string()].items;
        std::ranges::reverse(items);
        return 0;
      });
    // Cara's computer starts.
    ASSERT_TRUE(run(refresh_chat_list(cara.chat->chat_parts())));
    if (k.pass_first) pass(cara);
    run(order_encrypted_chats(engine_of(*cara.chat).worker().state, cara.chat->chat_parts()));
    pass(cara);
    for (auto* c : {t.ann.get(), t.bob.get()}) pass(*c);
    const Uuid later = write(*t.ann, "ann once cara is back");
    const Uuid own = write(cara, "cara is back");
    for (auto* c : {t.ann.get(), t.bob.get(), t.cara.get()}) pass(*c);
    EXPECT_FALSE(read_text(cara, service, t.chat, out));
    EXPECT_EQ(read_text(cara, service, t.chat, from_ann), std::nullopt);
    EXPECT_EQ(read_text(cara, service, t.chat, from_bob), std::nullopt);
    EXPECT_EQ(read_text(cara, service, t.chat, later), "ann once cara is back");
    EXPECT_EQ(read_text(cara, service, t.chat, own), "cara is back");
    EXPECT_EQ(read_text(*t.ann, service, t.chat, own), "cara is back");
    EXPECT_EQ(read_text(*t.bob, service, t.chat, own), "cara is back");
    EXPECT_EQ(group_devices(*t.ann, t.chat), sorted({t.ann->device, t.bob->device, t.cara->device}));
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, LetBackWhileClosedTest,
                         ::testing::Values(ClosedStart{"InboxOrderPassFirst", false, true},
                                           ClosedStart{"ReversedPassFirst", true, true},
                                           ClosedStart{"InboxOrderOrderingFirst", false, false},
                                           ClosedStart{"ReversedOrderingFirst", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same with Cara's program running but cut off from the network: it keeps the chat
// in its list and hears nothing of the remove and the add. Connected again, it puts the
// chat's group in order at once, as the word that the members changed would have: what
// Ann writes from then on reads, not only what comes after a first text lost to the
// stale group.
TEST_F(MaintenanceTest, AMemberLetBackInWhileCutOffJoinsAgainWhenHerComputerReconnects) {
  auto t = team();
  Computer& cara = *t.cara;
  std::uint32_t n = 500;
  const auto write = [&](Computer& c, const std::string& text) {
    const Uuid id = id_of_msg(++n);
    auto sent = run(send_text(c.chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id), text, SendOptions{}));
    EXPECT_TRUE(sent) << text << ": " << code_of(sent.error());
    return id;
  };
  leave(t.chat, cara.user.to_string());
  ASSERT_TRUE(sync(*t.ann, t.chat, true));
  pass(*t.bob);
  const Uuid out = write(*t.ann, "while cara is cut off and out");
  service->with_world([&](fake::World& w) {
    w.conversations.at(t.chat.to_string()).members.push_back(fake::Member{.user_id = cara.user.to_string()});
    return 0;
  });
  ASSERT_TRUE(run(refresh_chat_list(t.ann->chat->chat_parts())));
  pass(*t.bob);

  const auto epoch = service_epoch(t.chat);
  ASSERT_TRUE(run(load_after_connect(*cara.chat)));
  ASSERT_TRUE(vy::testing::wait_until([&] { return service_epoch(t.chat) == epoch + 1; }))
      << "the computer connected again did not join the group";
  pass(*t.ann);
  pass(*t.bob);
  const Uuid after = write(*t.ann, "ann once cara is connected again");
  pass(cara);
  EXPECT_EQ(read_text(cara, service, t.chat, after), "ann once cara is connected again");
  EXPECT_FALSE(read_text(cara, service, t.chat, out));
  const Uuid own = write(cara, "cara is connected again");
  pass(*t.ann);
  EXPECT_EQ(read_text(*t.ann, service, t.chat, own), "cara is connected again");
}


// Cara's computer as an earlier build left it: the group she is still in and a group
// deleted since, both wiped and marked cleared for ever, the file at the older version.
// Opened again, the first chat-list answer lets the group read on: what Ann writes next
// is stored and shown; what the mark dropped stays lost, and the deleted group keeps
// its mark.
TEST_F(MaintenanceTest, AGroupMarkedClearedForEverByAnEarlierBuildReadsOnAfterTheNextChatList) {
  constexpr std::int64_t kForEver = std::numeric_limits<std::int64_t>::max();
  auto t = team();
  Computer& cara = *t.cara;
  const Uuid gone = group_chat(t.ann->user.to_string(), {cara.user.to_string()});
  ASSERT_TRUE(run(refresh_chat_list(cara.chat->chat_parts())));
  std::uint32_t n = 300;
  const auto write = [&](const std::string& text) {
    const Uuid id = id_of_msg(++n);
    auto sent = run(send_text(t.ann->chat->chat_parts(), ChatId::of(t.chat), MessageId::of(id), text, SendOptions{}));
    EXPECT_TRUE(sent) << text << ": " << code_of(sent.error());
    return id;
  };
  const auto service_id = [&](const Uuid& client_msg_id) {
    return service->with_world([&](fake::World& w) -> std::optional<Uuid> {
      for (const auto& m : w.conversations.at(t.chat.to_string()).messages)
        if (m.client_msg_id == client_msg_id.to_string()) return Uuid::parse(m.id);
      return std::nullopt;
    });
  };
  auto account = history_account(cara.client->session);
  ASSERT_TRUE(account);
  const auto on_file = [&](const std::string& sql) {
    std::int64_t out = -1;
    auto done = with_local_db(*account, [&](sqlite::Database& db) -> LocalDbResult<void> {
      auto st = db.prepare(sql);
      if (!st) return std::unexpected(local_sqlite_error(st.error()));
      auto row = st->step();
      if (!row) return std::unexpected(local_sqlite_error(row.error()));
      if (*row) out = st->column_int64(0);
      return {};
    });
    EXPECT_TRUE(done) << sql;
    return out;
  };
  const auto mark = [&](const Uuid& chat) {
    return on_file("SELECT seq FROM e2e_cleared WHERE conversation_id = '" + chat.to_string() + "'");
  };
  const Uuid read_before = write("read before the fault");
  pass(cara);
  ASSERT_EQ(read_text(cara, service, t.chat, read_before), "read before the fault");

  for (const Uuid& chat : {t.chat, gone}) clear_local_history(*account, chat, LocalClearScope{kForEver});
  const Uuid dropped = write("dropped under the mark");
  pass(cara);
  ASSERT_FALSE(read_text(cara, service, t.chat, dropped)) << "the old mark let a message in";
  ASSERT_EQ(on_file("PRAGMA user_version = 7"), -1);
  service->with_world([&](fake::World& w) { return w.conversations.erase(gone.to_string()); });
  cara.client->session.local_store->store->close_local_db_for(cara.user.bytes());

  ASSERT_TRUE(run(refresh_chat_list(cara.chat->chat_parts())));
  EXPECT_EQ(mark(gone), kForEver) << "a deleted group's mark moved";
  EXPECT_LT(mark(t.chat), kForEver);
  const Uuid after = write("read again after the repair");
  pass(cara);
  EXPECT_EQ(read_text(cara, service, t.chat, after), "read again after the repair")
      << "the group stays unreadable after the repair";
  const auto shown = load_local_history(*account, t.chat, kForEver, 50);
  ASSERT_TRUE(shown);
  std::vector<Uuid> ids;
  for (const auto& row : *shown) ids.push_back(row.id);
  EXPECT_EQ(ids, std::vector<Uuid>{*service_id(after)}) << "the timeline shows other than what came after the repair";
  EXPECT_FALSE(read_text(cara, service, t.chat, dropped)) << "a dropped message came back";
  EXPECT_FALSE(read_text(cara, service, t.chat, read_before)) << "a wiped message came back";

  // Once: the next list leaves a mark written for ever since as it is.
  clear_local_history(*account, t.chat, LocalClearScope{kForEver});
  ASSERT_TRUE(run(refresh_chat_list(cara.chat->chat_parts())));
  EXPECT_EQ(mark(t.chat), kForEver);
}

}  // namespace
}  // namespace murmelo::core::test
