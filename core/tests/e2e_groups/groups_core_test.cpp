// Chats started encrypted against the fake service over TLS, every device with its own
// e2e.db (SQLCipher) reopened between steps: starting in a direct chat and a group,
// sending and decrypting on the other side, removing devices, conflicting commits, and
// a commit whose answer was lost before its merge.

#include <gtest/gtest.h>

#include <sstream>

#include "api/address.h"
#include "chat/chat_list/refresh.h"
#include "e2e_groups/groups.h"
#include "e2e_identity/api_e2e.h"
#include "e2e_identity/setup.h"
#include "fake_service/fake_service.h"
#include "identity/device_identity.h"
#include "local_db/local_db.h"
#include "mls/mls_message.h"
#include "mls_storage/storage.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;
namespace groups = e2e::groups;
using e2e::identity::E2eStore;

// Streamed after a gtest assertion, as in `EXPECT_TRUE(r) << code_of(r.error())`, this is
// evaluated only when the assertion fails, so error() is not touched on a result that holds a
// value.
std::string code_of(const ClientError& e) { return client_error_code(e); }

// One simulated device: a client core whose session is filled in by hand instead of through a
// login, and the chat core built on it. What outlives the object is under `dir` and on the fake
// service, so a second Computer given the same directory, key byte and token acts as the same
// device after a restart.
struct Computer {
  // A new session, or the one a restarted computer keeps.
  Computer(Runtime& runtime, fake::FakeService& service, const std::filesystem::path& dir, const std::string& user_id,
           std::uint8_t local_key, std::optional<std::string> kept_token = std::nullopt)
      : client(std::make_shared<CoreClient>()) {
    SessionCore& s = client->session;
    s.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                             ApiClientSettings{"Vy-Desktop/0.5.0"});
    s.credentials = std::make_shared<MemoryCredentialStore>();
    s.credential_entry = {"test.vy", "session"};
    s.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
    s.device = DeviceInfo{dir / "device.json", "Test", "0.5.0"};
    // A plain pointer into the runtime, so the runtime has to outlive every Computer. In the tests
    // it is a fixture member, while the computers are locals of the test body and go first.
    s.blocking = &runtime.blocking_pool();
    // A kept token opens no new session. The lookup by token below then finds the same session,
    // and with it the same device id, as before the restart.
    token = kept_token ? *kept_token : service->open_session(user_id);
    user = *Uuid::parse(user_id);
    device = *Uuid::parse(service->with_world([&](fake::World& w) {
      return w.sessions.at(w.session_by_token.at(token)).device.id;
    }));
    remember_user_device(s.device.path, user, device);
    std::array<std::uint8_t, 32> k{};
    // The account key is `local_key` repeated 32 times: 1 gives 32 bytes of 0x01. A restarted
    // computer has to pass the same byte to present the same account key.
    k.fill(local_key);
    s.session.token = SecretText(token);
    s.session.account = SessionAccount{user, KeyBytes(k)};
    Me me;
    me.id = user;
    s.session.state = AuthState::signed_in(me);
    // Made last, once the session it shares through `client` has its API context, token, account
    // and signed-in state.
    chat = ChatCore::create(client, nullptr, CoreConfig{});
  }
  std::shared_ptr<CoreClient> client;
  std::shared_ptr<ChatCore> chat;
  std::string token;
  Uuid user;
  Uuid device;
};

