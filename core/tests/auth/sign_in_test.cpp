// Sign-in with a password against the fake service: the session it makes, the local
// key it settles, the credential record and the device file it writes, and its errors.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "api/send.h"
#include "auth/keyring_state.h"
#include "auth/restore.h"
#include "auth/set_aside.h"
#include "fixture.h"
#include "session/one_run_files.h"
#include "support/wait.h"

namespace murmelo::core {
namespace {

using test::uid;

class SignIn : public test::AuthFixture {};

TEST_F(SignIn, WithoutASecondFactorFillsTheSessionAndTheRecord) {
  const auto ann = add("ann");
  auto rx = core.auth_channel.subscribe();
  auto r = sign_in_now("ann@example.com", ann.password);
  ASSERT_TRUE(r) << code_of(r);
  ASSERT_EQ(r->kind, AuthKind::signed_in);
  EXPECT_EQ(r->me->username, "ann");
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(rx.borrow(), *r);
  EXPECT_FALSE(last_body("v1/auth/login").as_object().contains("username"));

  const Uuid user = *Uuid::parse(ann.id);
  auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->t.empty());
  EXPECT_EQ(record->u, user);
  ASSERT_TRUE(record->k);
  EXPECT_EQ(core.session.account->key, *record->k);
  EXPECT_TRUE(core.session.token->same_bytes(record->t.view()));
  EXPECT_TRUE(runtime.block_on(fetch_me(core.api, std::string(record->t.view()))));
  EXPECT_NE(core.checked_at.load(), 0u);
  EXPECT_FALSE(core.session.kept_password);
  // The device file names the service's device for the account.
  const DeviceFile devices = parse_device_file(core.device.path);
  ASSERT_TRUE(devices.by_user.contains(user));
  EXPECT_EQ(devices.device_id, devices.by_user.at(user));
}

// A sign-in opens the account as a start does: a killed upload's working copy goes.
TEST_F(SignIn, SweepsTheWorkingCopiesThatAKillLeft) {
  const auto ann = add("ann");
  const auto files = folder(*Uuid::parse(ann.id)) / "e2e-files";
  const std::string id = "0b5e3a2c-1d4f-4a6b-8c7d-9e0f1a2b3c4d";
  touch(files / (id + ".up"));
  touch(files / (id + ".pdf"));
  ASSERT_TRUE(sign_in_now("ann@example.com", ann.password));
  EXPECT_FALSE(std::filesystem::exists(files / (id + ".up")));
  EXPECT_TRUE(std::filesystem::exists(files / (id + ".pdf")));
}

TEST_F(SignIn, RefusedWhileSignedInAndSendsNothing) {
  sign_in();
  fake->clear_requests();
  auto r = sign_in_now("ann", "secret-password-1");
  EXPECT_EQ(code_of(r), "client.wrong_state");
  EXPECT_TRUE(fake->requests().empty());
  EXPECT_EQ(core.session.state.kind, AuthKind::signed_in);
}

TEST_F(SignIn, ServiceAndTransportErrorsLeaveTheSessionSignedOut) {
  add("ann");
  EXPECT_EQ(code_of(sign_in_now("ann", "wrong")), "auth.invalid_credentials");
  fake->faults().add(test::fault("POST", "v1/auth/login", 423, "auth.account_locked"));
  EXPECT_EQ(code_of(sign_in_now("ann", "secret-password-1")), "auth.account_locked");
  EXPECT_EQ(core.session.state, AuthState::signed_out());
  EXPECT_FALSE(stored());
  fake.stop();
  EXPECT_EQ(code_of(sign_in_now("ann", "secret-password-1")), "network.offline");
}

TEST_F(SignIn, UnreadableAnswersAreProtocolErrorsAndChangeNothing) {
  add("ann");
  const char* bodies[] = {
      R"({"status":"mfa_required","token":null,"session":null,"user":null,"mfa_token":null})",
      R"({"status":"ok","token":"t","session":null,"user":null,"mfa_token":null})",
      R"({"status":"ok","session":null,"mfa_token":null})",
      R"({"status":"maybe"})",
      R"(not json)",
  };
  for (const char* body : bodies) {
    vy::testing::fake::HttpFault f;
    f.method = "POST";
    f.path = "v1/auth/login";
    f.raw_body = body;
    fake->faults().add(f);
    EXPECT_EQ(code_of(sign_in_now("ann", "secret-password-1")), "client.protocol") << body;
    EXPECT_EQ(core.session.state, AuthState::signed_out());
    EXPECT_FALSE(core.session.token);
  }
  EXPECT_FALSE(stored());
}

TEST_F(SignIn, AKeptKeyReturnsOnlyToTheSameDevice) {
  const auto ann = add("ann");
  const Uuid user = *Uuid::parse(ann.id);
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  const KeyBytes first = core.session.account->key.clone();
  touch(folder(user) / "e2e.db");  // history worth keeping
  ASSERT_TRUE(runtime.block_on(sign_out(core, false)));
  ASSERT_EQ(stored()->p.size(), 1u);

  // The same device: the same key, and the entry leaves the kept list.
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  EXPECT_EQ(core.session.account->key, first);
  EXPECT_TRUE(stored()->p.empty());
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "e2e.db"));
  ASSERT_TRUE(runtime.block_on(sign_out(core, false)));

  // This computer known under another device id: the history is wiped, a new key made.
  remember_user_device(core.device.path, user, uid(0xee));
  std::filesystem::create_directories(folder(user) / "e2e-files");
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  EXPECT_NE(core.session.account->key, first);
  EXPECT_TRUE(stored()->p.empty());
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "e2e.db"));
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "e2e-files"));
}

