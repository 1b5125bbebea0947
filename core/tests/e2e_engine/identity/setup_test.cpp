// Set-up, recovery on a second computer, a contact's changed key, starting over and
// an e2e.db that is busy or keyed otherwise: real cores with real e2e.db files against
// the fake service over TLS.

#include <gtest/gtest.h>

#include <fstream>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "api/address.h"
#include "chat/chat_list/refresh.h"
#include "chat/core/core.h"
#include "e2e_engine/identity/api_e2e.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "identity/account_key.h"
#include "identity/device_identity.h"
#include "local_db/local_db.h"
#include "runtime/runtime.h"
#include "runtime/timer.h"
#include "sqlite/database.h"
#include "session/session_end.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;

std::string code_of(const ClientError& e) { return client_error_code(e); }

// One computer signed in to one account: its own data folder, session and cores.
struct Computer {
  // Builds the signed-in state by hand and runs no login: the service opens a session for user_id,
  // and the token, account and auth state are put straight into the session core. The folder
  // decides what the computer remembers, so the same user with another dir is a second computer,
  // and the same dir again is the first one signed in anew.
  Computer(Runtime& runtime, fake::FakeService& service, const std::filesystem::path& dir, const std::string& user_id,
           std::uint8_t local_key)
      : client(std::make_shared<CoreClient>()) {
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
    // The service picks the device id when it opens the session, so it is looked up there: from
    // the token to the session's id, from that to the session, and from that to its device.
    device = *Uuid::parse(service->with_world([&](fake::World& w) {
      return w.sessions.at(w.session_by_token.at(token)).device.id;
    }));
    // The device file gets the id the service gave this session, so that both sides speak of the
    // same device when it is registered.
    remember_user_device(s.device.path, user, device);
    std::array<std::uint8_t, 32> k{};
    // The local key is 32 equal bytes: local_key 7 gives thirty-two bytes of 7. The key of e2e.db
    // is worked out from it and the user id, so another number here means another database key.
    k.fill(local_key);
    s.session.token = SecretText(token);
    s.session.account = SessionAccount{user, KeyBytes(k)};
    Me me;
    me.id = user;
    s.session.state = AuthState::signed_in(me);
    chat = ChatCore::create(client, nullptr, CoreConfig{});
    // Tests look for this file and open it themselves, so the path has to follow the layout the
    // engine uses below the "files" folder.
    db = dir / "files" / user_folder_name(user.bytes()) / "e2e.db";
  }
  std::shared_ptr<CoreClient> client;
  std::shared_ptr<ChatCore> chat;
  std::string token;
  Uuid user;
  Uuid device;
  std::filesystem::path db;
};

// Members go in reverse order of declaration, so the runtime is destroyed before the trusted
// certificate, the service and the folder that its tasks may still use. The computers of a test
// are locals of its body and are gone before any of these.
class E2eSetupTest : public ::testing::Test {
 protected:
  // Runs before any member is destroyed, while the service and the folder are still there for
  // tasks that are winding down.
  ~E2eSetupTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    // Blocks the test thread until the task has ended, so calls made through it happen strictly
    // one after another. Tests that need two things at once use spawn.
    return runtime.block_on(std::move(task));
  }
  std::string add(const std::string& name) {
    // Answers the new account's id, not its name. Every account made here has this password, and
    // the tests that start over type it again, so both places have to change together.
    return service->add_account({.username = name,
                                 .display_name = name,
                                 .email = name + "@example.com",
                                 .password = "secret-password-1",
                                 .must_change_password = false,
                                 .totp_secret = std::nullopt,
                                 .role = "member"});
  }
  std::unique_ptr<Computer> computer(const std::string& user, const std::string& name, std::uint8_t key = 7) {
    // The name is the folder under the test's temporary directory, and the key is the byte that
    // fills the local key. Using a name twice gives the files of the earlier computer again.
    return std::make_unique<Computer>(runtime, service, dir / name, user, key);
  }
  std::string status(Computer& c) {
    // A failure is folded into the text, so one comparison covers both outcomes: "ready" for a
    // status, "error e2e.local" for a failure with that code.
    auto s = run(compute_e2e_status(*c.client));
    return s ? *s : "error " + code_of(s.error());
  }
  // Begins and finishes set-up; answers the words.
  std::string set_up(Computer& c) {
    auto words = run(e2e_begin_setup(*c.client));
    EXPECT_TRUE(words) << code_of(words.error());
    std::string text(words->view());
    // Positions count from zero, so 0, 5 and 11 stand for the first, sixth and last of the twelve
    // words.
    auto r = run(e2e_finish_setup(*c.client, c.chat->chat_parts(), typed(text, {0, 5, 11})));
    EXPECT_TRUE(r) << code_of(r.error());
    return text;
  }
  static std::vector<TypedWord> typed(const std::string& words, std::vector<std::uint64_t> positions) {
    std::vector<std::string> list;
    std::stringstream in(words);
    for (std::string w; in >> w;) list.push_back(w);
    std::vector<TypedWord> out;
    // A position past the end gets the word "x", which lets a test send one at all: with twelve
    // words, position 12 becomes the pair of 12 and "x".
    for (auto p : positions) out.push_back({p, SecretText(p < list.size() ? list[p] : std::string("x"))});
    return out;
  }

  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
};