// Fixture with one fake service and one runtime for any number of computers. The parameter is the
// cipher suite number the service announces, so each TEST_P body runs once per suite and may not
// rely on suite-specific sizes or values.
class E2eGroupsTest : public ::testing::TestWithParam<int> {
 protected:
  E2eGroupsTest() {
    // Set in the constructor, before a test can create an account or a computer, so no device sees
    // another suite first. GetParam() is 1 or 16 here.
    service->with_world([&](fake::World& w) {
      w.e2e.suite = static_cast<std::uint16_t>(GetParam());
      w.e2e.mode = "all";
    });
  }
  // This body runs before any member is destroyed, so the runtime is stopped while the service and
  // the directory still exist.
  ~E2eGroupsTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    // Blocks the test thread until the task is done. Code already inside a task uses co_await
    // instead, as the coroutines below do.
    return runtime.block_on(std::move(task));
  }
  std::string add(const std::string& name) {
    return service->add_account({.username = name,
                                 .display_name = name,
                                 .email = name + "@example.com",
                                 .password = "secret-password-1",
                                 .must_change_password = false,
                                 .totp_secret = std::nullopt,
                                 .role = "member"});
  }
  // A computer of the account, its encryption set up (or recovered with the words).
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name, std::uint8_t key,
                                     std::string* words = nullptr) {
    // `words` selects one of three paths. Null: set up, and the recovery words are dropped.
    // Pointing to an empty string: set up, and the words are written there. Pointing to words:
    // recover with them. So passing the same `ann_words` for "ann" and then "ann2" first fills it
    // and then makes the second computer join the same account's encryption.
    auto c = std::make_unique<Computer>(runtime, service, dir / name, user, key);
    if (words && !words->empty()) {
      auto r = run(e2e_recover(*c->client, *c->chat, SecretText(*words)));
      EXPECT_TRUE(r) << code_of(r.error());
      return c;
    }
    auto begun = run(e2e_begin_setup(*c->client));
    EXPECT_TRUE(begun) << code_of(begun.error());
    std::string text(begun->view());
    std::vector<std::string> list;
    std::stringstream in(text);
    for (std::string w; in >> w;) list.push_back(w);
    std::vector<TypedWord> typed;
    // The positions count from zero: 0, 5 and 11 are the first, sixth and twelfth words.
    for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(list[p])});
    auto done = run(e2e_finish_setup(*c->client, c->chat.get(), std::move(typed)));
    EXPECT_TRUE(done) << code_of(done.error());
    if (words) *words = text;
    return c;
  }
  // The same computer after a restart: its files, a new core.
  std::unique_ptr<Computer> restart(std::unique_ptr<Computer> c, const std::string& name, std::uint8_t key) {
    // User and token are copied out because the next step destroys the object that holds them.
    // `name` and `key` must be those given to computer(), or the new core would look in another
    // directory or use another account key.
    const std::string user = c->user.to_string();
    const std::string token = c->token;
    // The old computer is destroyed before the new one is built, so the two do not work on the
    // same directory side by side.
    c.reset();
    auto again = std::make_unique<Computer>(runtime, service, dir / name, user, key, token);
    return again;
  }
  Uuid conversation(const std::string& kind, const std::string& creator, std::vector<std::string> members) {
    // Added straight to the service's world, without a client taking part, so computers learn of
    // it only when they next refresh.
    return *Uuid::parse(service->add_conversation(
        {.kind = kind, .title = std::nullopt, .created_by = creator, .member_ids = std::move(members), .channel = {}}));
  }
  Result<void> start(Computer& c, const Uuid& chat) {
    // The conversation was made on the service behind the client's back, so the chat list is
    // fetched before encryption is started in it.
    EXPECT_TRUE(run(refresh_chat_list(c.chat->chat_parts())));
    return run(start_chat_encryption(c.chat->chat_parts(), chat));
  }

  // Runs f on the computer's opened e2e.db under the engine lock.
  template <class F>
  auto on_store(Computer& c, F f) {
    using R = decltype(f(std::declval<E2eStore&>()));
    // The coroutine lambda captures by reference. That holds because run() returns only when the
    // task has finished, and the lambda object lives until the end of this same full expression.
    return run([&]() -> Task<R> {
      auto slot = co_await open_engine(*c.client);
      EXPECT_TRUE(slot);
      auto guard = co_await lock_engine(*slot);
      // `f` runs while the guard is held, and its result is handed back as a value. It should work
      // on the store it is given and not call helpers such as group_of() or epoch_of(), which take
      // the engine lock themselves.
      co_return f(guard.engine()->store);
    }());
  }
  GroupBytes group_of(Computer& c, const Uuid& chat) {
    // A chat with no bound group gives empty bytes, so tests check `.empty()` for "no group".
    return on_store(c, [&](E2eStore& s) { return groups::group_for_chat(s, chat.to_string())->value_or(GroupBytes{}); });
  }
  std::uint64_t epoch_of(Computer& c, const GroupBytes& g) {
    // Loads the group from the store on each call, so this is the saved epoch. A commit merged in
    // memory but not stored would not show here.
    return on_store(c, [&](E2eStore& s) { return e2e::identity::load_group(s, g)->epoch(); });
  }
  std::vector<groups::JournaledCommit> journal(Computer& c) {
    return on_store(c, [&](E2eStore& s) { return *groups::read_journaled_commits(s); });
  }
  fake::E2eDeviceInbox inbox(Computer& c) {
    // Returns a copy taken under the service's lock, so items that arrive later are not in it. A
    // device that has received nothing gets an empty inbox.
    return service->with_world([&](fake::World& w) { return w.e2e.inboxes[c.device.to_string()]; });
  }
  std::size_t key_packages_on_service(Computer& c) {
    return service->with_world([&](fake::World& w) {
      // Counts the packages still unclaimed for this one device, not for the account; a device the
      // service does not list counts as 0. Comparing two readings shows whether a start claimed a
      // package.
      for (const auto& d : w.e2e.accounts[c.user.to_string()].devices)
        if (d.device_id == c.device.to_string()) return d.key_packages.size();
      return std::size_t{0};
    });
  }
  // Joins from the newest Welcome of the device's inbox and binds the group.
  void join(Computer& c, const Uuid& chat) {
    // Only the last Welcome is used. This matters for a device that was removed and added again:
    // its inbox may still hold the Welcome for its first membership.
    auto box = inbox(c);
    ASSERT_FALSE(box.welcomes.empty());
    on_store(c, [&](E2eStore& s) {
      // Staging the Welcome and storing the new group share one transaction, so both take effect
      // at the commit below. The binding to the chat follows it, and from then on group_of() finds
      // the group.
      auto tx = e2e::identity::begin_deferred(s);
      auto m = e2e::mls::decode_mls_message(box.welcomes.back().data);
      auto staged = e2e::mls_storage::stage_welcome(s.conn, std::get<e2e::mls::Welcome>(m->message));
      // EXPECT, not ASSERT: a failing ASSERT does a plain `return;`, which does not compile in a
      // lambda that returns a value.
      EXPECT_TRUE(staged) << staged.error().text();
      auto g = e2e::mls::Group::from_welcome(std::move(*staged), groups::chat_join_config());
      EXPECT_TRUE(g && e2e::mls_storage::store_new_group(s.conn, *g));
      EXPECT_TRUE(tx->commit());
      EXPECT_TRUE(groups::bind_group_to_chat(s, g->group_id(), chat.to_string()));
      return 0;
    });
  }
  // Takes the device's inbox items from `from` on: commits merged, messages decrypted.
  std::vector<std::string> read(Computer& c, const GroupBytes& g, std::size_t from = 0) {
    // `from` is an index into the whole inbox, which is not emptied by reading. Callers pass the
    // number of items already taken, because a message's key is used up once it is decrypted and
    // the same item cannot be processed twice.
    auto box = inbox(c);
    return on_store(c, [&](E2eStore& s) {
      std::vector<std::string> out;
      auto group = e2e::identity::load_group(s, g);
      for (std::size_t i = from; i < box.items.size(); ++i) {
        auto p = group->process(*e2e::mls::decode_mls_message(box.items[i].data));
        if (!p) {
          // A failed item becomes an "error ..." entry and the loop goes on, so the result has one
          // entry per item and a test can assert that a device could not read something.
          out.push_back("error " + p.error().message());
          continue;
        }
        if (p->staged) {
          // Merging moves the group to the next epoch, which later items in the inbox may need.
          // Items therefore have to be taken in inbox order.
          EXPECT_TRUE(group->merge_staged_commit(std::move(*p->staged)));
          out.push_back("commit");
        } else {
          out.emplace_back(p->application_data.begin(), p->application_data.end());
        }
      }
      // process() and merge change only the loaded copy. Without this store the next read() or
      // epoch_of() would start from the old state.
      EXPECT_TRUE(e2e::mls_storage::store_group(s.conn, *group));
      return out;
    });
  }
  // The result has three outcomes: an error when the post failed or was refused, an empty optional
  // when the answer carried no message id, and an id when the send is confirmed.
  Result<std::optional<Uuid>> send(Computer& c, const Uuid& chat, const Uuid& client_msg_id, const std::string& text) {
    return run([&]() -> Task<Result<std::optional<Uuid>>> {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return std::unexpected(slot.error());
      auto guard = co_await lock_engine(*slot);
      auto group = groups::group_for_chat(guard.engine()->store, chat.to_string());
      e2e::payload::Body body;
      body.value = e2e::payload::Body::Text{text, std::nullopt, {}};
      // The encrypted content is the raw bytes of `text`, so read() on the other side can be
      // compared with the same string. The Body is passed next to it as the structured form.
      co_return co_await send_encrypted_message(c.client->session, **slot, guard, c.token, chat, client_msg_id,
                                                group->value_or(GroupBytes{}), GroupBytes(text.begin(), text.end()),
                                                body);
    }());
  }

  // Declaration order matters: `trust` is built from service.ca_bundle(), so the service comes
  // before it. Destruction runs backwards, with the runtime first and the directory last.
  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
};

