// Calls against the fake service over TLS with real e2e.db files: starting, ringing,
// accepting, declining, leaving, the host's mute and remove, group calls, and the
// media keys derived from the chat's MLS group as the epoch moves.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <sstream>

#include "api/address.h"
#include "calls_port.h"
#include "chat/calls/calls.h"
#include "chat_records.h"
#include "chat/realtime/session.h"
#include "device/device_file.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "json/base64.h"
#include "local_db/local_db.h"
#include "mls/group.h"
#include "mls/key_package.h"
#include "mls_storage/storage.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;
namespace mls = e2e::mls;

// Drives whole calls between signed-in computers that share one in-process service, each with an
// e2e.db of its own. A test makes its computers and a chat, writes an MLS group for the chat into
// a computer's database, and then starts or joins a call, since the media keys are derived from
// that stored group. The outcome is read in several places: the returned result, the joined call
// kept in the chat's call state, the events in the sink, and the service's world and request log.
// The last two tests need no service and check the call state and the records alone.
std::string code_of(const ClientError& e) { return client_error_code(e); }

// One computer signed in to one account, with its e2e engine set up.
struct Computer {
  // Builds a signed-in session by hand, without going through a login: the service opens a session
  // for the account, and its token, user and device are then written into the client.
  Computer(Runtime& runtime, fake::FakeService& service, const std::filesystem::path& dir, const std::string& user_id)
      : client(std::make_shared<CoreClient>()), sink(std::make_shared<RecordingSink>()) {
    SessionCore& s = client->session;
    s.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                             ApiClientSettings{"Vy-Desktop/0.5.0"});
    s.credentials = std::make_shared<MemoryCredentialStore>();
    s.credential_entry = {"test.vy", "session"};
    s.local_store = LocalFiles{dir / "files", std::make_shared<LocalStore>()};
    s.device = DeviceInfo{dir / "device.json", "Test", "0.5.0"};
    s.blocking = &runtime.blocking_pool();
    token = service->open_session(user_id);
    user = *Uuid::parse(user_id);
    // The device id is the service's choice, found from the token through its session. The client
    // must use the same one, because the identity in a call is made of user and device.
    device = *Uuid::parse(service->with_world(
        [&](fake::World& w) { return w.sessions.at(w.session_by_token.at(token)).device.id; }));
    // Needs s.device and both ids set above: it records in that device file which device belongs
    // to this user.
    remember_user_device(s.device.path, user, device);
    std::array<std::uint8_t, 32> k{};
    // Each Computer gets the same account key. Their files stay apart because computer() gives
    // every name a directory of its own.
    k.fill(9);
    s.session.token = SecretText(token);
    s.session.account = SessionAccount{user, KeyBytes(k)};
    Me me;
    me.id = user;
    s.session.state = AuthState::signed_in(me);
    chat = ChatCore::create(client, sink, CoreConfig{});
    // Put in place before any call is made, so that starting encryption and deriving keys go to
    // the engine through CallsPort.
    chat->e2e = std::make_shared<CallsPort>();
  }
  // The same text as the service's participant identity, "user:device". In the MLS credential it
  // has "chat:" in front.
  std::string identity() const { return user.to_string() + ":" + device.to_string(); }

  std::shared_ptr<CoreClient> client;
  std::shared_ptr<RecordingSink> sink;
  std::shared_ptr<ChatCore> chat;
  std::string token;
  Uuid user;
  Uuid device;
};