// The order of the two halves matters: the first computer finds an account without a key and may
// set up, while the second finds the key at the service and may only recover.
TEST_F(E2eSetupTest, SetUpToReadyThenRecoveryOnASecondComputer) {
  const std::string ann = add("ann");
  auto first = computer(ann, "one");
  EXPECT_EQ(status(*first), "needs_setup");

  auto words = run(e2e_begin_setup(*first->client));
  ASSERT_TRUE(words);
  const std::string text(words->view());
  // Twelve words have eleven blanks between them.
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 11);
  // Too few pairs, a repeated or out-of-range position: the same set-up stays.
  const std::vector<std::vector<std::uint64_t>> bad_positions = {{0, 1}, {0, 0, 1}, {0, 1, 12}};
  // Wherever a position exists, its word is the right one, so the refusals come from the positions
  // alone: {0, 1} is too short, {0, 0, 1} repeats one and 12 lies past the last index, 11. The
  // later finish with the same words shows that the pending set-up survived all three.
  for (const auto& bad : bad_positions) {
    auto r = run(e2e_finish_setup(*first->client, first->chat->chat_parts(), typed(text, bad)));
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "e2e.wrong_words");
  }
  auto checked = typed(text, {2, 7, 9});
  // The word at position 2 is sent in capitals, with blanks before it and a tab after it, and must
  // still match. The lambda reads the old word before the assignment replaces it, and the cast is
  // needed because toupper is undefined for negative char values.
  checked[0].word = SecretText("  " + [&] {
    std::string w(checked[0].word.view());
    for (auto& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return w;
  }() + "\t");
  auto done = run(e2e_finish_setup(*first->client, first->chat->chat_parts(), std::move(checked)));
  ASSERT_TRUE(done) << code_of(done.error());
  EXPECT_EQ(status(*first), "ready");
  EXPECT_TRUE(*run(e2e_required(*first->client)));

  auto second = computer(ann, "two", 9);
  EXPECT_EQ(status(*second), "needs_recovery");
  // The account already has a key at the service, so a begin on another computer must be refused
  // and give out no second set of words.
  auto again = run(e2e_begin_setup(*second->client));
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "e2e.already_set_up");
  // Twelve valid words of another key, then a misspelt one: refused, nothing stored.
  auto other = e2e::identity::recovery_words_from_entropy(*e2e::identity::generate_recovery_key());
  // The three phrases fail in different ways: a whole phrase for another key, a last word with a
  // letter too many, and a single word. All give the same code, and the status after the loop
  // shows that none of them changed anything.
  for (const std::string& wrong : {other, text + "x", std::string("abandon")}) {
    auto r = run(e2e_recover(*second->client, second->chat->chat_parts(), SecretText(wrong)));
    ASSERT_FALSE(r);
    EXPECT_EQ(code_of(r.error()), "e2e.wrong_words");
  }
  EXPECT_EQ(status(*second), "needs_recovery");
  auto recovered = run(e2e_recover(*second->client, second->chat->chat_parts(), SecretText(text)));
  ASSERT_TRUE(recovered) << code_of(recovered.error());
  EXPECT_TRUE(recovered->empty());
  EXPECT_EQ(status(*second), "ready");
  // Both devices are in the directory with certificates the fake service checked.
  service->with_world([&](fake::World& w) { EXPECT_EQ(w.e2e.accounts.at(ann).devices.size(), 2u); });
}