// The suite name becomes the test's suffix, as in
// "Suites/E2eGroupsTest.StartRefusalsLeaveNothingBehind/hybrid". Any value other than 1 is named
// "hybrid", so a third suite needs its own name here, since names must be unique.
INSTANTIATE_TEST_SUITE_P(Suites, E2eGroupsTest, ::testing::Values(1, 16),
                         [](const auto& p) { return p.param == 1 ? "classic" : "hybrid"; });

// Fixed client message ids. Sending twice with the same one is a repost of one message, not a
// second message; tests can share them because each has its own service.
const Uuid kMsg1 = *Uuid::parse("c0000000-0000-4000-8000-000000000001");
const Uuid kMsg2 = *Uuid::parse("c0000000-0000-4000-8000-000000000002");
const Uuid kMsg3 = *Uuid::parse("c0000000-0000-4000-8000-000000000003");

TEST_P(E2eGroupsTest, DirectChatStartsSendsAndIsReadByTheOtherSide) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  std::string ann_words;
  auto ann = computer(ann_id, "ann", 1, &ann_words);
  auto bob = computer(bob_id, "bob", 2);
  // Ann's second computer exists before the start, so the new group has to include it as well as
  // bob's.
  auto ann2 = computer(ann_id, "ann2", 3, &ann_words);
  const Uuid dm = conversation("dm", ann_id, {bob_id});

  const std::size_t bob_packages = key_packages_on_service(*bob);
  ASSERT_TRUE(start(*ann, dm)) << code_of(start(*ann, dm).error());
  // The restart makes the checks below read what start() saved, not what the old core held in
  // memory.
  ann = restart(std::move(ann), "ann", 1);
  const GroupBytes g = group_of(*ann, dm);
  ASSERT_EQ(g.size(), 63u);
  // A group is created at epoch 0; the commit that adds the other devices takes it to 1. Epoch 1
  // with an empty journal means that commit was accepted and merged.
  EXPECT_EQ(epoch_of(*ann, g), 1u);
  EXPECT_TRUE(journal(*ann).empty());
  // Bob has one device, so exactly one of his key packages was claimed.
  EXPECT_EQ(key_packages_on_service(*bob), bob_packages - 1);
  service->with_world([&](fake::World& w) {
    EXPECT_EQ(w.e2e.groups.at(dm.to_string()).epoch, 1);
    EXPECT_TRUE(w.conversations.at(dm.to_string()).encrypted);
  });
  // Starting again finds the chat's group first: no key package is used up.
  auto again = start(*ann, dm);
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "e2e.already_started");
  EXPECT_EQ(key_packages_on_service(*bob), bob_packages - 1);

  join(*bob, dm);
  join(*ann2, dm);
  auto sent = send(*ann, dm, kMsg1, "hello bob");
  ASSERT_TRUE(sent) << code_of(sent.error());
  ASSERT_TRUE(*sent);
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::list_outbox_messages(s)->size(); }), 0u);
  bob = restart(std::move(bob), "bob", 2);
  EXPECT_EQ(read(*bob, g), (std::vector<std::string>{"hello bob"}));
  // A message also reaches the sender's own other computer.
  EXPECT_EQ(read(*ann2, g), (std::vector<std::string>{"hello bob"}));

  // An answer without a message id keeps the plaintext and its journal row: the send
  // is unconfirmed, and posting it again gets the service's first answer.
  service->with_world([](fake::World& w) { w.e2e.omit_message_id = 1; });
  auto unconfirmed = send(*ann, dm, kMsg2, "second");
  ASSERT_TRUE(unconfirmed) << code_of(unconfirmed.error());
  EXPECT_FALSE(*unconfirmed);
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::outbox_plaintext(s, kMsg2.to_string())->has_value(); }),
            true);
  auto confirmed = send(*ann, dm, kMsg2, "second");
  ASSERT_TRUE(confirmed && *confirmed);
  // Posted twice under kMsg2, yet bob's inbox has a single "second" after the item he already
  // read.
  EXPECT_EQ(read(*bob, g, 1), (std::vector<std::string>{"second"}));

  // A lost connection keeps the row; a chat-policy refusal removes it.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .drop = true});
  EXPECT_FALSE(send(*ann, dm, kMsg3, "third"));
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::list_outbox_messages(s)->size(); }), 1u);
  service->faults().add(
      {.method = "POST", .path = "v1/conversations/*/e2e/messages", .status = 403, .code = "conversation.slow_mode"});
  auto slow = send(*ann, dm, *Uuid::parse("c0000000-0000-4000-8000-000000000004"), "fourth");
  ASSERT_FALSE(slow);
  EXPECT_EQ(code_of(slow.error()), "conversation.slow_mode");
  // The one row left is kMsg3 from the lost connection. The refused "fourth" added none that
  // stayed; had it been kept, the count would be 2.
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::list_outbox_messages(s)->size(); }), 1u);
}