// Another of Ann's computers signs this one out (a lost laptop): this one learns it at
// its next request and forgets the account's history and key. The sign-in screen says
// who did it, then and at the next start, until Ann signs in here again.
TEST_F(SignIn, SignedOutFromAnotherComputerItForgetsTheHistoryAndSaysWhy) {
  const auto ann = add("ann");
  const Uuid user = *Uuid::parse(ann.id);
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  const KeyBytes first = core.session.account->key.clone();
  touch(folder(user) / "state.db");
  touch(folder(user) / "e2e.db");
  const std::string mine =
      fake->with_world([&](auto& w) { return w.session_by_token.at(std::string(core.session.token->view())); });
  const std::string laptop = fake->open_session(ann.id, "Laptop");
  ASSERT_TRUE(runtime.block_on(
      send_expect_success(build_api_request(core.api, HttpMethod::del, "v1/auth/sessions/" + mine, laptop))));

  runtime.block_on(refresh_me(core));
  EXPECT_EQ(core.session.state, AuthState::signed_out_by_another_device(SignOutReason::session_ended));
  EXPECT_EQ(write_auth_state_json(core.session.state),
            R"({"kind":"signed_out","reason":"session_ended","by_another_device":true})");
  // The files go in a task of their own, once the engine lets them go.
  EXPECT_TRUE(vy::testing::wait_until([&] {
    return !std::filesystem::exists(folder(user) / "e2e.db") && !std::filesystem::exists(folder(user) / "state.db");
  })) << "the account's files stayed";
  EXPECT_FALSE(stored() && !stored()->p.empty()) << "the history's key was kept";

  // The next start says it too; the next sign-in here makes a new key and clears it.
  auto restored = runtime.block_on(restore_session(core));
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, AuthState::signed_out_by_another_device(std::nullopt));
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  EXPECT_NE(core.session.account->key, first);
  EXPECT_FALSE(signed_out_elsewhere(core.device.path));
  ASSERT_TRUE(runtime.block_on(sign_out(core, false)));
  EXPECT_EQ(core.session.state, AuthState::signed_out());
  restored = runtime.block_on(restore_session(core));
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, AuthState::signed_out());
}