TEST_F(E2eSetupTest, AFinishThatLostToAnotherComputerKeepsNoSeedAndSaysAlreadySetUp) {
  const std::string ann = add("ann");
  auto first = computer(ann, "one");
  auto second = computer(ann, "two", 9);
  // A begin only hands out words and does not claim the account; that happens in the finish. This
  // is why the second computer can still go through its whole set-up in between.
  auto words = run(e2e_begin_setup(*first->client));
  ASSERT_TRUE(words);
  set_up(*second);
  auto r = run(e2e_finish_setup(*first->client, first->chat->chat_parts(), typed(std::string(words->view()), {0, 1, 2})));
  ASSERT_FALSE(r);
  EXPECT_EQ(code_of(r.error()), "e2e.already_set_up");
  // Had the first computer kept its losing seed as the account's, it would not ask for recovery.
  // The words that count are now those of the second computer.
  EXPECT_EQ(status(*first), "needs_recovery");
}

TEST_F(E2eSetupTest, ASetUpCutOffAfterItsAccountKeyWentOutResumesWithTheSameWords) {
  const std::string ann = add("ann");
  auto one = computer(ann, "one");
  auto words = run(e2e_begin_setup(*one->client));
  ASSERT_TRUE(words);
  const std::string text(words->view());
  // The account key and the device go out; the recovery record never arrives.
  service->faults().add({.method = "PUT", .path = "v1/e2e/recovery", .times = 1, .drop = true});
  // The recovery record goes out after the account key, so this finish fails with the key already
  // at the service, as the next check confirms. The fault is set for one time and is used up here,
  // which lets the later finish through.
  auto cut = run(e2e_finish_setup(*one->client, one->chat->chat_parts(), typed(text, {0, 5, 11})));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return w.e2e.accounts[ann].account_key.has_value(); }));
  // The program stops: what it held in memory is gone.
  run([&]() -> Task<void> {
    auto slot = co_await open_engine(*one->client);
    auto guard = co_await lock_engine(*slot);
    // Without this the next begin could answer from memory, and the test would say nothing about
    // what was written to the store.
    guard.engine()->pending_setup.reset();
  }());
  auto again = run(e2e_begin_setup(*one->client));
  ASSERT_TRUE(again) << code_of(again.error());
  // The words have to be the same ones: the account key at the service belongs to them, and a new
  // phrase would not fit it.
  EXPECT_EQ(std::string(again->view()), text);
  // Other positions than in the first try, so the resumed set-up is not tied to the words asked
  // for before.
  auto done = run(e2e_finish_setup(*one->client, one->chat->chat_parts(), typed(text, {1, 4, 8})));
  ASSERT_TRUE(done) << code_of(done.error());
  EXPECT_EQ(status(*one), "ready");
  // Finished: a later begin finds the account set up and keeps nothing.
  auto after = run(e2e_begin_setup(*one->client));
  ASSERT_FALSE(after);
  EXPECT_EQ(code_of(after.error()), "e2e.already_set_up");
  EXPECT_FALSE(run([&]() -> Task<bool> {
    auto slot = co_await open_engine(*one->client);
    auto guard = co_await lock_engine(*slot);
    co_return e2e::identity::load_pending_setup(guard.engine()->store)->has_value();
  }()));
}