// Each refusal is checked for its code, then the store for leftovers. A server fault is the
// opposite case: there the pending group has to stay, so that a retry continues it.
TEST_P(E2eGroupsTest, StartRefusalsLeaveNothingBehind) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  const std::string cat_id = add("cat");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  const Uuid saved = conversation("saved", ann_id, {});
  const Uuid cat_dm = conversation("dm", ann_id, {cat_id});  // cat has no encryption

  // Calls start_chat_encryption directly, without the refresh in start(), because this id exists
  // nowhere.
  auto missing = run(start_chat_encryption(ann->chat->chat_parts(), *Uuid::parse("99999999-0000-4000-8000-000000000000")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(code_of(missing.error()), "e2e.not_found");
  auto not_allowed = start(*ann, saved);
  ASSERT_FALSE(not_allowed);
  EXPECT_EQ(code_of(not_allowed.error()), "e2e.not_allowed");
  auto not_ready = start(*ann, cat_dm);
  ASSERT_FALSE(not_ready);
  EXPECT_EQ(code_of(not_ready.error()), "e2e.members_not_ready");
  EXPECT_TRUE(group_of(*ann, cat_dm).empty());

  // A server fault keeps the pending start; starting again posts the same bundle.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/start", .status = 503, .code = "server.busy"});
  auto busy = start(*ann, dm);
  ASSERT_FALSE(busy);
  // The group is already bound to the chat although the service did not accept it; the journal row
  // is what marks the start as unfinished.
  const GroupBytes pending = group_of(*ann, dm);
  ASSERT_FALSE(pending.empty());
  ASSERT_EQ(journal(*ann).size(), 1u);
  EXPECT_EQ(journal(*ann)[0].kind, groups::JournalKind::start);
  // Counted after the failed attempt, which had already claimed its package. The same count after
  // the retry shows that no second one was used.
  const std::size_t bob_packages = key_packages_on_service(*bob);
  ann = restart(std::move(ann), "ann", 1);
  ASSERT_TRUE(start(*ann, dm));
  // The same group id as before the restart: the retry continued the stored start and did not
  // create another group.
  EXPECT_EQ(group_of(*ann, dm), pending);
  EXPECT_EQ(epoch_of(*ann, pending), 1u);
  EXPECT_EQ(key_packages_on_service(*bob), bob_packages);

  // The other side announced first: this computer's group goes.
  const Uuid dm2 = conversation("dm", bob_id, {ann_id});
  ASSERT_TRUE(start(*bob, dm2));
  auto lost = start(*ann, dm2);
  ASSERT_FALSE(lost);
  EXPECT_EQ(code_of(lost.error()), "e2e.already_started");
  // Repeating one's own start keeps the group, but losing to another device's start removes both
  // the local binding and the journal row, leaving the chat free for bob's group.
  EXPECT_TRUE(group_of(*ann, dm2).empty());
  EXPECT_TRUE(journal(*ann).empty());
}

TEST_P(E2eGroupsTest, AGroupNobodyElseCanJoinYetSurvivesAServerFault) {
  const std::string ann_id = add("ann");
  const std::string cat_id = add("cat");  // no encryption set up
  auto ann = computer(ann_id, "ann", 1);
  // The kind matters: a direct chat with cat is refused with "e2e.members_not_ready", while a
  // group may start with its creator alone.
  const Uuid chat = conversation("group", ann_id, {cat_id});
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/start", .status = 500, .code = "server.error"});
  auto failed = start(*ann, chat);
  ASSERT_FALSE(failed);
  const GroupBytes g = group_of(*ann, chat);
  ASSERT_FALSE(g.empty());
  auto rows = journal(*ann);
  ASSERT_EQ(rows.size(), 1u);
  // With no other device to add there is no commit to send, so the pending start consists of the
  // group info alone.
  EXPECT_TRUE(rows[0].commit_msg.empty());
  ASSERT_TRUE(rows[0].group_info);
  ann = restart(std::move(ann), "ann", 1);
  ASSERT_TRUE(start(*ann, chat));
  EXPECT_TRUE(journal(*ann).empty());
  // Accepted at epoch 0: it is the chat's group for good.
  EXPECT_EQ(epoch_of(*ann, g), 0u);
  // With nothing merged the epoch is 0 both before and after acceptance, so it cannot tell the two
  // apart; the accepted mark does.
  EXPECT_TRUE(on_store(*ann, [&](E2eStore& s) { return *groups::group_accepted(s, g); }));
  service->with_world([&](fake::World& w) { EXPECT_EQ(w.e2e.groups.at(chat.to_string()).group_id, g); });
  auto again = start(*ann, chat);
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "e2e.already_started");
  EXPECT_EQ(group_of(*ann, chat), g);
}