// The fixture holds what the computers share: the service, the runtime and the two accounts.
// Computers are made inside the tests, so they are gone before the fixture shuts the runtime down.
class CallsTest : public ::testing::Test {
 protected:
  CallsTest() {
    ann = add("ann");
    bob = add("bob");
  }
  ~CallsTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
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
  // Runs both halves of the encryption set-up. The first returns the recovery words as one text;
  // the second wants some of them typed back, here those at the zero-based positions 0, 5 and 11.
  // list.at() throws if there are fewer than twelve words.
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name) {
    auto c = std::make_unique<Computer>(runtime, service, dir / name, user);
    auto words = run(e2e_begin_setup(*c->client));
    EXPECT_TRUE(words) << code_of(words.error());
    std::vector<TypedWord> typed;
    std::vector<std::string> list;
    std::stringstream in{std::string(words->view())};
    for (std::string w; in >> w;) list.push_back(w);
    for (std::uint64_t p : {0, 5, 11}) typed.push_back({p, SecretText(list.at(p))});
    auto done = run(e2e_finish_setup(*c->client, c->chat->chat_parts(), std::move(typed)));
    EXPECT_TRUE(done) << code_of(done.error());
    return c;
  }
  // Ann is the creator, so the members name only the others. The encrypted flag is set in the
  // world afterwards; passing false gives the chat for which the service refuses a call until
  // encryption is started.
  std::string chat(std::string kind, std::vector<std::string> members, bool encrypted = true) {
    fake::NewConversation n;
    n.kind = std::move(kind);
    if (n.kind != "dm") n.title = "Team";
    n.created_by = ann;
    n.member_ids = std::move(members);
    auto id = service->add_conversation(n);
    service->with_world([&](fake::World& w) {
      w.conversations.at(id).encrypted = encrypted;
      return 0;
    });
    return id;
  }

  static mls::CipherSuite suite() {
    return *mls::CipherSuite::get(mls::CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519);
  }
  // The credential is the plain bytes of the identity text. The signing key is only viewed here,
  // so the caller still owns it and can store it or move it into a group afterwards.
  static mls::KeyPackageBundle key_package(const mls::CipherSuite& cs, const mls::SignatureKeyPair& sig,
                                           const std::string& identity) {
    mls::Credential cred{mls::BasicCredential{mls::Bytes(identity.begin(), identity.end())}};
    // The lifetime is counted from the current clock, so the package is valid at the time the test
    // runs.
    return *mls::create_key_package(cs, cred, sig.private_key.view(), mls::default_capabilities(cs.id()),
                                    mls::default_lifetime(mls::unix_seconds(std::chrono::system_clock::now())));
  }

  // Runs `body` on the computer's open e2e.db under the engine lock.
  void with_db(Computer& c, const std::function<void(sqlite::Database&)>& body) {
    run([&]() -> Task<void> {
      auto slot = co_await open_engine(*c.client);
      // EXPECT followed by co_return, because an ASSERT contains a plain return, which a coroutine
      // does not allow.
      EXPECT_TRUE(slot);
      if (!slot) co_return;
      auto guard = co_await lock_engine(*slot);
      // The body runs while the guard is held and must not keep the connection beyond its return.
      // An ASSERT inside it leaves only the body; the test itself goes on.
      body(guard.engine()->store.conn);
    }());
  }
  // The chat's group id: "vy-chat/1:", the chat id, ":", 16 bytes.
  static mls::Bytes group_id_of(const std::string& chat_id) {
    const std::string text = "vy-chat/1:" + chat_id + ":";
    mls::Bytes id(text.begin(), text.end());
    // The text is 10 + 36 + 1 = 47 bytes, and resizing to 63 appends the 16. The filler is fixed,
    // so a chat has the same group id on each call, and next_epoch() finds the group that
    // make_group() stored.
    id.resize(63, 0x5a);
    return id;
  }
  // A group of the chat, bound to it, with this device alone.
  void make_group(Computer& c, const std::string& chat_id, std::string identity = {}) {
    if (identity.empty()) identity = "chat:" + c.identity();
    with_db(c, [&](sqlite::Database& db) {
      auto cs = suite();
      auto sig = *cs.generate_signature_key_pair();
      auto kp = key_package(cs, sig, identity);
      // The signature key is stored before the group is created, because Group::create takes the
      // private key by move and leaves nothing to store.
      ASSERT_TRUE(e2e::mls_storage::store_signature_key(db, sig, 0x0807));
      auto g = mls::Group::create(cs, group_id_of(chat_id), kp.key_package.leaf_node,
                                  std::move(kp.private_keys.encryption_key), std::move(sig.private_key));
      ASSERT_TRUE(g) << g.error().message();
      ASSERT_TRUE(e2e::mls_storage::store_group(db, *g));
      // This row ties the group to its chat, marked as accepted. A second row for the same group
      // replaces the first if they clash on the table's key.
      auto bind = db.prepare("INSERT OR REPLACE INTO e2e_chat(group_id, chat, accepted) VALUES (?1, ?2, 1)");
      ASSERT_TRUE(bind);
      // Kept in a variable so that the bytes behind the span outlive both the bind and the run.
      const auto id = group_id_of(chat_id);
      ASSERT_TRUE(bind->bind_all(std::as_bytes(std::span(id)), std::string_view(chat_id)));
      ASSERT_TRUE(bind->run());
    });
  }
  // A new member added by a commit: the group moves to its next epoch.
  void next_epoch(Computer& c, const std::string& chat_id) {
    with_db(c, [&](sqlite::Database& db) {
      auto cs = suite();
      // The added member is bob's account with his user id in the device place as well, so it is
      // none of the computers. Its private keys are dropped after the commit; it is there only to
      // move the epoch.
      auto kp = key_package(cs, *cs.generate_signature_key_pair(), "chat:" + bob + ":" + bob);
      auto g = e2e::mls_storage::load_group(db, group_id_of(chat_id));
      ASSERT_TRUE(g);
      auto made = g->commit({kp.key_package}, {});
      ASSERT_TRUE(made) << made.error().message();
      // commit() leaves the change pending and the merge makes it current, so a new group goes
      // from epoch 0 to 1. Without the store that follows, the engine would still load epoch 0.
      ASSERT_TRUE(g->merge_pending_commit());
      ASSERT_TRUE(e2e::mls_storage::store_group(db, *g));
    });
  }
  // Lists requests as "METHOD path body" in the order they were recorded. The prefix decides what
  // is seen: "v1/calls" takes in the start of a call as well, while "v1/calls/" leaves it out and
  // shows only requests about one call.
  std::vector<std::string> posted(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& r : service->requests())
      if (r.path.starts_with(prefix)) out.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body));
    return out;
  }
  // Returns a copy taken inside with_world, so checks on it do not touch the service's live data.
  // An unknown id throws.
  fake::Call call_at_service(const std::string& id) {
    return service->with_world([&](fake::World& w) { return w.calls.calls.at(id); });
  }

  // Declared first and so destroyed last, after the runtime whose tasks work on the files in it.
  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::string ann, bob;
};

