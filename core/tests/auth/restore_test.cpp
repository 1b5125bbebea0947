// Restoring the kept session at start: the offline-limit table, the local copy, the
// check through GET v1/me with its answers, the key the account gets and the record
// rewrites, and a live session left alone.

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "local_db/snapshot.h"

#include "auth/restore.h"
#include "fixture.h"

namespace murmelo::core {
namespace {

using test::key;
using test::uid;

// Seconds in a day; signed, so that it can be subtracted from and compared with the signed check
// times. The limit of 604800 used below is seven of these.
constexpr std::int64_t kDay = 86400;

TEST(OfflineLimit, Table) {
  const std::int64_t now = 1'800'000'000;
  struct Case {
    std::int64_t checked_at;
    std::uint64_t max;
    bool past;
  };
  // An age is past when it exceeds max, so 604800 passes and 604801 does not. A max of 0 lifts
  // that limit, but a check time more than a day ahead of the clock is past whatever max says. The
  // smallest int64 must not overflow when its age is worked out.
  const Case cases[] = {
      {now - 3600, 604800, false},           // an hour ago
      {now - 8 * kDay, 604800, true},        // eight days ago
      {now - 604800, 604800, false},         // exactly the limit is within
      {now - 604801, 604800, true},
      {now + 2 * kDay, 604800, true},        // two days ahead
      {now + kDay, 604800, false},           // one day ahead is still believed
      {now + 2 * kDay, 0, true},             // ahead is past even without a limit
      {now - 365 * kDay, 0, false},          // no limit
      {0, 1, true},
      {-5, 0, false},
      {std::numeric_limits<std::int64_t>::min(), 604800, true},  // saturates
  };
  for (const auto& c : cases)
    EXPECT_EQ(past_offline_limit(c.checked_at, c.max, static_cast<std::uint64_t>(now)), c.past) << c.checked_at << " " << c.max;
}

class Restore : public test::AuthFixture {
 protected:
  Result<AuthState> restore() { return runtime.block_on(restore_session(core)); }
  // Puts the encoded record straight into the credential store, in place of whatever was kept, so
  // a test can start from a state that no sign-in produced.
  void keep(const V2& record) { store->put(core.credential_entry, std::string(encode_credential_record(record).view())); }
  V2 record_of(const std::string& token, const Uuid& user, std::uint8_t k, std::vector<Kept> p = {}) {
    V2 r;
    r.t = SecretText(token);
    r.u = user;
    r.k = key(k);
    r.p = std::move(p);
    return r;
  }
  // A local copy in the account's real state.db, last in contact `age` seconds ago.
  void copy_for(const Uuid& user, std::uint8_t k, std::int64_t age, bool must_change = false,
                std::uint64_t max = 604800) {
    Snapshot snap;
    snap.me = test::me_of(user);
    snap.me.must_change_password = must_change;
    // Ages count back from the real clock, which moves on before restore runs. Tests therefore
    // stay well clear of the limit, and the table above covers the exact boundary.
    snap.checked_at = static_cast<std::int64_t>(unix_now_seconds()) - age;
    snap.max_offline_secs = max;
    // The span passed below merely points at the key's bytes, so a local holds them for the length
    // of the call.
    const KeyBytes kb = key(k);
    // A fatal assertion returns from this helper alone, and needs it to be void; that is why the
    // check time is handed back through a member.
    ASSERT_TRUE(store_snapshot_row(dir / "files", *core.local_store->store, std::as_bytes(std::span(kb.bytes())), snap));
    // Closed so that restore has to open the copy from disk, as a start would.
    core.local_store->store->close_local_db_for(user.bytes());
    checked[user] = snap.checked_at;
  }
  // An account on the service with a session token, as a kept record names it.
  std::pair<Uuid, std::string> account(const std::string& name, bool must_change = false) {
    auto a = add(name, false, must_change);
    // The session is opened inside the fake, not through a login, so requests() is still empty for
    // the tests that expect no traffic.
    return {*Uuid::parse(a.id), fake->open_session(a.id)};
  }