TEST_P(E2eGroupsTest, GroupChatCommitsAreOrderedPerEpoch) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  const std::string cat_id = add("cat");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  auto cat = computer(cat_id, "cat", 3);
  const Uuid chat = conversation("group", ann_id, {bob_id, cat_id});
  ASSERT_TRUE(start(*ann, chat));
  const GroupBytes g = group_of(*ann, chat);
  join(*bob, chat);
  join(*cat, chat);

  // Ann and bob both take cat's device out at epoch 1: the service takes ann's, bob's
  // is answered "e2e.epoch_conflict" and dropped, and bob follows ann's commit.
  const groups::DeviceRef cat_device{cat->user.to_string(), cat->device.to_string()};
  // Both commits are made before either is posted, so both build on epoch 1. Making one leaves it
  // in the journal and does not advance the device's own group, as bob's epoch after the conflict
  // shows.
  auto mine = on_store(*ann, [&](E2eStore& s) { return *groups::remove_group_devices(s, g, {cat_device}); });
  auto theirs = on_store(*bob, [&](E2eStore& s) { return *groups::remove_group_devices(s, g, {cat_device}); });
  // Posts a journaled commit with the engine locked for the whole exchange, and passes on the
  // service's answer or its refusal.
  auto post = [&](Computer& c, const groups::JournaledCommit& j) {
    return run([&]() -> Task<Result<Accepted>> {
      auto slot = co_await open_engine(*c.client);
      auto guard = co_await lock_engine(*slot);
      co_return co_await post_commit(c.client->session.api, c.token, *guard.engine(), j, chat);
    }());
  };
  auto accepted = post(*ann, mine);
  ASSERT_TRUE(accepted) << code_of(accepted.error());
  // The answer names the epoch the commit leads to: 1 becomes 2.
  EXPECT_EQ(accepted->epoch, 2);
  auto conflict = post(*bob, theirs);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(code_of(conflict.error()), "e2e.epoch_conflict");
  EXPECT_TRUE(journal(*bob).empty());
  EXPECT_EQ(epoch_of(*bob, g), 1u);
  EXPECT_EQ(read(*bob, g), (std::vector<std::string>{"commit"}));
  EXPECT_EQ(epoch_of(*bob, g), 2u);

  ASSERT_TRUE(send(*ann, chat, kMsg1, "without cat"));
  // Starts at 1 because item 0 was ann's commit.
  EXPECT_EQ(read(*bob, g, 1), (std::vector<std::string>{"without cat"}));
  auto cat_read = read(*cat, g);
  // Cat's inbox holds two items, the commit that removed the device and the message after it. The
  // message still arrives, but it was encrypted in epoch 2, for which cat has no keys.
  ASSERT_EQ(cat_read.size(), 2u);
  EXPECT_EQ(cat_read[1].substr(0, 6), "error ");

  // Ann adds cat's device again with a fresh key package; cat joins from the Welcome.
  auto claimed = run(claim_key_packages(ann->client->session.api, ann->token, static_cast<std::uint16_t>(GetParam()),
                                        {cat->user}));
  ASSERT_TRUE(claimed);
  ASSERT_EQ(claimed->size(), 1u);
  auto added = on_store(*ann, [&](E2eStore& s) {
    return *groups::add_group_devices(s, g, {(*claimed)[0].key_package.bytes});
  });
  ASSERT_TRUE(added.welcome);
  ASSERT_TRUE(post(*ann, added));
  // Cat's old copy has the same group id as the one in the new Welcome, so it is deleted before
  // join() stores the group afresh.
  EXPECT_TRUE(on_store(*cat, [&](E2eStore& s) { return e2e::mls_storage::delete_group(s.conn, g).has_value(); }));
  join(*cat, chat);
  // Start gave epoch 1, the removal 2 and the new addition 3.
  EXPECT_EQ(epoch_of(*cat, g), 3u);
  // Taken after the join and before the send, so the next read skips everything from before cat
  // came back, which this new membership cannot decrypt.
  const std::size_t cat_seen = inbox(*cat).items.size();
  ASSERT_TRUE(send(*ann, chat, kMsg2, "cat is back"));
  EXPECT_EQ(read(*cat, g, cat_seen), (std::vector<std::string>{"cat is back"}));
  // Bob's inbox in order: removal commit, "without cat", adding commit, "cat is back". From index
  // 2 on, the last two remain.
  EXPECT_EQ(read(*bob, g, 2), (std::vector<std::string>{"commit", "cat is back"}));
}