TEST_F(E2eSetupTest, AChangedKeyIsAcceptedOnlyWithTheFingerprintShown) {
  const std::string ann = add("ann");
  const std::string bob = add("bob");
  service->add_conversation({.kind = "dm", .title = std::nullopt, .created_by = ann, .member_ids = {bob}, .channel = {}});
  auto a = computer(ann, "ann");
  auto b = computer(bob, "bob");
  set_up(*a);
  set_up(*b);
  ASSERT_TRUE(run(refresh_chat_list(a->chat->chat_parts())));
  // The direct chat is the one conversation of this test, so the first summary is the right one.
  // It is read under the lock of the chat state.
  const Uuid dm = run([&]() -> Task<Uuid> {
    auto state = co_await a->chat->chat_state.lock();
    co_return state->summaries.begin()->first;
  }());
  // Lets Ann's engine look at the devices of Bob's account again. The first call takes the key it
  // meets; later calls compare with the key held and answer e2e.key_changed when it differs. The
  // account id stays the same when Bob sets up elsewhere, so b->user remains right.
  auto learn = [&]() -> Result<void> {
    return run([&]() -> Task<Result<void>> {
      auto slot = co_await open_engine(*a->client);
      if (!slot) co_return std::unexpected(slot.error());
      auto guard = co_await lock_engine(*slot);
      co_return co_await trust_user_devices(a->client->session.api, a->token, *guard.engine(), b->user);
    }());
  };
  ASSERT_TRUE(learn());
  // Bob starts over and sets up again elsewhere: his key changes.
  auto reset = run(e2e_start_over(*b->client, SecretText(std::string("secret-password-1"))));
  ASSERT_TRUE(reset) << code_of(reset.error());
  auto b2 = computer(bob, "bob2");
  set_up(*b2);
  EXPECT_EQ(code_of(learn().error()), "e2e.key_changed");

  // Without a code the call only shows: it answers the new fingerprint and accepts nothing.
  auto shown = run(e2e_accept_key_change(*a->client, a->chat->chat_parts(), dm, std::nullopt));
  ASSERT_TRUE(shown && *shown) << (shown ? "" : code_of(shown.error()));
  // A wrong code gets the same error as the change itself and must leave the key held as it was.
  // The learn after it still reports the change, so neither showing nor a wrong code accepted the
  // new key.
  auto wrong = run(e2e_accept_key_change(*a->client, a->chat->chat_parts(), dm, std::string("0000 0000 0000 0000 0000 0000 0000 0000")));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(code_of(wrong.error()), "e2e.key_changed");
  EXPECT_EQ(code_of(learn().error()), "e2e.key_changed");
  // The fingerprint is given back in small letters, so the comparison must not depend on letter
  // case.
  std::string lower = **shown;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto accepted = run(e2e_accept_key_change(*a->client, a->chat->chat_parts(), dm, lower));
  ASSERT_TRUE(accepted) << code_of(accepted.error());
  EXPECT_TRUE(learn());
  // A user id is passed where the conversation belongs. No conversation has it, hence
  // e2e.not_found.
  auto missing = run(e2e_accept_key_change(*a->client, a->chat->chat_parts(), a->user, std::nullopt));
  EXPECT_EQ(code_of(missing.error()), "e2e.not_found");
}

TEST_F(E2eSetupTest, InAGroupTheMemberWhoseCodeChangedIsNamedAndAcceptedThere) {
  const std::string ann = add("ann"), bob = add("bob"), cara = add("cara");
  const Uuid group = *Uuid::parse(service->add_conversation(
      {.kind = "group", .title = std::string("team"), .created_by = ann, .member_ids = {bob, cara}, .channel = {}}));
  auto a = computer(ann, "ann");
  auto b = computer(bob, "bob");
  auto c = computer(cara, "cara");
  for (auto* x : {a.get(), b.get(), c.get()}) set_up(*x);
  ASSERT_TRUE(run(refresh_chat_list(a->chat->chat_parts())));
  // The group as its open chat holds it: its members.
  run([&]() -> Task<void> {
    auto state = co_await a->chat->chat_state.lock();
    Conversation details;
    details.id = group;
    details.kind = ConversationKind::group;
    for (const auto* who : {&ann, &bob, &cara}) {
      Member m;
      m.user.id = *Uuid::parse(*who);
      details.members.push_back(m);
    }
    // No step of this test opens the chat, so its member list is put into the state by hand.
    state->details.insert_or_assign(group, details);
  }());
  const Uuid bob_id = *Uuid::parse(bob), cara_id = *Uuid::parse(cara);
  auto learn = [&](const Uuid& who) -> Result<void> {
    return run([&]() -> Task<Result<void>> {
      auto slot = co_await open_engine(*a->client);
      if (!slot) co_return std::unexpected(slot.error());
      auto guard = co_await lock_engine(*slot);
      co_return co_await trust_user_devices(a->client->session.api, a->token, *guard.engine(), who);
    }());
  };
  // Both keys must be held before Bob's changes, since a change shows only against a key already
  // known. Cara's stays as it is and serves as the comparison.
  ASSERT_TRUE(learn(bob_id));
  ASSERT_TRUE(learn(cara_id));
  auto reset = run(e2e_start_over(*b->client, SecretText(std::string("secret-password-1"))));
  ASSERT_TRUE(reset) << code_of(reset.error());
  auto b2 = computer(bob, "bob2");
  set_up(*b2);
  ASSERT_EQ(code_of(learn(bob_id).error()), "e2e.key_changed");

  // Asks about one member of the group: without a code the answer shows a changed fingerprint if
  // there is one, and with a code the change is accepted.
  auto ask = [&](std::optional<Uuid> who, std::optional<std::string> code = std::nullopt) {
    return run(e2e_accept_key_change(*a->client, a->chat->chat_parts(), group, std::move(code), who));
  };
  // Whose code changed: Bob's is new, Cara's is the one held.
  auto bobs = ask(bob_id);
  ASSERT_TRUE(bobs && *bobs) << (bobs ? "none" : code_of(bobs.error()));
  auto caras = ask(cara_id);
  ASSERT_TRUE(caras) << code_of(caras.error());
  // An unchanged key is a success with an empty value and not an error, so the result and the
  // optional inside it are checked separately.
  EXPECT_FALSE(*caras);
  struct Refused {
    const char* name;
    std::optional<Uuid> who;
    const char* code;
  };
  // These are asked while Bob's change is still open, so a refusal cannot come from there being
  // nothing to accept. Each wrong target has a code of its own.
  const Refused refused[] = {
      {"a group without a person", std::nullopt, "e2e.not_allowed"},
      {"someone who is not a member", *Uuid::parse("00000000-0000-4000-8000-0000000000ee"), "e2e.not_found"},
      {"the own account", a->user, "e2e.own_key_mismatch"},
  };
  for (const auto& r : refused) {
    auto answer = ask(r.who);
    ASSERT_FALSE(answer) << r.name;
    EXPECT_EQ(code_of(answer.error()), r.code) << r.name;
  }
  auto accepted = ask(bob_id, **bobs);
  ASSERT_TRUE(accepted) << code_of(accepted.error());
  EXPECT_TRUE(learn(bob_id));
  // The accepted code is now the one held, so Bob's answer is empty, as Cara's was.
  auto after = ask(bob_id);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after) << "an accepted code still shows as changed";
}