// The keyring that kept the key is gone for good: the user may set this computer's
// files aside (moved whole, never deleted) and sign in here afresh. Only files whose
// key a keyring kept move, and only while no keyring runs and nobody is signed in.
std::string aside_code(const Result<std::filesystem::path>& r) { return r ? "ok" : client_error_code(r.error()); }

TEST_F(SignIn, FilesOfAKeyringThatDoesNotRunMoveAsideWholeAndTheSignInStartsAfresh) {
  const auto ann = add("ann");
  const Uuid user = *Uuid::parse(ann.id);
  const Uuid lost_run = uid(0x31), plain = uid(0x32);
  touch(folder(user) / "state.db");
  touch(folder(user) / "e2e.db");
  touch(folder(lost_run) / "state.db");
  touch(folder(lost_run) / kKeyThisRunOnlyMark);  // its key lasted a run: the start deals with it
  touch(folder(plain) / "e2e-files" / "cached.bin");
  struct stat before {};
  ASSERT_EQ(::stat((folder(user) / "state.db").c_str(), &before), 0);

  store->set_lasts_this_run_only(true);
  EXPECT_EQ(code_of(sign_in_now("ann", ann.password)), "client.keyring_needed");
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "state.db"));

  const auto aside = runtime.block_on(set_aside_locked_files(core));
  ASSERT_TRUE(aside) << aside_code(aside);
  EXPECT_EQ(aside->parent_path(), dir / "set-aside");
  EXPECT_FALSE(std::filesystem::exists(folder(user)));
  struct stat after {};
  ASSERT_EQ(::stat((*aside / user.to_string() / "state.db").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was copied, not moved";
  EXPECT_TRUE(std::filesystem::exists(*aside / user.to_string() / "e2e.db"));
  EXPECT_TRUE(std::filesystem::exists(folder(lost_run) / "state.db"));
  EXPECT_TRUE(std::filesystem::exists(folder(plain) / "e2e-files" / "cached.bin"));
  // Nothing left to move.
  EXPECT_EQ(aside_code(runtime.block_on(set_aside_locked_files(core))), "client.wrong_state");

  ASSERT_TRUE(sign_in_now("ann", ann.password)) << "the sign-in after the files went aside was refused";
  EXPECT_EQ(aside_code(runtime.block_on(set_aside_locked_files(core))), "client.wrong_state");  // signed in
  EXPECT_TRUE(std::filesystem::exists(*aside / user.to_string() / "state.db"));
}

// Another keyring runs in place of the one that kept Ann's key (a new login keyring, the
// item deleted in a keyring manager): her files are not opened with a new key, which
// would leave them unreadable, but kept whole while the sign-in says why; moved aside,
// only hers go, never those of an account whose key this keyring holds.
TEST_F(SignIn, FilesWhoseKeyTheRunningKeyringLacksStayWholeUntilTheUserSetsThemAside) {
  const auto ann = add("ann");
  const Uuid user = *Uuid::parse(ann.id);
  const Uuid other = uid(0x41);
  V2 earlier;
  earlier.p.push_back(Kept{other, test::key(1)});
  const std::string text(encode_credential_record(earlier).view());
  store->put(core.credential_entry, text);
  touch(folder(user) / "state.db");
  touch(folder(user) / "e2e.db");
  touch(folder(other) / "state.db");
  struct stat before {};
  ASSERT_EQ(::stat((folder(user) / "state.db").c_str(), &before), 0);
  const int writes = store->writes();

  EXPECT_EQ(code_of(sign_in_now("ann", ann.password)), "client.keyring_needed");
  EXPECT_EQ(store->writes(), writes) << "the record was written";
  EXPECT_EQ(count("v1/auth/logout"), 1u) << "the new server session stayed open";
  EXPECT_EQ(core.session.state, AuthState::signed_out());
  struct stat kept {};
  ASSERT_EQ(::stat((folder(user) / "state.db").c_str(), &kept), 0) << "her files went";
  EXPECT_EQ(kept.st_ino, before.st_ino);
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "e2e.db"));

  const auto aside = runtime.block_on(set_aside_locked_files(core));
  ASSERT_TRUE(aside) << aside_code(aside);
  EXPECT_TRUE(std::filesystem::exists(*aside / user.to_string() / "state.db"));
  EXPECT_FALSE(std::filesystem::exists(*aside / other.to_string()));
  EXPECT_TRUE(std::filesystem::exists(folder(other) / "state.db")) << "an account whose key the keyring holds moved";
  EXPECT_EQ(aside_code(runtime.block_on(set_aside_locked_files(core))), "client.wrong_state");

  ASSERT_TRUE(sign_in_now("ann", ann.password)) << "the sign-in after the files went aside was refused";
  ASSERT_EQ(stored()->p.size(), 1u);
  EXPECT_EQ(stored()->p[0].u, other);
}