TEST_P(E2eGroupsTest, ACommitWhoseAnswerWasLostIsSettledWithoutAFork) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  std::string ann_words;
  auto ann = computer(ann_id, "ann", 1, &ann_words);
  auto bob = computer(bob_id, "bob", 2);
  auto ann2 = computer(ann_id, "ann2", 3, &ann_words);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(start(*ann, dm));
  const GroupBytes g = group_of(*ann, dm);
  join(*bob, dm);

  // The service takes the commit, and the process dies before it hears the answer.
  auto commit = on_store(*ann, [&](E2eStore& s) {
    return *groups::remove_group_devices(s, g, {{ann2->user.to_string(), ann2->device.to_string()}});
  });
  // send_commit is called directly instead of post_commit, so the service accepts the commit while
  // ann's store hears nothing of it. This reproduces a crash between the two.
  auto posted = run(send_commit(ann->client->session.api, ann->token, dm, commit.commit_msg, commit.welcome,
                                commit.group_info));
  ASSERT_TRUE(posted);
  ann = restart(std::move(ann), "ann", 1);
  auto rows = journal(*ann);
  ASSERT_EQ(rows.size(), 1u);
  // The row survives the restart without the accepted mark: from the store alone, ann cannot tell
  // whether the service took the commit.
  EXPECT_FALSE(rows[0].accepted);
  auto settled = run([&]() -> Task<Result<void>> {
    auto slot = co_await open_engine(*ann->client);
    auto guard = co_await lock_engine(*slot);
    co_return co_await settle_journaled_commit(ann->client->session.api, ann->token, *guard.engine(), rows[0]);
  }());
  ASSERT_TRUE(settled) << code_of(settled.error());
  EXPECT_TRUE(journal(*ann).empty());
  // Epoch 2 here and on the service: the commit took effect exactly once. A second commit would
  // show as 3, a dropped one as 1.
  EXPECT_EQ(epoch_of(*ann, g), 2u);
  service->with_world([&](fake::World& w) { EXPECT_EQ(w.e2e.groups.at(dm.to_string()).epoch, 2); });
  // Bob received one commit, so settling did not deliver another. The message below then proves
  // that both sides derived the same keys, which equal epoch numbers alone would not.
  EXPECT_EQ(read(*bob, g), (std::vector<std::string>{"commit"}));
  ASSERT_TRUE(send(*ann, dm, kMsg1, "same epoch"));
  EXPECT_EQ(read(*bob, g, 1), (std::vector<std::string>{"same epoch"}));
}

}  // namespace
}  // namespace murmelo::core::test