  // The exact check time written for each user, since working it out again later could be a second
  // off.
  std::map<Uuid, std::int64_t> checked;
};

TEST_F(Restore, NothingKeptIsSignedOutWithoutARequest) {
  auto r = restore();
  ASSERT_TRUE(r);
  EXPECT_EQ(write_auth_state_json(*r), R"({"kind":"signed_out","reason":null})");
  // An entry that decodes to a record without token or account counts as nothing kept, just like a
  // missing entry.
  V2 empty;
  keep(empty);
  EXPECT_EQ(restore(), AuthState::signed_out());
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(Restore, ABareTokenIsCheckedAndTheRecordRewrittenWithANewKey) {
  auto [user, token] = account("ann");
  // The entry is the plain token, not an encoded record. It names no account and has no key, so
  // the account comes from the v1/me answer and the key is made new. Session and record must then
  // hold the same key, or the next start could not open the files.
  store->put(core.credential_entry, token);
  auto r = restore();
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->kind, AuthKind::signed_in);
  auto rec = stored();
  EXPECT_EQ(rec->t.view(), token);
  EXPECT_EQ(rec->u, user);
  ASSERT_TRUE(rec->k);
  EXPECT_EQ(core.session.account->key, *rec->k);
  EXPECT_TRUE(rec->p.empty());
  EXPECT_NE(core.checked_at.load(), 0u);
  EXPECT_FALSE(core.session.unconfirmed);
}

TEST_F(Restore, AMatchingRecordIsNotWritten) {
  auto [user, token] = account("ann");
  keep(record_of(token, user, 7));
  // Read after keep(), so that its own write is left out of the comparison.
  const int writes = store->writes();
  ASSERT_TRUE(restore());
  EXPECT_EQ(store->writes(), writes);
  EXPECT_EQ(core.session.account->key, key(7));
}

TEST_F(Restore, ARecordOfAnotherAccountKeepsThatAccountsKey) {
  auto [user, token] = account("ann");
  // The record names account 9, but its token belongs to ann. The service's answer wins: ann gets
  // a new key, and key 9 moves to the kept list instead of being reused for her files or lost.
  keep(record_of(token, uid(9), 9));
  ASSERT_TRUE(restore());
  auto rec = stored();
  EXPECT_EQ(rec->u, user);
  EXPECT_NE(*rec->k, key(9));
  ASSERT_EQ(rec->p.size(), 1u);
  EXPECT_EQ(rec->p[0].u, uid(9));
  EXPECT_EQ(rec->p[0].k, key(9));
  EXPECT_EQ(core.session.account->user, user);
}

// With eight kept already, the record's own account joins them and the oldest gives way.
TEST_F(Restore, AnotherAccountsKeyJoinsTheKeptWithinTheirBound) {
  auto [user, token] = account("ann");
  std::vector<Kept> kept;
  // The list starts as 1 to 8 and account 9 is appended, making nine; dropping the front leaves 2
  // to 9.
  for (std::uint8_t n = 1; n <= 8; ++n) kept.push_back(Kept{uid(n), key(n)});
  keep(record_of(token, uid(9), 9, std::move(kept)));
  ASSERT_TRUE(restore());
  auto rec = stored();
  ASSERT_EQ(rec->p.size(), 8u);
  EXPECT_EQ(rec->p.front().u, uid(2));
  EXPECT_EQ(rec->p.back().u, uid(9));
  EXPECT_EQ(rec->p.back().k, key(9));
  EXPECT_EQ(rec->u, user);
}

TEST_F(Restore, ARecentLocalCopySignsInWithoutARequest) {
  auto [user, token] = account("ann");
  keep(record_of(token, user, 3));
  copy_for(user, 3, 3600);
  // Subscribed before the restore, so that has_changed() below reports the state it publishes.
  auto rx = core.auth_channel.subscribe();
  auto r = restore();
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(*r, AuthState::signed_in(test::me_of(user)));
  EXPECT_TRUE(fake->requests().empty());
  // Signed in from the copy alone, the session stays unconfirmed, and checked_at keeps the copy's
  // time. Using the current time would extend the offline limit at each start.
  EXPECT_TRUE(core.session.unconfirmed);
  EXPECT_EQ(core.checked_at.load(), static_cast<std::uint64_t>(checked[user]));
  ASSERT_TRUE(core.session.snapshot);
  EXPECT_EQ(core.session.snapshot->me.id, user);
  EXPECT_EQ(core.max_offline_secs.load(), 604800u);
  EXPECT_TRUE(rx.has_changed());
  fake.stop();  // no network needed
}

// A kill in a seal or an encrypted upload leaves its working copies in e2e-files; the
// next start removes them, and only them.
TEST_F(Restore, WorkingCopiesThatAKillLeftAreSweptAndKeptFilesStay) {
  auto [user, token] = account("ann");
  keep(record_of(token, user, 3));
  copy_for(user, 3, 3600);
  const auto files = folder(user) / "e2e-files";
  const std::string id = "0b5e3a2c-1d4f-4a6b-8c7d-9e0f1a2b3c4d";
  // Just two shapes are swept: a UUID with .up, and a UUID with a leading dot and .part. The kept
  // names are near misses, such as the same id with dot and suffix swapped, or a user's own
  // notes.up.
  const std::vector<std::string> swept = {id + ".up", "." + id + ".part"};
  const std::vector<std::string> kept = {id, id + ".pdf", "notes.up", ".notes.part", id + ".part", "." + id + ".up"};
  for (const auto& name : swept) touch(files / name);
  for (const auto& name : kept) touch(files / name);
  ASSERT_TRUE(restore());
  for (const auto& name : swept) EXPECT_FALSE(std::filesystem::exists(files / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(files / name)) << name;
  fake.stop();
}

TEST_F(Restore, AnOldLocalCopyLosesItsFilesThenTheServiceDecides) {
  auto [user, token] = account("ann");
  keep(record_of(token, user, 3));
  // Eight days are 691200 seconds, past the limit of 604800. The state.db goes before the service
  // is asked, while e2e.db stays because it holds history that the service's answer may still
  // allow.
  copy_for(user, 3, 8 * kDay, false, 604800);
  touch(folder(user) / "e2e.db");
  // Without this check the later test for the missing file could pass on a copy that was never
  // made.
  ASSERT_TRUE(std::filesystem::exists(folder(user) / "state.db"));
  auto r = restore();
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->kind, AuthKind::signed_in);
  EXPECT_FALSE(std::filesystem::exists(folder(user) / "state.db"));
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "e2e.db"));
  EXPECT_EQ(count("v1/me"), 1u);
  EXPECT_FALSE(core.session.unconfirmed);
}