TEST_F(CallsTest, AOneToOneCallRingsIsAcceptedAndLeftWithKeysOfTheChatsGroup) {
  auto a = computer(ann, "ann");
  auto b = computer(bob, "bob");
  const auto dm = chat("dm", {bob});
  make_group(*a, dm);

  auto started = run(call_start(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(dm), true));
  ASSERT_TRUE(started) << code_of(started.error());
  EXPECT_EQ(started->identity, a->identity());
  EXPECT_EQ(started->url, "wss://media.invalid/rtc");
  EXPECT_EQ(started->call.status, CallStatus::ringing);
  // The group has this one device as its member, so there is one key, under ann's own identity,
  // and a new group starts at epoch 0.
  ASSERT_EQ(started->keys.keys.size(), 1u);
  EXPECT_EQ(started->keys.keys[0].identity, a->identity());
  EXPECT_EQ(started->keys.epoch, 0u);
  auto joined = a->chat->calls.copy_joined_call();
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, (JoinedCall{started->call.id, *Uuid::parse(dm), 0, a->device}));

  // The text is compared piece by piece because the call id, the token and the key differ on each
  // run; the order of the parts around them is fixed.
  const auto json = write_join_result_json(*started);
  EXPECT_TRUE(json.starts_with(R"({"call":{"id":")")) << json;
  EXPECT_NE(json.find(R"(,"url":"wss://media.invalid/rtc","token":")"), std::string::npos);
  EXPECT_NE(json.find(R"("key_index":0,"keys":[{"identity":")" + a->identity() + R"(","key":")"), std::string::npos);

  // The callee has no group for the chat: the accepted join is left again.
  const auto call_id = started->call.id;
  // The service lets bob in, but no keys can be derived on his side, so the join is undone and the
  // caller gets the key error. That leave ends the one-to-one call for ann too.
  auto accepted = run(call_join(b->chat->chat_parts(), b->chat->calls, call_id));
  ASSERT_FALSE(accepted);
  EXPECT_EQ(code_of(accepted.error()), "call.e2e_not_ready");
  EXPECT_FALSE(b->chat->calls.copy_joined_call());
  EXPECT_EQ(call_at_service(call_id.to_string()).status, "ended");

  // A plain join (no body) first; the ringing report and leave follow.
  const auto joins = posted("v1/calls/" + call_id.to_string() + "/join");
  EXPECT_EQ(joins, (std::vector<std::string>{"POST v1/calls/" + call_id.to_string() + "/join"}));
  // The service has ended this call already. Leaving still succeeds and clears the joined call on
  // ann's side.
  EXPECT_TRUE(run(leave_call(a->chat->chat_parts(), a->chat->calls, call_id)));
  EXPECT_FALSE(a->chat->calls.copy_joined_call());
}

TEST_F(CallsTest, KeysFollowTheEpochAndTheRefreshSendsOnlyChanges) {
  auto a = computer(ann, "ann");
  const auto dm = chat("dm", {bob});
  make_group(*a, dm);
  auto started = run(call_start(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(dm), false));
  ASSERT_TRUE(started) << code_of(started.error());
  // Copied now, to show further down that the key of epoch 0 is no longer handed out after the
  // change.
  const auto first_key = started->keys.keys.at(0).key.bytes;

  // The group is still at epoch 0, the epoch noted in the joined call, so the refresh sends no
  // event.
  run(refresh_call_keys(a->chat->chat_parts(), a->chat->calls));
  EXPECT_TRUE(a->sink->of<events::CallKeys>().empty());

  next_epoch(*a, dm);
  run(refresh_call_keys(a->chat->chat_parts(), a->chat->calls));
  auto sent = a->sink->of<events::CallKeys>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].keys.json.find(R"("epoch":1,"key_index":1,)"), std::string::npos) << sent[0].keys.json;
  // The refresh writes the new epoch back into the joined call. That is what makes the next
  // refresh silent: 1 equals 1, and the count of events stays at one.
  EXPECT_EQ(a->chat->calls.copy_joined_call()->epoch, 1u);
  run(refresh_call_keys(a->chat->chat_parts(), a->chat->calls));
  EXPECT_EQ(a->sink->of<events::CallKeys>().size(), 1u);

  // Asking for the keys directly gives the same text as the event, so a reader gets the same keys
  // either way.
  auto keys = run(call_keys_for_joined(a->chat->chat_parts(), a->chat->calls, started->call.id));
  ASSERT_TRUE(keys);
  EXPECT_EQ(*keys, sent[0].keys.json);
  EXPECT_EQ(keys->find(json::base64_encode(first_key)), std::string::npos);

  // Only the joined call has keys to hand out.
  auto other = run(call_keys_for_joined(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(bob)));
  ASSERT_FALSE(other);
  EXPECT_EQ(code_of(other.error()), "client.wrong_state");
  ASSERT_TRUE(run(leave_call(a->chat->chat_parts(), a->chat->calls, started->call.id)));
  run(refresh_call_keys(a->chat->chat_parts(), a->chat->calls));
  EXPECT_EQ(a->sink->of<events::CallKeys>().size(), 1u);
  EXPECT_FALSE(a->chat->calls.copy_joined_call());
}

TEST_F(CallsTest, ARefusedStartIsRetriedOnceForTheCodesTheProgramCanMend) {
  auto a = computer(ann, "ann");
  const auto plain = chat("dm", {bob}, false);
  // Not encrypted, and this computer does not list the chat: encryption cannot start,
  // and its refusal is the answer.
  auto r = run(call_start(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(plain), false));
  ASSERT_FALSE(r);
  EXPECT_EQ(code_of(r.error()), "e2e.not_found");
  // One request only: the start was refused, and as encryption could not be started there was
  // nothing to try again with.
  EXPECT_EQ(posted("v1/calls").size(), 1u);

  service->clear_requests();
  const auto dm = chat("dm", {bob});
  fake::HttpFault f;
  f.method = "POST";
  f.path = "v1/calls";
  f.status = 409;
  f.code = "call.e2e_not_ready";
  // Two uses cover the first try and its one retry. With a single use the retry would reach the
  // service and could succeed; the count of 2 below shows that no third try follows.
  f.times = 2;
  service->faults().add(f);
  r = run(call_start(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(dm), false));
  ASSERT_FALSE(r);
  EXPECT_EQ(code_of(r.error()), "call.e2e_not_ready");
  EXPECT_EQ(posted("v1/calls").size(), 2u);

  // A group call is never retried for encryption that has not started.
  service->clear_requests();
  const auto team = chat("group", {bob}, false);
  r = run(call_start_group(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(team), false));
  ASSERT_FALSE(r);
  EXPECT_EQ(code_of(r.error()), "call.e2e_not_started");
  // The one request carries "group":true. The refusal goes straight back to the caller, although
  // the chat is as unencrypted as in the first case.
  EXPECT_EQ(posted("v1/calls"),
            (std::vector<std::string>{R"(POST v1/calls {"conversation_id":")" + team + R"(","group":true,"video":false})"}));
}

TEST_F(CallsTest, GroupCallsJoinMuteRemoveAndTheLiveCall) {
  auto a = computer(ann, "ann");
  auto b = computer(bob, "bob");
  const auto team = chat("group", {bob});
  make_group(*a, team);
  make_group(*b, team);  // each its own group here: the keys are not compared in this test

  // The outer dereference takes the successful result, and the check is on the call inside it: the
  // lookup works and finds no live call.
  EXPECT_FALSE(*run(call_live(b->chat->chat_parts(), b->chat->calls, *Uuid::parse(team))));
  auto started = run(call_start_group(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(team), false));
  ASSERT_TRUE(started) << code_of(started.error());
  const auto id = started->call.id;
  EXPECT_TRUE(a->chat->calls.is_live(id));

  // Bob does not know the call is running: the plain join is refused, the group join follows.
  service->clear_requests();
  // Bob's live set is empty, so the join starts without a body. Once he has joined, the call is in
  // his live set as well.
  auto joined = run(call_join(b->chat->chat_parts(), b->chat->calls, id));
  ASSERT_TRUE(joined) << code_of(joined.error());
  EXPECT_EQ(posted("v1/calls/"), (std::vector<std::string>{"POST v1/calls/" + id.to_string() + "/join",
                                                           "POST v1/calls/" + id.to_string() + R"(/join {"group":true})"}));
  auto live = run(call_live(b->chat->chat_parts(), b->chat->calls, *Uuid::parse(team)));
  ASSERT_TRUE(live && *live);
  EXPECT_EQ((*live)->joined_count, 2u);
  EXPECT_TRUE(b->chat->calls.is_live(id));

  // Only the host mutes and removes, and never itself.
  service->clear_requests();
  using S = MuteSource;
  // The sources go out in the given order with the repeated camera kept; nothing is sorted or
  // merged.
  EXPECT_TRUE(run(call_mute(a->chat->chat_parts(), a->chat->calls, id, b->user, {S::camera, S::microphone, S::camera})));
  EXPECT_EQ(posted("v1/calls/"), (std::vector<std::string>{"POST v1/calls/" + id.to_string() + "/participants/" + bob +
                                                           R"(/mute {"sources":["camera","microphone","camera"]})"}));
  EXPECT_EQ(code_of(run(call_mute(b->chat->chat_parts(), b->chat->calls, id, a->user, {})).error()), "call.not_host");
  EXPECT_EQ(code_of(run(call_remove(a->chat->chat_parts(), a->chat->calls, id, a->user)).error()), "call.participant_self");
  EXPECT_TRUE(run(call_remove(a->chat->chat_parts(), a->chat->calls, id, b->user)));
  // Participants are in order of joining: ann, who started the call, is at 0 and bob at 1.
  EXPECT_EQ(call_at_service(id.to_string()).participants.at(1).left_reason, "removed_by_host");

  // The last one out ends the call; the live lookup then forgets it.
  ASSERT_TRUE(run(call_abandon(a->chat->chat_parts(), a->chat->calls)));
  EXPECT_FALSE(a->chat->calls.copy_joined_call());
  EXPECT_EQ(call_at_service(id.to_string()).status, "ended");
  EXPECT_FALSE(*run(call_live(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(team))));
}

TEST_F(CallsTest, LeavingAndDecliningKeepTheJoinedCallInStep) {
  auto a = computer(ann, "ann");
  auto b = computer(bob, "bob");
  const auto dm = chat("dm", {bob});
  make_group(*a, dm);
  auto started = run(call_start(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(dm), false));
  ASSERT_TRUE(started);
  const auto id = started->call.id;

  // A leave that fails still forgets the call here.
  fake::HttpFault f;
  f.method = "POST";
  f.path = "v1/calls/*/leave";
  f.status = 503;
  f.code = "server.unavailable";
  // Two uses, one for each leave below: the first names a call that is not joined, the second the
  // real one.
  f.times = 2;
  service->faults().add(f);
  EXPECT_FALSE(run(leave_call(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(bob))));  // another call: nothing forgotten
  EXPECT_TRUE(a->chat->calls.copy_joined_call());
  EXPECT_FALSE(run(leave_call(a->chat->chat_parts(), a->chat->calls, id)));
  EXPECT_FALSE(a->chat->calls.copy_joined_call());

  // A refused decline keeps it; the callee declines the ringing call.
  a->chat->calls.replace_joined_call(JoinedCall{id, *Uuid::parse(dm), 0, a->device});
  EXPECT_EQ(code_of(run(call_decline(a->chat->chat_parts(), a->chat->calls, id)).error()), "call.not_allowed");
  EXPECT_TRUE(a->chat->calls.copy_joined_call());
  EXPECT_TRUE(run(call_decline(b->chat->chat_parts(), b->chat->calls, id)));
  EXPECT_EQ(call_at_service(id.to_string()).result, "declined");

  // Signed out: nothing is sent.
  service->clear_requests();
  // Signs bob out by clearing only the token, under the session lock. The join must then fail on
  // this side, before any request is made.
  run([&]() -> Task<void> {
    auto guard = co_await lock_session(b->client->session);
    guard->token.reset();
  }());
  EXPECT_EQ(code_of(run(call_join(b->chat->chat_parts(), b->chat->calls, id)).error()), "client.wrong_state");
  EXPECT_TRUE(service->requests().empty());
}

// A one-to-one call that ends unanswered leaves its line in the chat, as the one who
// called: declined by the callee, or missed when the caller gives up.
TEST_F(CallsTest, ADeclinedOrMissedCallLeavesItsLineInTheChat) {
  auto a = computer(ann, "ann");
  auto b = computer(bob, "bob");
  const auto dm = chat("dm", {bob});
  make_group(*a, dm);
  struct Case {
    const char* result;
    bool callee_declines;
  };
  // Both cases use the same chat one after the other. Each must end its call, or the next start
  // would meet one still ringing.
  for (const auto& c : {Case{"declined", true}, Case{"missed", false}}) {
    SCOPED_TRACE(c.result);
    auto started = run(call_start(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(dm), true));
    ASSERT_TRUE(started) << code_of(started.error());
    const auto id = started->call.id;
    if (c.callee_declines)
      ASSERT_TRUE(run(call_decline(b->chat->chat_parts(), b->chat->calls, id)));
    else
      ASSERT_TRUE(run(leave_call(a->chat->chat_parts(), a->chat->calls, id)));
    const auto line = service->with_world([&](fake::World& w) -> std::optional<fake::Message> {
      // The search goes by call id, because in the second round the line of the first call is
      // still in the chat.
      for (const auto& m : w.conversations.at(dm).messages)
        if (m.kind == "system" && m.body && m.body->find(id.to_string()) != std::string::npos) return m;
      return std::nullopt;
    });
    ASSERT_TRUE(line) << "the call left no line";
    // The sender is the caller in both cases, also when it was bob who declined.
    EXPECT_EQ(line->sender_id, ann);
    auto body = boost::json::parse(*line->body).as_object();
    EXPECT_EQ(body.at("event"), "call");
    EXPECT_EQ(body.at("result"), c.result);
    EXPECT_EQ(body.at("video"), true);
    EXPECT_EQ(body.at("group"), false);
    // The call's record at the service points back to the line by its message id.
    EXPECT_EQ(call_at_service(id.to_string()).message_id, std::optional<std::string>(line->id));
  }
}

TEST_F(CallsTest, AfterAConnectACallThatIsOverHereIsForgotten) {
  auto a = computer(ann, "ann");
  const auto team = chat("group", {bob});
  make_group(*a, team);
  auto started = run(call_start_group(a->chat->chat_parts(), a->chat->calls, *Uuid::parse(team), false));
  ASSERT_TRUE(started) << code_of(started.error());
  const auto id = started->call.id;

  // Sets ann's id in the chat state by hand, under its lock. The update expected below is marked
  // as being about the own user.
  run([&]() -> Task<void> {
    auto state = co_await a->chat->chat_state.lock();
    state->own_user_id = a->user;
  }());
  // Still in the call: nothing changes.
  run(check_joined_call(*a->chat));
  EXPECT_TRUE(a->chat->calls.copy_joined_call());

  // Removed by the host while the connection was away.
  service->with_world([&](fake::World& w) {
    // Ann started the call, so she is participant 0. Her entry is changed directly in the world,
    // so no event tells the client; only the check can find it out.
    auto& p = w.calls.calls.at(id.to_string()).participants.at(0);
    p.state = "left";
    p.left_reason = "removed_by_host";
    return 0;
  });
  run(check_joined_call(*a->chat));
  EXPECT_FALSE(a->chat->calls.copy_joined_call());
  auto told = a->sink->of<events::GroupCallUpdated>();
  // One event in all: the first check, made while ann was still in the call, sent nothing.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].reason, events::GroupCallReason::removed);
  EXPECT_TRUE(told[0].about_me && told[0].this_device);

  // A call the service no longer knows is forgotten without a word.
  a->chat->calls.replace_joined_call(JoinedCall{*Uuid::parse(bob), *Uuid::parse(team), 0, std::nullopt});
  run(check_joined_call(*a->chat));
  EXPECT_FALSE(a->chat->calls.copy_joined_call());
  EXPECT_EQ(a->sink->of<events::GroupCallUpdated>().size(), 1u);
}

TEST(CallStateTest, TheLiveSetIsEmptiedWholeWhenFull) {
  CallState s;
  auto call = [](std::uint32_t n, bool group, CallStatus status) {
    Call c;
    c.id = testing::uuid_n(1, n);
    c.group = group;
    c.status = status;
    return c;
  };
  // 64 calls fill the set exactly without emptying it.
  for (std::uint32_t n = 0; n < 64; ++n) s.track_live_call(call(n, true, CallStatus::active));
  EXPECT_EQ(s.live_count(), 64u);
  s.track_live_call(call(5, true, CallStatus::active));  // already there: emptied all the same
  // The size is checked before the id is looked up: at 64 the set is cleared and then only call 5
  // is added, although it was in there.
  EXPECT_EQ(s.live_count(), 1u);
  EXPECT_TRUE(s.is_live(testing::uuid_n(1, 5)));
  // An ended call is taken out, and a call that is not a group call is not added even when active,
  // so the set is empty.
  s.track_live_call(call(5, true, CallStatus::ended));
  s.track_live_call(call(6, false, CallStatus::active));
  EXPECT_EQ(s.live_count(), 0u);

  // The two "if" methods act only when the id is that of the joined call. With another id they
  // return false and change nothing, so the epoch stays 3; once the call is cleared, its own id no
  // longer matches either.
  s.replace_joined_call(JoinedCall{testing::uuid_n(1, 1), testing::uuid_n(2, 1), 3, std::nullopt});
  EXPECT_FALSE(s.clear_joined_call_if(testing::uuid_n(1, 2)));
  EXPECT_FALSE(s.set_joined_call_epoch_if(testing::uuid_n(1, 2), 9));
  EXPECT_EQ(s.copy_joined_call()->epoch, 3u);
  EXPECT_TRUE(s.clear_joined_call_if(testing::uuid_n(1, 1)));
  EXPECT_FALSE(s.set_joined_call_epoch_if(testing::uuid_n(1, 1), 9));
  EXPECT_FALSE(s.copy_joined_call());
}

TEST(CallRecordsTest, TheJoinAnswerIsReadStrictly) {
  const std::string call = R"({"id":"5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d","conversation_id":"5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8e","video":false,"started_by":"5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8f","status":"active","created_at":"t","participants":[]})";
  // Builds the object form with a chosen epoch. The "expires_at" part can be swapped as a whole,
  // for nothing or for a null, to show that the key is required and must hold text.
  auto join = [&](const std::string& epoch, const std::string& expires = R"("expires_at":"x",)") {
    return R"({"call":)" + call + R"(,"join":{"url":"wss://m","token":"t","identity":"i",)" + expires +
           R"("epoch":)" + epoch + "}}";
  };
  struct Case {
    std::string text;
    bool ok;
  };
  // The epoch must be written as a whole number that fits 64 signed bits: -1 passes, 1.5 and 1e3
  // do not, and 9223372036854775808 is one above the largest. The array form goes by position, the
  // call first and then url, token, identity, expiry and epoch; an extra element at the end is
  // refused.
  const std::vector<Case> cases = {{join("3"), true},           {join("-1"), true},
                                   {join("1.5"), false},        {join("1e3"), false},
                                   {join("9223372036854775808"), false},
                                   {join("3", ""), false},      {join("3", R"("expires_at":null,)"), false},
                                   {"[" + call + R"(,["wss://m","t","i","x",4]])", true},
                                   {"[" + call + R"(,["wss://m","t","i","x",4],1])", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::read_text<CallJoined>(c.text, json::Rules::stored).has_value(), c.ok);
  }
  // No call can be written as a missing key, a null or a null in the array form, and each reads as
  // a valid answer without a call.
  EXPECT_FALSE(json::read_text<LiveCall>("{}", json::Rules::stored)->call);
  EXPECT_FALSE(json::read_text<LiveCall>(R"({"call":null})", json::Rules::stored)->call);
  EXPECT_FALSE(json::read_text<LiveCall>("[null]", json::Rules::stored)->call);
  // With no sources the key is left out altogether; no empty list is sent.
  EXPECT_EQ(mute_body({}), "{}");
  // An id parsed from capitals is written in small letters.
  EXPECT_EQ(start_call_body(*Uuid::parse("5A6B7C8D-9E0F-4A1B-8C2D-3E4F5A6B7C8D"), true, true),
            R"({"conversation_id":"5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d","group":true,"video":true})");
  EXPECT_EQ(device_of_identity("u:5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"), Uuid::parse("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
  EXPECT_FALSE(device_of_identity("no-colon"));
  for (std::string_view ok : {"wss://media.example.com/rtc", "ws://127.0.0.1:7880", "ws://localhost/", "ws://[::1]:9"})
    EXPECT_TRUE(secure_media_url(ok)) << ok;
  // The host is compared whole, so a name that merely begins with "localhost" does not count as
  // local. Another scheme, an empty text and wss without a host are refused too.
  for (std::string_view bad : {"ws://media.example.com", "ws://localhost.example.com", "http://127.0.0.1", "", "wss:"})
    EXPECT_FALSE(secure_media_url(bad)) << bad;
  // A colon alone is not enough: what follows it must parse as an id.
  EXPECT_FALSE(device_of_identity("u:not-a-uuid"));
}

}  // namespace
}  // namespace murmelo::core::test