namespace murmelo::core::test {
namespace {

TEST_P(E2eGroupsTest, TheServiceConfigAndItsSuite) {
  const std::string ann_id = add("ann");
  // Built directly and not through computer(), which would run the encryption set-up; this test
  // needs only a signed-in session and its token.
  Computer ann(runtime, service, dir / "ann", ann_id, 1);
  struct Case {
    std::string body;
    std::string result;  // the mode and suite, or the code
  };
  // An absent "required" reads as false, an unknown field is ignored and a negative device limit
  // is let through. An unknown mode, a null or absent suite, an absent limit, and 65536, one more
  // than 16 bits can hold, are protocol errors.
  const std::vector<Case> cases = {
      {R"({"mode":"all","suite":1,"max_group_devices":20})", "all 1 false"},
      {R"({"mode":"dms","suite":16,"max_group_devices":20,"required":true,"extra":0})", "dms 16 true"},
      {R"({"mode":"all","suite":1,"max_group_devices":-1})", "all 1 false"},
      {R"({"mode":"on","suite":1,"max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","suite":null,"max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","suite":65536,"max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","suite":1})", "client.protocol"},
  };
  for (const auto& c : cases) {
    // Added just before each request, so the answer to that request is this case's raw body and
    // not the service's own config.
    service->faults().add({.method = "GET", .path = "v1/e2e/config", .raw_body = c.body});
    auto config = run(get_e2e_config(ann.client->session.api, ann.token));
    // Success and failure are folded into one string, so a single comparison covers both kinds of
    // case, and the body is printed when it fails.
    const std::string got = config ? config->mode + " " + std::to_string(config->suite) + " " +
                                         (config->required ? "true" : "false")
                                   : code_of(config.error());
    EXPECT_EQ(got, c.result) << c.body;
  }
  // A suite this client does not speak is refused, never taken for the hybrid one.
  service->with_world([](fake::World& w) { w.e2e.suite = 7; });
  auto engine = run(open_engine(*ann.client));
  ASSERT_FALSE(engine);
  EXPECT_EQ(code_of(engine.error()), "e2e.unavailable");
}

}  // namespace
}  // namespace murmelo::core::test