TEST_F(Restore, ALocalCopyThatMustChangeThePasswordAsksTheService) {
  auto [user, token] = account("ann", true);
  keep(record_of(token, user, 3));
  // The copy is a minute old, so its age is no obstacle; the must-change flag alone sends restore
  // to the service. After a start no typed password is in memory, hence needs_current is true.
  copy_for(user, 3, 60, true);
  auto r = restore();
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->kind, AuthKind::must_change_password);
  EXPECT_TRUE(r->needs_current);
  EXPECT_EQ(count("v1/me"), 1u);
}

TEST_F(Restore, KeptAccountsPastTheirLimitLoseTheirFilesButKeepTheirEntry) {
  V2 record;
  // The record has kept accounts but no session, so restore ends signed out, yet the limit is
  // still applied to each kept account: 1 is 30 days old and loses state.db, 2 is a minute old,
  // and 3 has no folder.
  for (int n : {1, 2, 3}) record.p.push_back(Kept{uid(n), key(static_cast<std::uint8_t>(n))});
  keep(record);
  copy_for(uid(1), 1, 30 * kDay);
  copy_for(uid(2), 2, 60);
  EXPECT_EQ(restore(), AuthState::signed_out());
  EXPECT_FALSE(std::filesystem::exists(folder(uid(1)) / "state.db"));
  EXPECT_TRUE(std::filesystem::exists(folder(uid(2)) / "state.db"));
  EXPECT_FALSE(std::filesystem::exists(folder(uid(3))));  // nothing made for an account without files
  EXPECT_EQ(stored()->p.size(), 3u);
}

