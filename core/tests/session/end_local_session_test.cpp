// Ending the local session: what is kept, what is deleted, the 8-entry bound of the
// kept list, and what happens when the credential store fails.

#include <gtest/gtest.h>

#include "fixture.h"

namespace murmelo::core {
namespace {
using test::key;
using test::uid;

// Runs end_local_session on a core set up by hand. `keep` stores a record that holds only kept
// accounts, `prepare` then signs a user in and places files, and `end` makes the call; afterwards
// tests compare the stored record, device.json and the folders.
class EndLocalSession : public test::SessionFixture {
 protected:
  // Signed in as `user`, with an e2e.db (when asked) and a few local files.
  void prepare(const Uuid& user, bool with_e2e_db) {
    // The session gets the fixture's default key, 0x42, which is the key later expected in the
    // kept list. This changes only the session in memory; the credential store keeps whatever
    // `keep` put there.
    set_signed_in(user, "tok");
    touch(folder(user) / "state.db");
    touch(folder(user) / "state.db-journal");
    if (with_e2e_db) touch(folder(user) / "e2e.db");
    touch(folder(user) / "e2e-files" / "a.bin");
    touch(folder(user) / "cache.tmp");
  }
  // Replaces the stored record with one that has no token. User n gets key(n), a state.db and the
  // device id uid(100 + n), and the order of `others` is the order of age, oldest first.
  void keep(const std::vector<int>& others) {
    V2 r;
    for (int n : others) {
      r.p.push_back(Kept{uid(n), key(static_cast<std::uint8_t>(n))});
      touch(folder(uid(n)) / "state.db");
      remember_user_device(core.device.path, uid(n), uid(100 + n));
    }
    store->put(core.credential_entry, std::string(encode_credential_record(r).view()));
  }
  Result<void> end(Revoked revoked, bool erase) {
    // Passing no sign-out reason leads to the plain signed_out() state that the failure tests
    // below compare with.
    return end_local_session(core, core.session, std::nullopt, revoked, erase);
  }
  // Returns an empty list both when nothing is stored and when the record has no kept entries; use
  // `stored` to tell these apart.
  std::vector<Uuid> kept_users() {
    std::vector<Uuid> out;
    if (auto r = stored())
      for (const auto& e : r->p) out.push_back(e.u);
    return out;
  }
  // Number 50 stays clear of the other users 1 to 8, except where a test puts 50 in the list on
  // purpose.
  const Uuid me = uid(50);
};

// Eight kept accounts plus `me` make nine, one over the bound of eight. User 1, first in the list,
// loses its entry, its state.db and its device id together, while user 2 keeps all of them.
TEST_F(EndLocalSession, BoundDropsTheOldestKeptAccount) {
  keep({1, 2, 3, 4, 5, 6, 7, 8});
  prepare(me, true);
  ASSERT_TRUE(end(Revoked::other, false));
  EXPECT_EQ(kept_users(), (std::vector<Uuid>{uid(2), uid(3), uid(4), uid(5), uid(6), uid(7), uid(8), me}));
  EXPECT_EQ(stored()->p.back().k, key(0x42));
  EXPECT_TRUE(stored()->t.empty());
  EXPECT_FALSE(std::filesystem::exists(folder(uid(1)) / "state.db"));
  EXPECT_TRUE(std::filesystem::exists(folder(uid(2)) / "state.db"));
  const DeviceFile devices = parse_device_file(core.device.path);
  EXPECT_FALSE(devices.by_user.contains(uid(1)));
  EXPECT_TRUE(devices.by_user.contains(uid(2)));
}

// Seven others plus `me` make exactly eight, so nobody is pushed out and user 1 stays at the
// front.
TEST_F(EndLocalSession, SevenOthersAreAllKept) {
  keep({1, 2, 3, 4, 5, 6, 7});
  prepare(me, true);
  ASSERT_TRUE(end(Revoked::unauthenticated, false));
  EXPECT_EQ(kept_users().size(), 8u);
  EXPECT_EQ(kept_users().front(), uid(1));
  EXPECT_TRUE(std::filesystem::exists(folder(uid(1)) / "state.db"));
}

// The stored list already has `me` in front with key(50). Ending the session must leave a single
// entry for `me`, moved behind user 1 and holding the session's key 0x42.
TEST_F(EndLocalSession, OwnOldEntryIsReplacedAtTheEnd) {
  keep({50, 1});
  prepare(me, true);
  ASSERT_TRUE(end(Revoked::other, false));
  EXPECT_EQ(kept_users(), (std::vector<Uuid>{uid(1), me}));
  EXPECT_EQ(stored()->p.back().k, key(0x42));
}

TEST_F(EndLocalSession, KeptHistoryLeavesOnlyTheDatabases) {
  prepare(me, true);
  touch(folder(me) / "e2e.db-wal");
  // A link to a folder outside: removed, its target left alone.
  touch(dir / "outside" / "keep.me");
  // If the removal followed this link instead of deleting the link itself, keep.me would go with
  // the rest.
  std::filesystem::create_directory_symlink(dir / "outside", folder(me) / "link");
  ASSERT_TRUE(end(Revoked::other, false));
  // Directory iteration has no fixed order, so the names are compared as a set.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder(me))) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"e2e.db", "e2e.db-wal", "state.db", "state.db-journal"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "outside" / "keep.me"));
}

// The session's user has no device id of its own yet, so the current one, 101, must be recorded
// for it even though it was saved with user 1.
TEST_F(EndLocalSession, HistoryRecordsTheCurrentDeviceIdWhenTheAccountHasNone) {
  remember_user_device(core.device.path, uid(1), uid(101));  // the current id
  prepare(me, true);
  ASSERT_TRUE(end(Revoked::other, false));
  EXPECT_EQ(parse_device_file(core.device.path).by_user.at(me), uid(101));
}

// Each case reaches deletion by a different route: no e2e.db to keep, a revoked session, or a
// request to erase.
struct DeleteCase {
  const char* name;
  bool e2e_db;
  Revoked revoked;
  bool erase;
};
class EndLocalSessionDeletes : public EndLocalSession, public ::testing::WithParamInterface<DeleteCase> {};

// Other accounts' kept entries survive in each case. The device entry stays only without an
// e2e.db: the first case still finds `me` in device.json, the other two do not.
TEST_P(EndLocalSessionDeletes, LocalDataGoesAndNoKeyIsKept) {
  keep({1});
  remember_user_device(core.device.path, me, uid(150));
  prepare(me, GetParam().e2e_db);
  ASSERT_TRUE(end(GetParam().revoked, GetParam().erase));
  EXPECT_EQ(kept_users(), std::vector<Uuid>{uid(1)});
  EXPECT_FALSE(std::filesystem::exists(folder(me) / "state.db"));
  EXPECT_FALSE(std::filesystem::exists(folder(me) / "e2e.db"));
  EXPECT_FALSE(std::filesystem::exists(folder(me) / "e2e-files"));
  EXPECT_EQ(parse_device_file(core.device.path).by_user.contains(me), !GetParam().e2e_db);
  // Only a session revoked from elsewhere says so, now and at the next start.
  const bool elsewhere = GetParam().revoked == Revoked::revoked && !GetParam().erase;
  EXPECT_EQ(core.session.state.by_another_device, elsewhere);
  EXPECT_EQ(signed_out_elsewhere(core.device.path), elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndLocalSessionDeletes,
                         ::testing::Values(DeleteCase{"NoE2eDb", false, Revoked::other, false},
                                           DeleteCase{"Revoked", true, Revoked::revoked, false},
                                           DeleteCase{"Erase", true, Revoked::other, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// `prepare` fills only the token, the account and the state, so the remaining fields are set by
// hand; otherwise the final check would find them empty from the start.
TEST_F(EndLocalSession, ClearsTheSession) {
  prepare(me, true);
  core.session.kept_password = SecretText(std::string("pw"));
  core.session.pending_sign_in = PendingSignIn{SecretText(std::string("a")), SecretText(std::string("b")), {}};
  core.session.unconfirmed = true;
  ASSERT_TRUE(end_local_session(core, core.session, SignOutReason::session_ended, Revoked::unauthenticated, false));
  EXPECT_FALSE(core.session.token || core.session.account || core.session.kept_password ||
               core.session.pending_sign_in || core.session.unconfirmed);
  EXPECT_EQ(core.session.state, AuthState::signed_out(SignOutReason::session_ended));
}

// The engine notes which users it was told to stop for and counts the holds it has handed out.
// Calling the function that hold_closed returns gives a hold back, so a count of 0 at the end
// means none is left open.
TEST_F(EndLocalSession, StopsTheEngineForTheAccountAndHoldsItWhileE2eDbGoes) {
  struct Engine final : E2eEngine {
    std::vector<Uuid> stopped;
    int held = 0;
    void stop_for(const Uuid& user) override { stopped.push_back(user); }
    std::function<void()> hold_closed(const UserIdBytes&) override {
      ++held;
      return [this] { --held; };
    }
    Task<std::function<void()>> drain_and_hold() override { co_return [] {}; }
  };
  auto engine = std::make_shared<Engine>();
  core.e2e_engine = engine;
  auto& stopped = engine->stopped;
  auto& held = engine->held;
  prepare(me, true);
  ASSERT_TRUE(end(Revoked::revoked, false));
  EXPECT_EQ(stopped, std::vector<Uuid>{me});
  EXPECT_EQ(held, 0);
  EXPECT_FALSE(std::filesystem::exists(folder(me) / "e2e.db"));
}

// With no account in the session there is no key to add. A record with kept accounts stays with
// those accounts and their files, while a bare token leaves nothing worth keeping, so the entry is
// deleted.
TEST_F(EndLocalSession, WithoutAnAccountRewritesOrDeletesTheRecord) {
  keep({1});
  core.session.state = AuthState::needs_code();
  ASSERT_TRUE(end(Revoked::other, false));
  EXPECT_EQ(kept_users(), std::vector<Uuid>{uid(1)});
  EXPECT_TRUE(std::filesystem::exists(folder(uid(1)) / "state.db"));

  store->put(core.credential_entry, "bare-token");
  ASSERT_TRUE(end(Revoked::other, false));
  EXPECT_FALSE(store->stored(core.credential_entry));
}

// Nine accounts would push out user 1, but no write gets through. The key of `me` is then in no
// record, so its e2e.db goes, whereas user 1 is still in the stored record and keeps its files.
// The caller gets the storage error, yet the session ends as signed out.
TEST_F(EndLocalSession, FailedKeepDeletesTheDataAndTheLastWriteDecides) {
  keep({1, 2, 3, 4, 5, 6, 7, 8});
  prepare(me, true);
  store->fail_writes("keyring locked");
  auto r = end(Revoked::other, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.storage");
  EXPECT_FALSE(std::filesystem::exists(folder(me) / "e2e.db"));
  // The accounts the bound would have pushed out keep their files.
  EXPECT_TRUE(std::filesystem::exists(folder(uid(1)) / "state.db"));
  EXPECT_EQ(core.session.state, AuthState::signed_out());
}

// A record that can't be read may hold other accounts' keys, so writing a new one over it would
// lose them. The error is returned, the session in memory still ends, and the files of `me` stay.
TEST_F(EndLocalSession, UnreadableStoreIsNeverOverwritten) {
  keep({1, 2});
  prepare(me, true);
  store->fail_reads("no keyring");
  // Taken after the setup, so only writes made while ending the session can change it.
  const int writes = store->writes();
  auto r = end(Revoked::other, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "client.storage");
  EXPECT_EQ(store->writes(), writes);
  store->fail_reads(std::nullopt);
  EXPECT_EQ(kept_users(), (std::vector<Uuid>{uid(1), uid(2)}));
  EXPECT_TRUE(std::filesystem::exists(folder(me) / "state.db"));  // its key is still in the record
  EXPECT_EQ(core.session.state, AuthState::signed_out());
  EXPECT_FALSE(core.session.token);
}

// The text starts with "{" but its kept entry has no key and more text follows. Neither the inner
// "a" nor the text as a whole may come back as the token.
TEST_F(EndLocalSession, UnreadableRecordTextIsNotSentAsAToken) {
  store->put(core.credential_entry, "{\"t\":\"a\",\"p\":[{\"u\":\"" + uid(1).to_string() + "\"}]} trailing");
  V2 r = *stored();
  EXPECT_TRUE(r.t.empty());
}

}  // namespace
}  // namespace murmelo::core