TEST_F(SignIn, OtherAccountsKeptKeysStayInOrder) {
  const auto ann = add("ann");
  V2 earlier;
  earlier.p.push_back(Kept{uid(1), test::key(1)});
  earlier.p.push_back(Kept{uid(2), test::key(2)});
  store->put(core.credential_entry, std::string(encode_credential_record(earlier).view()));
  touch(folder(uid(1)) / "state.db");
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  auto record = stored();
  ASSERT_EQ(record->p.size(), 2u);
  EXPECT_EQ(record->p[0].u, uid(1));
  EXPECT_EQ(record->p[1].u, uid(2));
  EXPECT_TRUE(std::filesystem::exists(folder(uid(1)) / "state.db"));
}

TEST_F(SignIn, ACredentialStoreThatRefusesTheWriteSignsTheNewSessionOut) {
  const auto ann = add("ann");
  store->fail_writes("the keyring is locked");
  auto r = sign_in_now("ann", ann.password);
  EXPECT_EQ(code_of(r), "client.storage");
  EXPECT_EQ(count("v1/auth/logout"), 1u);
  EXPECT_EQ(core.session.state, AuthState::signed_out());
  EXPECT_FALSE(core.session.token || core.session.account);
  EXPECT_FALSE(parse_device_file(core.device.path).by_user.contains(*Uuid::parse(ann.id)));
}

// A store that fails to read (twice) is never written over: the record holds the other
// accounts' kept keys, whose histories would go at their next sign-in.
TEST_F(SignIn, ARecordThatCannotBeReadIsNeverWrittenOver) {
  const auto ann = add("ann");
  V2 earlier;
  earlier.p.push_back(Kept{uid(1), test::key(1)});
  earlier.p.push_back(Kept{uid(2), test::key(2)});
  const std::string text(encode_credential_record(earlier).view());
  store->put(core.credential_entry, text);
  touch(folder(uid(1)) / "state.db");
  const int writes = store->writes();
  store->fail_reads("the keyring is locked");
  EXPECT_EQ(code_of(sign_in_now("ann", ann.password)), "client.storage");
  EXPECT_EQ(store->writes(), writes) << "the record was written after a failed read";
  EXPECT_EQ(store->stored(core.credential_entry), text);
  EXPECT_EQ(count("v1/auth/logout"), 1u) << "the new server session stayed open";
  EXPECT_EQ(core.session.state, AuthState::signed_out());
  EXPECT_TRUE(std::filesystem::exists(folder(uid(1)) / "state.db"));

  store->fail_reads(std::nullopt);
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  ASSERT_EQ(stored()->p.size(), 2u);
  EXPECT_EQ(stored()->p[0].u, uid(1));
  EXPECT_EQ(stored()->p[1].u, uid(2));
}