TEST_F(Restore, RefusedTokensEndTheSession) {
  struct Case {
    const char* code;
    bool key_kept;
  };
  // Both codes end the session with a 401, but a revoked session also loses the key and e2e.db,
  // while an unauthenticated one moves its key to the kept list for a later sign-in.
  for (const Case c : {Case{"auth.session_revoked", false}, Case{"auth.unauthenticated", true}}) {
    const Uuid user = uid(5);
    keep(record_of("old-token", user, 5));
    touch(folder(user) / "e2e.db");
    fake->faults().add(test::fault("GET", "v1/me", 401, c.code));
    auto rx = core.auth_channel.subscribe();
    auto r = restore();
    ASSERT_TRUE(r) << c.code << " " << code_of(r);
    // Revoked: another of the account's devices signed this one out, and it says so.
    EXPECT_EQ(*r, c.key_kept ? AuthState::signed_out(SignOutReason::session_ended)
                             : AuthState::signed_out_by_another_device(SignOutReason::session_ended));
    EXPECT_EQ(rx.borrow(), *r);
    auto rec = stored();
    // After a revocation there may be no record at all, or one with an empty kept list; this
    // accepts either.
    EXPECT_EQ(rec.has_value() && rec->p.size() == 1, c.key_kept) << c.code;
    EXPECT_EQ(std::filesystem::exists(folder(user) / "e2e.db"), c.key_kept) << c.code;
    // Clears the entry so that the second pass starts from its own record.
    store->remove(core.credential_entry);
  }
}

TEST_F(Restore, OtherFailuresLeaveEverythingAsItWas) {
  auto [user, token] = account("ann");
  keep(record_of(token, user, 3));
  copy_for(user, 3, 60, true);  // kept, but not enough to sign in from
  // The error code decides, not the status: a 401 with an unlisted code leaves token, files and
  // record in place, as a 503 or a stopped service does, so a later start can try again.
  fake->faults().add(test::fault("GET", "v1/me", 401, "auth.other"));
  EXPECT_EQ(code_of(restore()), "auth.other");
  fake->faults().add(test::fault("GET", "v1/me", 503, "server.unavailable"));
  EXPECT_EQ(code_of(restore()), "server.unavailable");
  fake.stop();
  EXPECT_EQ(code_of(restore()), "network.offline");
  EXPECT_EQ(core.session.state, AuthState::signed_out());
  EXPECT_FALSE(core.session.token);
  EXPECT_TRUE(std::filesystem::exists(folder(user) / "state.db"));
  EXPECT_EQ(stored()->t.view(), token);
}

TEST_F(Restore, StoreFailures) {
  auto [user, token] = account("ann");
  store->put(core.credential_entry, token);
  store->fail_writes("locked");
  auto r = restore();
  ASSERT_TRUE(r) << code_of(r);
  EXPECT_EQ(r->kind, AuthKind::signed_in);  // the rewrite failed; the session stands

  store->fail_writes(std::nullopt);
  store->fail_reads("no keyring");
  // The first half left a live session, which restore would return untouched without reading the
  // store. The reset makes it read, and a failed read must be an error, not a plain signed-out
  // answer.
  core.session = SessionState{};
  EXPECT_EQ(code_of(restore()), "client.storage");
  EXPECT_EQ(core.session.state, AuthState::signed_out());
}

TEST_F(Restore, ALiveSessionIsLeftAlone) {
  const Uuid user = sign_in();
  // The store now names another account and token, so a restore that read it would change the
  // session's user or token.
  V2 other = record_of("another-token", uid(8), 8);
  keep(other);
  // sign_in() has made requests of its own; clearing them makes the empty check below count the
  // restore alone.
  fake->clear_requests();
  auto r = restore();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->me->id, user);
  EXPECT_TRUE(core.session.token->same_bytes(token));
  EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
}  // namespace murmelo::core