TEST_F(E2eSetupTest, StartingOverNeedsThePasswordThenErasesThisComputer) {
  const std::string ann = add("ann");
  auto a = computer(ann, "one");
  set_up(*a);
  ASSERT_TRUE(std::filesystem::exists(a->db));
  auto wrong = run(e2e_start_over(*a->client, SecretText(std::string("nope"))));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(code_of(wrong.error()), "password.current_wrong");
  // The password is checked before anything is erased: after the refusal the computer still works
  // as before.
  EXPECT_EQ(status(*a), "ready");
  auto out = run(e2e_start_over(*a->client, SecretText(std::string("secret-password-1"))));
  ASSERT_TRUE(out) << code_of(out.error());
  EXPECT_EQ(out->kind, AuthKind::signed_out);
  EXPECT_FALSE(std::filesystem::exists(a->db));
  // Signed in again: this computer must set up afresh.
  auto again = computer(ann, "one");
  EXPECT_EQ(status(*again), "needs_setup");
}

TEST_F(E2eSetupTest, ABusyE2eDbIsKeptAndAnotherKeysFileStartsEmpty) {
  const std::string ann = add("ann");
  auto a = computer(ann, "one");
  set_up(*a);
  // The engine has to let go of the file first. Then the test can lock it, and the next status has
  // to open it afresh.
  a->client->session.e2e_engine->stop_for(a->user);
  {
    // The scope bounds the lock: when the connection in it closes, SQLite rolls the open
    // transaction back, the table busy is never kept, and the status after the scope is ready
    // again. The byte 7 has to match the default of computer(), or the file would not open here.
    std::array<std::uint8_t, 32> k{};
    k.fill(7);
    auto key = e2e_state_key(KeyBytes(k), a->user);
    // Another account under the same local key has a state key of its own.
    EXPECT_FALSE(std::ranges::equal(key.view(), e2e_state_key(KeyBytes(k), *Uuid::parse(add("bea"))).view()));
    auto held = sqlite::Database::open_encrypted(a->db, std::as_bytes(std::span<const std::uint8_t, 32>(key.data(), 32)));
    ASSERT_TRUE(held);
    // An exclusive transaction takes its lock at once and not at the first write, so the engine
    // meets a busy database when it opens the file.
    ASSERT_TRUE(held->exec("BEGIN EXCLUSIVE; CREATE TABLE busy(x);"));
    // Busy is no wrong key: the seed and groups in the file are kept.
    EXPECT_EQ(status(*a), "error e2e.local");
    EXPECT_TRUE(std::filesystem::exists(a->db));
  }
  EXPECT_EQ(status(*a), "ready");
  // Under another local key the file does not open: it starts empty, and the
  // listed device no longer has its key here. The old file may be another keyring's:
  // it is set aside whole, and opens there with its own key.
  a->client->session.e2e_engine->stop_for(a->user);
  // The inode number tells a move from a copy: a rename within one file system keeps it, while a
  // copy is a new file with another number.
  struct stat made {};
  ASSERT_EQ(::stat(a->db.c_str(), &made), 0);
  std::array<std::uint8_t, 32> other{};
  other.fill(8);
  // Only the key in memory changes. Folder, user and device stay, so the engine finds the same
  // file and cannot open it.
  a->client->session.session.account->key = KeyBytes(other);
  EXPECT_EQ(status(*a), "replaced");
  std::vector<std::filesystem::path> aside;
  // The name of the folder below set-aside is not known here, so each entry is tried for this
  // user's e2e.db. Exactly one may have it.
  for (const auto& e : std::filesystem::directory_iterator(dir / "one" / "set-aside"))
    if (std::filesystem::exists(e.path() / user_folder_name(a->user.bytes()) / "e2e.db"))
      aside.push_back(e.path() / user_folder_name(a->user.bytes()) / "e2e.db");
  ASSERT_EQ(aside.size(), 1u);
  struct stat moved {};
  ASSERT_EQ(::stat(aside[0].c_str(), &moved), 0);
  EXPECT_EQ(moved.st_ino, made.st_ino) << "the file was copied, not moved";
  std::array<std::uint8_t, 32> k{};
  k.fill(7);
  auto key = e2e_state_key(KeyBytes(k), a->user);
  auto kept = sqlite::Database::open_encrypted(aside[0], std::as_bytes(std::span<const std::uint8_t, 32>(key.data(), 32)));
  ASSERT_TRUE(kept);
  // Reading a row proves more than opening: the file set aside still holds the one identity that
  // set-up made.
  auto identity = kept->prepare("SELECT count(*) FROM e2e_identity");
  ASSERT_TRUE(identity && identity->step().value_or(false));
  EXPECT_EQ(identity->column_int64(0), 1);
}