// Without a keyring the local key lives in memory for the run. Files made under a
// keyring that does not run now are left whole and the sign-in says why; files made in
// a run without one are known to be gone at the next start, which the sign-in tells.
TEST_F(SignIn, WithoutAKeyringNothingIsDeletedOnAGuessAndALostRunIsTold) {
  const auto ann = add("ann");
  const Uuid user = *Uuid::parse(ann.id);
  const auto mark = folder(user) / kKeyThisRunOnlyMark;

  // Made under a keyring (no mark), which does not run now.
  touch(folder(user) / "state.db");
  touch(folder(user) / "e2e.db");
  remember_user_device(core.device.path, user, uid(0xdd));
  store->set_lasts_this_run_only(true);
  EXPECT_EQ(code_of(sign_in_now("ann", ann.password)), "client.keyring_needed");
  EXPECT_FALSE(stored()) << "the store was written";
  EXPECT_EQ(count("v1/auth/logout"), 1u);
  for (const char* name : {"state.db", "e2e.db"})
    EXPECT_TRUE(std::filesystem::exists(folder(user) / name)) << name << " was deleted";
  EXPECT_EQ(parse_device_file(core.device.path).by_user.at(user), uid(0xdd));
  EXPECT_FALSE(keyring_state(core).kept);

  // A start forgets nothing of files no mark calls lost.
  forget_files_of_ended_runs(core);
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "e2e.db"));

  // The keyring's files gone (the user cleared them); a run without a keyring marks
  // what it makes.
  std::filesystem::remove_all(folder(user));
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  EXPECT_TRUE(std::filesystem::exists(mark));
  const auto first_device = parse_device_file(core.device.path).by_user.at(user);
  EXPECT_FALSE(keyring_state(core).forgot);
  touch(folder(user) / "state.db");
  touch(folder(user) / "e2e.db");
  // A sign-out that keeps the history keeps the mark beside it.
  ASSERT_TRUE(runtime.block_on(sign_out(core, false)));
  EXPECT_TRUE(std::filesystem::exists(mark));

  // The next start: the memory is gone, and the files with their key.
  (void)store->remove(core.credential_entry);
  forget_files_of_ended_runs(core);
  for (const char* name : {"state.db", "e2e.db"})
    EXPECT_FALSE(std::filesystem::exists(folder(user) / name)) << name << " of a lost key stayed";
  EXPECT_FALSE(parse_device_file(core.device.path).by_user.contains(user));
  ASSERT_TRUE(sign_in_now("ann", ann.password)) << "the sign-in after a lost run was refused";
  EXPECT_EQ(keyring_state(core), (KeyringState{.kept = false, .forgot = true}));
  EXPECT_NE(parse_device_file(core.device.path).by_user.at(user), first_device)
      << "this computer came back as the device whose identity it lost";
  touch(folder(user) / "e2e.db");
  ASSERT_TRUE(runtime.block_on(sign_out(core, false)));

  // A start with a keyring again: the last run's files are told lost as well, and the
  // key is kept in the keyring now, so the mark goes.
  (void)store->remove(core.credential_entry);
  store->set_lasts_this_run_only(false);
  forget_files_of_ended_runs(core);
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "e2e.db"));
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  EXPECT_FALSE(std::filesystem::exists(mark));
  EXPECT_EQ(keyring_state(core), (KeyringState{.kept = true, .forgot = true}));
  ASSERT_TRUE(runtime.block_on(sign_out(core, false)));
  forget_files_of_ended_runs(core);
  ASSERT_TRUE(sign_in_now("ann", ann.password));
  EXPECT_EQ(keyring_state(core), (KeyringState{.kept = true, .forgot = false}));
}

TEST_F(SignIn, AnAccountThatMustChangeItsPasswordKeepsThePasswordTyped) {
  const auto ann = add("ann", false, true);
  auto r = sign_in_now("ANN", ann.password);
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->kind, AuthKind::must_change_password);
  EXPECT_FALSE(r->needs_current);
  ASSERT_TRUE(core.session.kept_password);
  EXPECT_EQ(core.session.kept_password->view(), ann.password);
  EXPECT_EQ(write_auth_state_json(*r).find(R"("kind":"must_change_password","me":)"), 1u);
  // Signed in enough to hold a token, but signing in again is refused.
  EXPECT_EQ(code_of(sign_in_now("ann", ann.password)), "client.wrong_state");
}

}  // namespace
}  // namespace murmelo::core