TEST_F(E2eSetupTest, RecoveryWordsAndPasswordsNeverReachTheLog) {
  // The sink keeps the last 256 lines in memory, where the test can search them afterwards.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
  spdlog::default_logger()->sinks().push_back(sink);
  const auto level = spdlog::default_logger()->level();
  // Trace lets the most detailed messages through as well. Level and sink are put back before the
  // checks, because the default logger is shared by the whole process.
  spdlog::default_logger()->set_level(spdlog::level::trace);
  const std::string ann = add("ann");
  auto a = computer(ann, "one");
  const std::string words = set_up(*a);
  auto second = computer(ann, "two", 9);
  // Failing paths too: wrong words, a damaged phrase, a wrong password.
  (void)run(e2e_recover(*second->client, second->chat->chat_parts(), SecretText(words + " extra")));
  (void)run(e2e_recover(*second->client, second->chat->chat_parts(), SecretText(words)));
  (void)run(e2e_start_over(*second->client, SecretText(std::string("wrong-password-77"))));
  spdlog::default_logger()->set_level(level);
  spdlog::default_logger()->sinks().pop_back();
  // Any two neighbouring words of the phrase would give part of the key away.
  std::vector<std::string> list;
  std::stringstream in(words);
  for (std::string w; in >> w;) list.push_back(w);
  for (const auto& line : sink->last_formatted()) {
    EXPECT_EQ(line.find("wrong-password-77"), std::string::npos) << line;
    // Twelve words give eleven pairs, and the bound i + 1 < size keeps the second word of a pair
    // inside the list. Pairs are searched for because a single ordinary word could turn up in a
    // harmless line.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      EXPECT_EQ(line.find(list[i] + " " + list[i + 1]), std::string::npos) << line;
    }
  }
}

TEST_F(E2eSetupTest, KeyPackagesAreToppedUpToFiftyBelowTwentyFive) {
  const std::string ann = add("ann");
  auto a = computer(ann, "one");
  set_up(*a);
  auto stock = [&] {
    // The account has one device in this test, so device 0 is this computer.
    return service->with_world([&](fake::World& w) { return w.e2e.accounts.at(ann).devices.at(0).key_packages.size(); });
  };
  // Counts the uploads since the last clear_requests, which is why each check clears the requests
  // first. The comparison adds 1 for a match and 0 otherwise.
  auto uploads = [&] {
    int n = 0;
    for (const auto& r : service->requests()) n += r.method == "POST" && r.path == "v1/e2e/key-packages";
    return n;
  };
  EXPECT_EQ(stock(), 50u);  // 1, then 49 more
  auto top_up = [&]() -> Result<void> {
    return run([&]() -> Task<Result<void>> {
      auto slot = co_await open_engine(*a->client);
      auto guard = co_await lock_engine(*slot);
      co_return co_await top_up_key_packages(a->client->session.api, a->token, *guard.engine());
    }());
  };
  service->clear_requests();
  // A top-up sends one package in any case and learns the free count from the reply. From a stock
  // of 50 nothing more is needed, so there is one request and the stock grows to 51.
  ASSERT_TRUE(top_up());
  EXPECT_EQ(uploads(), 1);
  EXPECT_EQ(stock(), 51u);
  // A full stock is no failure.
  service->with_world([](fake::World& w) { w.e2e.max_key_packages = 51; });
  service->clear_requests();
  // The limit now equals the stock, so the one upload finds no room, and the top-up still has to
  // answer success.
  ASSERT_TRUE(top_up());
  EXPECT_EQ(uploads(), 1);
  struct Case {
    std::string body;
    int uploads;
    std::string code;
  };
  // The count in the reply decides: 24 is below 25 and brings a second upload, while 25 is enough
  // and brings none. A negative or fractional count is a protocol error, and no second upload
  // follows. An empty code stands for success.
  const std::vector<Case> cases = {
      {R"({"free":24})", 2, ""}, {R"({"free":25})", 1, ""}, {R"({"free":-1})", 1, "client.protocol"},
      {R"({"free":1.5})", 1, "client.protocol"}};
  // The limit is lifted well above the stock, so that the cases depend on the reply alone.
  service->with_world([](fake::World& w) { w.e2e.max_key_packages = 1000; });
  for (const auto& c : cases) {
    fake::HttpFault f;
    f.method = "POST";
    f.path = "v1/e2e/key-packages";
    // The reply's body is replaced, so the client sees this count whatever the real stock is.
    f.raw_body = c.body;
    service->faults().add(f);
    service->clear_requests();
    auto r = top_up();
    EXPECT_EQ(r ? "" : code_of(r.error()), c.code) << c.body;
    EXPECT_EQ(uploads(), c.uploads) << c.body;
  }
}

TEST_F(E2eSetupTest, AServiceWithoutEncryptionIsReportedAndStillRequired) {
  const std::string ann = add("ann");
  service->with_world([](fake::World& w) { w.e2e.mode = "off"; });
  auto a = computer(ann, "one");
  EXPECT_EQ(status(*a), "error e2e.server_unencrypted");
  // An "off" from the service must not lower the requirement on this computer, even though the
  // status is an error.
  EXPECT_TRUE(*run(e2e_required(*a->client)));
  // Offline before any configuration read: not required, no error.
  auto b = computer(ann, "two");
  fake::HttpFault f;
  f.path = "v1/e2e/config";
  f.status = 503;
  f.code = "server.unavailable";
  // Ten failures are set, so that repeated reads of the configuration fail too and not just the
  // first.
  f.times = 10;
  service->faults().add(f);
  auto required = run(e2e_required(*b->client));
  ASSERT_TRUE(required);
  EXPECT_FALSE(*required);
  // Signed out: no engine, so the flag is down; the answer is that, not an error.
  a->client->session.session.state = AuthState::signed_out();
  a->client->session.session.token.reset();
  a->client->session.session.account.reset();
  auto signed_out = run(e2e_required(*a->client));
  ASSERT_TRUE(signed_out) << code_of(signed_out.error());
  EXPECT_FALSE(*signed_out);
}

TEST_F(E2eSetupTest, TheHybridSuiteWhenTheServiceNamesItAndTheStoredSuiteAfter) {
  const std::string ann = add("ann");
  // The suite has to be named before set-up, which is when the identity gets it.
  service->with_world([](fake::World& w) { w.e2e.suite = 16; });
  auto a = computer(ann, "one");
  set_up(*a);
  EXPECT_EQ(status(*a), "ready");
  // The service now names suite 1: this computer keeps the suite its identity has.
  service->with_world([](fake::World& w) { w.e2e.suite = 1; });
  // With the engine stopped, the next status opens the stored identity again while the service
  // names another suite. The device at the service must still be listed with 16.
  a->client->session.e2e_engine->stop_for(a->user);
  EXPECT_EQ(status(*a), "ready");
  service->with_world([&](fake::World& w) { EXPECT_EQ(w.e2e.accounts.at(ann).devices.at(0).suite, 16); });
}

TEST_F(E2eSetupTest, AnIdentityOfAnotherDeviceIsNeverRegistered) {
  const std::string ann = add("ann");
  auto a = computer(ann, "one");
  // Opens the engine while it has no identity yet, so the one created below is the first in the
  // store.
  ASSERT_EQ(status(*a), "needs_setup");
  const auto other_device = std::string("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
  auto key = *e2e::identity::generate_account_key();
  service->clear_requests();
  auto r = run([&]() -> Task<Result<void>> {
    auto slot = co_await open_engine(*a->client);
    auto guard = co_await lock_engine(*slot);
    // The identity is made for a device id other than the session's. Registering it would list its
    // keys under the wrong device.
    EXPECT_TRUE(e2e::identity::create_identity(guard.engine()->store, a->user.to_string(), other_device));
    co_return co_await register_device(a->client->session.api, a->token, *guard.engine(), key);
  }());
  ASSERT_FALSE(r);
  EXPECT_EQ(code_of(r.error()), "e2e.local");
  // The requests were cleared just before the call, so this shows that the refusal came before
  // anything was sent to the device list.
  for (const auto& req : service->requests()) EXPECT_NE(req.path, "v1/e2e/devices");
}

TEST_F(E2eSetupTest, SignOutWaitsForTheEnginesHolderWithoutHoldingTheSession) {
  const std::string ann = add("ann");
  auto a = computer(ann, "one");
  set_up(*a);
  ASSERT_TRUE(std::filesystem::exists(a->db));
  auto slot = run(open_engine(*a->client));
  ASSERT_TRUE(slot);
  SessionCore& session = a->client->session;
  // Atomic because the two coroutines set them on worker threads while the test thread reads them.
  std::atomic<bool> holding{false}, saw_db{false}, token_read{false}, signed_out{false};
  // A command that holds the engine and then needs the session: sign-out must neither
  // take the files from under it nor keep the session from it.
  // Named: the coroutines read their captures through these for their whole run.
  auto hold = [&]() -> Task<void> {
    auto guard = co_await lock_engine(*slot);
    // Set once the lock is held, so sign-out starts only after the engine is taken. The loop then
    // waits for draining(), the sign that sign-out wants the engine, so that both are in each
    // other's way at the next line.
    holding = true;
    while (!(*slot)->draining()) co_await sleep_for(std::chrono::milliseconds(5));
    // If sign-out kept the session while waiting for the engine, this call would wait for sign-out
    // and sign-out for this coroutine. Neither would end, and the wait for both tasks below would
    // fail.
    token_read = (co_await current_token(session)).has_value();
    saw_db = std::filesystem::exists(a->db) && guard.engine() != nullptr;
  };
  auto leave = [&]() -> Task<void> {
    auto r = co_await sign_out(session, true);
    signed_out = r.has_value() && r->kind == AuthKind::signed_out;
  };
  auto holder = spawn(runtime.executor(), hold(), "holder");
  ASSERT_TRUE(vy::testing::wait_until([&] { return holding.load(); }));
  auto signing_out = spawn(runtime.executor(), leave(), "sign-out");
  ASSERT_TRUE(vy::testing::wait_until([&] { return holder.done() && signing_out.done(); }));
  EXPECT_TRUE(token_read) << "the holder read the session before sign-out took it";
  EXPECT_TRUE(saw_db) << "the files stayed while the engine was held";
  EXPECT_TRUE(signed_out);
  EXPECT_FALSE(std::filesystem::exists(a->db)) << "erased once the holder was done";
  // The test still holds the slot, so it can be locked after sign-out, but there must be no engine
  // in it.
  EXPECT_FALSE(run([&]() -> Task<bool> {
    auto guard = co_await lock_engine(*slot);
    co_return guard.engine() != nullptr;
  }())) << "nothing opens the engine again for the signed-out account";
}

}  // namespace
}  // namespace murmelo::core::test
