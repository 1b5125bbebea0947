// The group layer on real SQLCipher files, each device's e2e.db opened afresh for
// every step as after a restart: the group tables, a chat's group and its binding,
// member commits with their journal, key packages and the message journal, on both
// cipher suites.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>

#include <boost/json/parse.hpp>

#include "groups/group_store.h"
#include "groups/inbox.h"
#include "identity/device_identity.h"
#include "mls/mls_message.h"
#include "mls_storage/storage.h"
#include "support/temp_dir.h"

namespace murmelo::e2e::groups {
namespace {

// Thirty-six characters, the length the id check in GroupIdsAndBinding relies on. kOtherChat
// differs in its first digit alone, so a test that mixes the two chats up fails on the id and not
// on its form.
constexpr std::string_view kChat = "0f0e0d0c-0b0a-4908-8706-050403020100";
constexpr std::string_view kOtherChat = "1f0e0d0c-0b0a-4908-8706-050403020100";

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One device: its own e2e.db, reopened for every step.
struct Device {
  // Device is an aggregate filled by position in make() and in KeyPackageChecksAndSorting, so the
  // order path, key, classic, user, device has to stay as it is.
  std::filesystem::path path;
  std::uint8_t key;
  bool classic;
  std::string user;
  std::string device;

  // The 32-byte database key is the one byte `key` repeated, so the same Device value opens the
  // same file again. The returned store owns the connection, and the file is closed when the
  // caller's variable goes out of scope. Device itself holds no open handle and can be copied
  // freely.
  E2eStore open() const {
    std::array<std::uint8_t, 32> k{};
    k.fill(key);
    auto s = identity::open_e2e_database(path, k, classic);
    EXPECT_TRUE(s) << s.error().message();
    return std::move(*s);
  }
  [[nodiscard]] std::string identity() const { return identity::identity_string(user, device); }
  // Read from the store, so it needs an identity made there first; on a device built with
  // with_identity false there is nothing to load.
  Bytes signature_key() const {
    auto s = open();
    return *identity::load_signature_public_key(s);
  }
};

// A device trusts another one as its account key would have certified it.
void trust(const Device& at, const Device& other, bool revoked = false) {
  // The row is written into at's file with at's suite, while the signature key comes from other's
  // file. INSERT OR REPLACE lets a second call flip the revoked flag, as RevokedDevicesAndTrust
  // does for the laptop.
  auto s = at.open();
  auto key = other.signature_key();
  auto st = s.conn.prepare(
      "INSERT OR REPLACE INTO e2e_trusted(identity, user_id, suite, signature_key, revoked) VALUES (?1, ?2, ?3, ?4, ?5)");
  // Helpers that return void can use ASSERT, which leaves the helper but not the test that called
  // it. Helpers that return a value have to use EXPECT, because a fatal assertion expands to a
  // plain return.
  ASSERT_TRUE(st);
  // Held in a named string because the bind below takes a view of it; the text has to live until
  // run() has executed.
  const std::string id = other.identity();
  ASSERT_TRUE(st->bind_all(std::string_view(id), std::string_view(other.user), std::int64_t{s.suite()},
                           std::span<const std::byte>(std::as_bytes(std::span(key))), std::int64_t{revoked ? 1 : 0}));
  ASSERT_TRUE(st->run());
}

// Runs a query that yields one integer. It opens a connection of its own, so what it counts is
// what has been committed to the file, even while the test still holds another store on it.
std::int64_t count(const Device& d, std::string_view sql) {
  auto s = d.open();
  auto st = s.conn.prepare(sql);
  EXPECT_TRUE(st);
  EXPECT_TRUE(*st->step());
  return st->column_int64(0);
}

// Joins from a Welcome as the inbox will: the key package it names is used up.
void join(const Device& d, const Bytes& welcome) {
  auto s = d.open();
  // Staging the Welcome and storing the group share one transaction, so the key package is not
  // spent without the group being kept. The commit has to come last.
  auto tx = identity::begin_write(s);
  ASSERT_TRUE(tx);
  auto m = mls::decode_mls_message(welcome);
  ASSERT_TRUE(m);
  auto staged = mls_storage::stage_welcome(s.conn, std::get<mls::Welcome>(m->message));
  ASSERT_TRUE(staged) << staged.error().text();
  auto g = mls::Group::from_welcome(std::move(*staged), chat_join_config());
  ASSERT_TRUE(g) << g.error().message();
  ASSERT_TRUE(mls_storage::store_new_group(s.conn, *g));
  ASSERT_TRUE(tx->commit());
}

// Decrypts an application message with the device's stored group.
std::string receive(const Device& d, const Bytes& group_id, const Bytes& message) {
  // Returns the plaintext, or "error " and the reason when the group refuses the message. A
  // refusal is not a test failure here, since StartSendRemoveAcrossRestarts expects one from the
  // removed laptop.
  auto s = d.open();
  auto g = identity::load_group(s, group_id);
  EXPECT_TRUE(g);
  auto m = mls::decode_mls_message(message);
  EXPECT_TRUE(m);
  auto p = g->process(*m);
  if (!p) return "error " + p.error().message();
  // Decrypting moves the group's ratchet on, so the changed state has to be written back before
  // the store closes; the next step loads it from the file.
  EXPECT_TRUE(mls_storage::store_group(s.conn, *g));
  return text_of(p->application_data);
}

// Takes another member's commit into the device's stored group.
void take_commit(const Device& d, const Bytes& group_id, const Bytes& commit) {
  // Processing a commit only stages it. The epoch moves when the staged commit is merged, and the
  // result lasts only once store_group has written it, so the three steps keep this order.
  auto s = d.open();
  auto g = identity::load_group(s, group_id);
  ASSERT_TRUE(g);
  auto p = g->process(*mls::decode_mls_message(commit));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(p->staged);
  ASSERT_TRUE(g->merge_staged_commit(std::move(*p->staged)));
  ASSERT_TRUE(mls_storage::store_group(s.conn, *g));
}

std::uint64_t epoch_of(const Device& d, const Bytes& group_id) {
  auto s = d.open();
  return identity::load_group(s, group_id)->epoch();
}

// Each call adds a row to the device's mls_key_package table, also when the returned package is
// never used. The counts of that table in the tests depend on this.
Bytes key_package_of(const Device& d) {
  auto s = d.open();
  auto kps = generate_key_packages(s, 1);
  EXPECT_TRUE(kps) << kps.error().message();
  return kps->front();
}

// The parameter is Device::classic: true runs a test on the classic suite and false on the hybrid
// one. make() passes it on, so the devices of one run share a suite.
class GroupsTest : public ::testing::TestWithParam<bool> {
 protected:
  Device make(std::string user, std::string device, std::uint8_t key, bool with_identity = true) {
    // Braced initialisers are evaluated left to right, so the path is built from `device` before
    // the last initialiser moves it away. Below this line the moved-from parameters must not be
    // read; d.user and d.device are used instead.
    Device d{dir / (device + ".db"), key, GetParam(), std::move(user), std::move(device)};
    if (with_identity) {
      auto s = d.open();
      EXPECT_TRUE(identity::create_identity(s, d.user, d.device));
    }
    return d;
  }
  void SetUp() override {
    ann = make("aaaaaaaa-0000-4000-8000-000000000001", "aaaaaaaa-1111-4000-8000-000000000001", 1);
    // The same user id as ann with another device id: two devices of one account, so checks that
    // go by user and checks that go by device give different results.
    laptop = make("aaaaaaaa-0000-4000-8000-000000000001", "aaaaaaaa-2222-4000-8000-000000000002", 2);
    bob = make("bbbbbbbb-0000-4000-8000-000000000002", "bbbbbbbb-1111-4000-8000-000000000001", 3);
    // Trust is one-way and stored per file, so three devices need six rows. It runs after all
    // three identities exist, because trust() reads the other device's signature key.
    for (const Device* a : {&ann, &laptop, &bob})
      for (const Device* b : {&ann, &laptop, &bob})
        if (a != b) trust(*a, *b);
  }
  // Creates the group and binds it to the chat over its own connection. Tests call it while they
  // hold a store on the same file, which works as long as that store has no write transaction
  // open; SQLite allows one writer at a time.
  Bytes new_group(const Device& d, std::string_view chat = kChat) {
    auto s = d.open();
    auto g = create_chat_group(s, chat);
    EXPECT_TRUE(g) << g.error().message();
    EXPECT_TRUE(bind_group_to_chat(s, *g, chat));
    return *g;
  }

  vy::testing::TempDir dir;
  Device ann, laptop, bob;
};

INSTANTIATE_TEST_SUITE_P(Suites, GroupsTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "classic" : "hybrid"; });

TEST_P(GroupsTest, StartSendRemoveAcrossRestarts) {
  const Bytes group = new_group(ann);
  const Bytes kp_bob = key_package_of(bob);
  const Bytes kp_laptop = key_package_of(laptop);
  JournaledCommit start;
  {
    // The first scope ends with the commit journaled but not merged. Ann's group is still at epoch
    // 0 and the new members have not joined.
    auto s = ann.open();
    auto j = add_group_devices(s, group, {kp_bob, kp_laptop}, JournalKind::start);
    ASSERT_TRUE(j) << j.error().message();
    start = *j;
  }
  // The pending start and its journal row survive a restart together.
  {
    auto s = ann.open();
    auto rows = read_journaled_commits(s);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].kind, JournalKind::start);
    EXPECT_FALSE((*rows)[0].accepted);
    EXPECT_EQ((*rows)[0].commit_msg, start.commit_msg);
    // The row records the epoch the commit was made in, not the one it leads to: 0 here, while the
    // merge below returns 1.
    EXPECT_EQ((*rows)[0].epoch, 0);
    ASSERT_TRUE((*rows)[0].welcome);
    EXPECT_TRUE(identity::load_group(s, group)->has_pending_commit());
    // A second commit while one is journaled is refused; the row stays as it was.
    auto again = add_group_devices(s, group, {key_package_of(bob)});
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().is<E2eError::Mls>());
    EXPECT_EQ(read_journaled_commits(s)->front().commit_msg, start.commit_msg);
  }
  {
    auto s = ann.open();
    // Acceptance is noted first and the merge follows as a step of its own, so a stop between the
    // two leaves a row that says the server took the commit. The merge then deletes the row and
    // returns the new epoch.
    ASSERT_TRUE(mark_commit_accepted(s, group));
    auto e = merge_pending_commit(s, group);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(*e, 1u);
    EXPECT_TRUE(read_journaled_commits(s)->empty());
    EXPECT_TRUE(*group_accepted(s, group));
  }
  // One Welcome serves both new devices; each finds its own key package named in it.
  join(bob, *start.welcome);
  join(laptop, *start.welcome);
  // The Welcome used up the key package it named; the one the refused commit got stays.
  EXPECT_EQ(count(bob, "SELECT count(*) FROM mls_key_package"), 1);
  {
    auto s = bob.open();
    auto ids = group_member_identities(s, group);
    ASSERT_TRUE(ids);
    // The creator comes first and then the devices in the order their key packages were given, so
    // the list is compared without sorting.
    EXPECT_EQ(*ids, (std::vector<std::string>{ann.identity(), bob.identity(), laptop.identity()}));
  }

  // Journaled once, then posted byte for byte while the epoch stands.
  Bytes first;
  {
    // The first call for a client message id encrypts the text and stores ciphertext, plaintext
    // and epoch under that id.
    auto s = ann.open();
    auto c = journal_outgoing_message(s, "c0000000-0000-4000-8000-000000000001", group, bytes_of("hello bob"));
    ASSERT_TRUE(c) << c.error().message();
    first = *c;
  }
  {
    auto s = ann.open();
    // The text passed on a repeat is not used: the stored ciphertext comes back and the stored
    // plaintext stays "hello bob". A retry therefore sends the same bytes and does not spend
    // another message key.
    auto c = journal_outgoing_message(s, "c0000000-0000-4000-8000-000000000001", group, bytes_of("ignored"));
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, first);
    EXPECT_EQ(*outbox_plaintext(s, "c0000000-0000-4000-8000-000000000001"), bytes_of("hello bob"));
    // The same client message id for another group is refused and the row stays.
    const Bytes other = new_group(ann, kOtherChat);
    auto wrong = journal_outgoing_message(s, "c0000000-0000-4000-8000-000000000001", other, bytes_of("x"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "refused by policy: this client_msg_id belongs to another chat");
  }
  EXPECT_EQ(receive(bob, group, first), "hello bob");
  EXPECT_EQ(receive(laptop, group, first), "hello bob");

  // Ann takes her laptop out; bob follows the commit.
  {
    auto s = ann.open();
    // The laptop is named twice on purpose; the duplicate counts as one removal and does not make
    // the call fail.
    auto j = remove_group_devices(s, group, {{laptop.user, laptop.device}, {laptop.user, laptop.device}});
    ASSERT_TRUE(j) << j.error().message();
    EXPECT_EQ(j->epoch, 1);
    EXPECT_EQ(j->kind, JournalKind::commit);
    // Merged without mark_commit_accepted: the merge asks for a pending commit, not for the
    // accepted mark.
    ASSERT_TRUE(merge_pending_commit(s, group));
    take_commit(bob, group, j->commit_msg);
  }
  EXPECT_EQ(epoch_of(ann, group), 2u);
  EXPECT_EQ(epoch_of(bob, group), 2u);
  // The journaled message was made at epoch 1: it is encrypted again from its plaintext.
  Bytes second;
  {
    auto s = ann.open();
    // The row was written at epoch 1 and the group is now at 2, so the stored bytes are no longer
    // returned. The new ciphertext is made from the stored "hello bob", again not from the text
    // passed in, and the row's epoch becomes 2.
    auto c = journal_outgoing_message(s, "c0000000-0000-4000-8000-000000000001", group, bytes_of("other text"));
    ASSERT_TRUE(c);
    EXPECT_NE(*c, first);
    second = *c;
    auto row = outbox_message(s, "c0000000-0000-4000-8000-000000000001");
    EXPECT_EQ((*row)->epoch, 2);
    EXPECT_EQ((*row)->plaintext, bytes_of("hello bob"));
  }
  EXPECT_EQ(receive(bob, group, second), "hello bob");
  // The laptop never took the removal commit and still holds epoch 1, so it has no keys for a
  // message of epoch 2. receive() then returns text that starts with "error ", whose first six
  // characters differ from "hello ".
  EXPECT_NE(receive(laptop, group, second).substr(0, 6), "hello ");
}

TEST_P(GroupsTest, KeyPackageChecksAndSorting) {
  const Bytes group = new_group(ann);
  const Bytes kp_bob = key_package_of(bob);
  // A device of the other suite, unknown to ann.
  Device stranger{dir / "stranger.db", 9, !GetParam(), "cccccccc-0000-4000-8000-000000000003",
                  "cccccccc-1111-4000-8000-000000000001"};
  {
    auto s = stranger.open();
    ASSERT_TRUE(identity::create_identity(s, stranger.user, stranger.device));
  }
  const Bytes kp_stranger = key_package_of(stranger);
  // Right suite, but ann has no trust row for it. This separates the missing directory entry from
  // the wrong suite, which is reported for the stranger although ann does not know that device
  // either.
  Device newcomer = make("dddddddd-0000-4000-8000-000000000004", "dddddddd-1111-4000-8000-000000000001", 10);
  const Bytes kp_newcomer = key_package_of(newcomer);
  Bytes gi;
  {
    auto s = ann.open();
    // A well-formed MLS message of another kind. It passes decoding and is refused for what it
    // holds, unlike the three loose bytes in the second case.
    gi = *export_group_info(s, group);
  }
  // An empty message means that only the error type is checked, for input whose exact decoding
  // error is not fixed by the test.
  struct Case {
    std::vector<Bytes> kps;
    std::string message;
  };
  // In the case with bob's package twice, bob is not a member yet. The second copy is checked
  // against the first, so it already counts as being in the group.
  const std::vector<Case> cases = {
      {{gi}, "malformed key package: not a KeyPackage"},
      {{Bytes{1, 2, 3}}, ""},
      {{kp_stranger}, "refused by policy: key package uses a different cipher suite"},
      {{kp_bob, kp_bob}, "refused by policy: device " + bob.identity() + " is already in the group"},
      {{kp_newcomer}, "need the key directory entries of [\"" + newcomer.user + "\"]"},
  };
  for (const auto& c : cases) {
    auto s = ann.open();
    auto r = add_group_devices(s, group, c.kps);
    ASSERT_FALSE(r);
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message);
    } else {
      EXPECT_TRUE(r.error().is<E2eError::Malformed>()) << r.error().message();
    }
    // Whatever the reason for the refusal, neither half may remain: a row without a pending
    // commit, or the reverse, would block or confuse the next change to the group.
    EXPECT_TRUE(read_journaled_commits(s)->empty());
    EXPECT_FALSE(identity::load_group(s, group)->has_pending_commit());
  }
  // Starting a group leaves out what fails its checks instead of failing it all.
  auto s = ann.open();
  // Positions in the input are 0 group info, 1 bob, 2 stranger, 3 newcomer, 4 bob again. Bob's
  // first copy is usable and the skipped list holds 0, 2, 3 and 4, in that order; the number in
  // each entry is the input position.
  auto sorted = sort_key_packages(s, group, {gi, kp_bob, kp_stranger, kp_newcomer, kp_bob});
  ASSERT_TRUE(sorted) << sorted.error().message();
  EXPECT_EQ(sorted->usable, (std::vector<Bytes>{kp_bob}));
  ASSERT_EQ(sorted->skipped.size(), 4u);
  EXPECT_EQ(sorted->skipped[0].first, 0u);
  EXPECT_EQ(sorted->skipped[3].first, 4u);
}

TEST_P(GroupsTest, RevokedDevicesAndTrust) {
  const Bytes group = new_group(ann);
  {
    auto s = ann.open();
    auto j = add_group_devices(s, group, {key_package_of(bob), key_package_of(laptop)});
    ASSERT_TRUE(j);
    ASSERT_TRUE(merge_pending_commit(s, group));
    // Two layers: the outer result says the check ran, the inner one holds a commit only when
    // somebody has to go. With nobody revoked there is no commit to merge.
    auto none = remove_revoked_devices(s, group);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
  }
  // Changes ann's trust row and nothing else. The laptop stays a member until
  // remove_revoked_devices makes a commit and that commit is merged.
  trust(ann, laptop, true);
  auto s = ann.open();
  // A revoked device is never added.
  const Bytes group2 = new_group(ann, kOtherChat);
  auto refused = add_group_devices(s, group2, {key_package_of(laptop)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "refused by policy: device " + laptop.identity() + " was revoked and cannot be added");
  auto removal = remove_revoked_devices(s, group);
  ASSERT_TRUE(removal) << removal.error().message();
  ASSERT_TRUE(*removal);
  ASSERT_TRUE(merge_pending_commit(s, group));
  EXPECT_EQ(*group_member_identities(s, group), (std::vector<std::string>{ann.identity(), bob.identity()}));
  // The laptop has just been removed, so naming it again is an error and not a silent no-op,
  // unlike naming a present device twice.
  auto missing = remove_group_devices(s, group, {{laptop.user, laptop.device}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "refused by policy: some devices are not in the group");
}

TEST_P(GroupsTest, DropsAndMergesFollowTheJournal) {
  const Bytes group = new_group(ann);
  auto s = ann.open();
  // Nothing has been committed in this new group, so the merge reports that instead of returning
  // the current epoch.
  auto merged = merge_pending_commit(s, group);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message(), "no pending commit for this group");
  ASSERT_TRUE(add_group_devices(s, group, {key_package_of(bob)}, JournalKind::start));
  // Refused: the old epoch again, no row, and the group takes a new commit.
  ASSERT_TRUE(drop_pending_commit(s, group));
  EXPECT_TRUE(read_journaled_commits(s)->empty());
  EXPECT_FALSE(identity::load_group(s, group)->has_pending_commit());
  EXPECT_EQ(identity::load_group(s, group)->epoch(), 0u);
  ASSERT_TRUE(drop_pending_commit(s, group));  // nothing pending: still fine
  // Succeeds only because the drop cleared both the row and the pending commit; either one left
  // behind would make this call fail like the second commit in StartSendRemoveAcrossRestarts.
  ASSERT_TRUE(add_group_devices(s, group, {key_package_of(bob)}));
}

TEST_P(GroupsTest, StartWithoutDevicesIsJournaledAndCountsAsAccepted) {
  const Bytes group = new_group(ann);
  {
    auto s = ann.open();
    // With no devices to add there is no commit, so commit_msg is empty and the group info is what
    // there is to publish. The row still goes through the same accept and merge steps as any other
    // start.
    auto j = journal_empty_start(s, group);
    ASSERT_TRUE(j) << j.error().message();
    EXPECT_TRUE(j->commit_msg.empty());
    ASSERT_TRUE(j->group_info);
    auto m = mls::decode_mls_message(*j->group_info);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wire_format(), mls::WireFormat::mls_group_info);
    EXPECT_FALSE(*group_accepted(s, group));
    // Accepted, but the merge did not run yet: it stays accepted at epoch 0.
    ASSERT_TRUE(mark_commit_accepted(s, group));
    EXPECT_TRUE(*group_accepted(s, group));
    // Once the server has accepted the group, discarding it would lose a group that others can
    // see, so the mark alone blocks the discard, before any merge.
    auto discard = discard_unaccepted_group(s, group);
    ASSERT_FALSE(discard);
    EXPECT_EQ(discard.error().message(), "refused by policy: only a group the server never accepted can be discarded");
  }
  auto s = ann.open();
  // There is no commit to apply, so the epoch stays 0 and the merge just clears the row.
  auto e = merge_pending_commit(s, group);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(*e, 0u);
  EXPECT_TRUE(read_journaled_commits(s)->empty());
  // Epoch 0 is not read as "not accepted": the bound chat keeps its group.
  EXPECT_TRUE(*group_accepted(s, group));
  EXPECT_FALSE(discard_unaccepted_group(s, group));
  auto other = create_chat_group(s, kChat);
  ASSERT_TRUE(other);
  // The chat's present group was accepted, so a second group is refused even though its id names
  // the right chat.
  auto bind = bind_group_to_chat(s, *other, kChat);
  ASSERT_FALSE(bind);
  EXPECT_TRUE(bind.error().is<E2eError::GroupMismatch>());
  EXPECT_EQ(*group_for_chat(s, kChat), group);
}

TEST_P(GroupsTest, GroupIdsAndBinding) {
  auto s = ann.open();
  // In order: upper case, a first dash one place too late, 36 digits without dashes, and 32 digits
  // without dashes. The first three have the right length, so a length check alone would let them
  // through.
  for (std::string_view bad : {"0F0E0D0C-0B0A-4908-8706-050403020100", "0f0e0d0c0-b0a-4908-8706-050403020100",
                               "0f0e0d0c0b0a490887060504030201000000", "0f0e0d0c0b0a49088706050403020100"}) {
    auto g = create_chat_group(s, bad);
    ASSERT_FALSE(g) << bad;
    EXPECT_EQ(g.error().message(), "refused by policy: a chat id is a lowercase UUID");
  }
  auto a = create_chat_group(s, kChat);
  auto b = create_chat_group(s, kChat);
  ASSERT_TRUE(a && b);
  // 63 is 10 bytes of "vy-chat/1:", 36 of chat id, 1 colon and 16 more. The first 47 are the same
  // for two groups of one chat, and the last 16 tell them apart.
  EXPECT_EQ(a->size(), 63u);
  EXPECT_EQ(text_of(Bytes(a->begin(), a->begin() + 47)), "vy-chat/1:" + std::string(kChat) + ":");
  EXPECT_EQ(Bytes(a->begin(), a->begin() + 47), Bytes(b->begin(), b->begin() + 47));
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*group_member_identities(s, *a), (std::vector<std::string>{ann.identity()}));
  EXPECT_TRUE(export_group_info(s, bytes_of("never made")).error().is<E2eError::UnknownGroup>());

  // A group made for one chat never binds to another; a short prefixed id neither.
  EXPECT_TRUE(bind_group_to_chat(s, *a, kOtherChat).error().is<E2eError::GroupMismatch>());
  EXPECT_TRUE(bind_group_to_chat(s, bytes_of("vy-chat/1:xy"), kChat).error().is<E2eError::GroupMismatch>());
  // An id of another form names no chat: it binds to none.
  EXPECT_TRUE(bind_group_to_chat(s, bytes_of("an outside id"), kOtherChat).error().is<E2eError::GroupMismatch>());
  ASSERT_TRUE(bind_group_to_chat(s, *a, kChat));
  // Binding the same pair again succeeds, so the step can be repeated after a restart.
  ASSERT_TRUE(bind_group_to_chat(s, *a, kChat));
  // An unaccepted old group without a journaled start is not given up for another.
  EXPECT_TRUE(bind_group_to_chat(s, *b, kChat).error().is<E2eError::GroupMismatch>());
  // The journaled, unaccepted start is what makes the old group replaceable: the same bind of b
  // that failed just above now goes through.
  ASSERT_TRUE(add_group_devices(s, *a, {key_package_of(bob)}, JournalKind::start));
  ASSERT_TRUE(bind_group_to_chat(s, *b, kChat));
  EXPECT_EQ(*group_for_chat(s, kChat), *b);
  // A chat without a group gives a successful but empty result, not an error.
  EXPECT_FALSE(*group_for_chat(s, "22222222-0b0a-4908-8706-050403020100"));
  // The discard takes every row of the group.
  ASSERT_TRUE(replace_group_roster(s, *a, {"u1", "u2", "u1"}));
  ASSERT_TRUE(journal_outgoing_message(s, "c0000000-0000-4000-8000-000000000009", *a, bytes_of("x")));
  ASSERT_TRUE(discard_unaccepted_group(s, *a));
  for (std::string_view table : {"e2e_outbox_commit", "e2e_outbox_message", "e2e_roster", "e2e_rejoin"}) {
    auto st = s.conn.prepare("SELECT count(*) FROM " + std::string(table));
    ASSERT_TRUE(st && *st->step());
    EXPECT_EQ(st->column_int64(0), 0) << table;
  }
  // The first discard removed the group itself too, so a second one finds nothing and says so.
  EXPECT_TRUE(discard_unaccepted_group(s, *a).error().is<E2eError::UnknownGroup>());
}

TEST_P(GroupsTest, TablesAndKeyPackages) {
  auto s = ann.open();
  const Bytes g = bytes_of("group");
  ASSERT_TRUE(replace_group_roster(s, g, {"u1", "u2", "u1"}));
  ASSERT_TRUE(replace_group_roster(s, g, {}));
  // The fields are group id, epoch, commit, welcome, group info, kind and accepted. A group has
  // one journal row, so the second insert replaces the first whole: epoch 4 and the welcome, with
  // nothing left of epoch 3.
  ASSERT_TRUE(insert_journaled_commit(s, {g, 3, bytes_of("c1"), std::nullopt, std::nullopt, JournalKind::rejoin, false}));
  ASSERT_TRUE(insert_journaled_commit(s, {g, 4, bytes_of("c2"), bytes_of("w"), std::nullopt, JournalKind::commit, false}));
  auto rows = read_journaled_commits(s, g);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].epoch, 4);
  EXPECT_EQ((*rows)[0].welcome, bytes_of("w"));
  EXPECT_FALSE((*rows)[0].group_info);
  // A missing id is not an error in these calls: the lookup gives an empty value and the delete
  // reports 0 rows.
  EXPECT_FALSE(*outbox_plaintext(s, "none"));
  EXPECT_EQ(*delete_outbox_message(s, "none"), 0);
  EXPECT_FALSE(*rejoin_pending(s, g));

  auto none = generate_key_packages(s, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto kps = generate_key_packages(s, 3);
  ASSERT_TRUE(kps);
  ASSERT_EQ(kps->size(), 3u);
  // Three packages with an init key and an encryption key each make six keys. Fewer in the set
  // would mean that a key was used twice, within a package or between two.
  std::set<Bytes> keys;
  for (const auto& b : *kps) {
    auto m = mls::decode_mls_message(b);
    ASSERT_TRUE(m);
    const auto& kp = std::get<mls::KeyPackage>(m->message);
    EXPECT_EQ(static_cast<std::uint16_t>(kp.cipher_suite), s.suite());
    EXPECT_TRUE(kp.extensions.empty());
    EXPECT_EQ(text_of(std::get<mls::BasicCredential>(kp.leaf_node.credential.content).identity), ann.identity());
    keys.insert(kp.init_key);
    keys.insert(kp.leaf_node.encryption_key);
  }
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_EQ(count(ann, "SELECT count(*) FROM mls_key_package"), 3);

  Device blank = make("eeeeeeee-0000-4000-8000-000000000005", "eeeeeeee-1111-4000-8000-000000000001", 11, false);
  auto b = blank.open();
  // The identity is checked before the count, so even a request for zero packages fails on a
  // device that has none.
  EXPECT_TRUE(generate_key_packages(b, 0).error().is<E2eError::NoIdentity>());
  EXPECT_TRUE(create_chat_group(b, kChat).error().is<E2eError::NoIdentity>());
}

// The runs of texts a join gave up stay across a restart; a run noted again from where
// one starts grows to it and never shrinks; a chat keeps its newest runs only.
TEST_P(GroupsTest, MissedTextsAreKeptBoundedAcrossRestarts) {
  constexpr std::string_view kA = "aaaaaaaa-0000-4000-8000-000000000001", kB = "bbbbbbbb-0000-4000-8000-000000000002";
  // read_missed_texts returns the runs of every chat together, so the helper filters by chat and
  // keeps the order it was given.
  const auto runs = [](E2eStore& s, std::string_view chat) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    auto all = read_missed_texts(s);
    EXPECT_TRUE(all);
    for (const auto& m : *all)
      if (m.chat == chat) out.emplace_back(m.from_seq, m.to_seq);
    return out;
  };
  using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;
  {
    auto s = ann.open();
    // The three runs that start at 5 end up as one: 7 grows to 9, and the later 6 does not shrink
    // it. The run at 12 has its own start and stays separate.
    for (const auto& [from, to] : Runs{{5, 7}, {5, 9}, {5, 6}, {12, 12}})
      ASSERT_TRUE(note_missed_texts(s, {std::string(kA), from, to}));
    ASSERT_TRUE(note_missed_texts(s, {std::string(kB), 1, 1}));
  }
  auto s = ann.open();
  EXPECT_EQ(runs(s, kA), (Runs{{5, 9}, {12, 12}}));
  EXPECT_EQ(runs(s, kB), (Runs{{1, 1}}));
  // Chat kB gets 70 runs on top of {1, 1}, 71 in all. The limit of 64 drops the seven oldest, 1
  // and 100 to 105, so 106 is first and 169 last.
  for (std::int64_t seq = 100; seq < 170; ++seq) ASSERT_TRUE(note_missed_texts(s, {std::string(kB), seq, seq}));
  const auto kept = runs(s, kB);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.front(), (std::pair<std::int64_t, std::int64_t>{106, 106}));
  EXPECT_EQ(kept.back(), (std::pair<std::int64_t, std::int64_t>{169, 169}));
  EXPECT_EQ(runs(s, kA), (Runs{{5, 9}, {12, 12}})) << "another chat's runs went with these";
}

TEST_P(GroupsTest, AnOlderFileGetsTheJournalColumns) {
  {
    auto s = ann.open();
    // Recreates both tables without the later columns and puts one row in the journal. The scope
    // has to end here, because the columns are added when the file is opened again.
    ASSERT_TRUE(s.conn.exec(
        "DROP TABLE e2e_outbox_commit; DROP TABLE e2e_chat;"
        "CREATE TABLE e2e_outbox_commit (group_id BLOB PRIMARY KEY, epoch INTEGER NOT NULL, commit_msg BLOB NOT NULL,"
        " welcome BLOB, group_info BLOB, created_at INTEGER NOT NULL) STRICT;"
        "INSERT INTO e2e_outbox_commit VALUES (x'01', 2, x'02', NULL, NULL, 5);"
        "CREATE TABLE e2e_chat (group_id BLOB PRIMARY KEY, chat TEXT NOT NULL UNIQUE) STRICT;"));
  }
  auto s = ann.open();
  auto rows = read_journaled_commits(s);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  // A row written before the columns existed reads as an ordinary commit that was not accepted
  // yet.
  EXPECT_EQ((*rows)[0].kind, JournalKind::commit);
  EXPECT_FALSE((*rows)[0].accepted);
  const Bytes g = new_group(ann);
  EXPECT_FALSE(*group_accepted(s, g));
}

TEST(E2eErrorText, Messages) {
  // User names go through JSON quoting, so a quote inside one comes out escaped and an empty list
  // reads []. The suite number is padded to four hex digits: 16 gives 0x0010.
  const std::vector<std::pair<E2eError, std::string>> cases = {
      {E2eError::NeedKeys{{"a", "b\"c"}}, "need the key directory entries of [\"a\", \"b\\\"c\"]"},
      {E2eError::NeedKeys{}, "need the key directory entries of []"},
      {E2eError::malformed("message", "WrongWireFormat"), "malformed message: WrongWireFormat"},
      {E2eError::UnsupportedSuite{16}, "unsupported cipher suite 0x0010"},
      {E2eError::AccountKeyChanged{"u"}, "the account key of u changed"},
      {E2eError::storage(""), "storage: "},
      {E2eError::NoPendingCommit{}, "no pending commit for this group"},
      {E2eError::GroupMismatch{}, "the group does not belong to this chat"},
      {E2eError::LinkCodeMismatch{}, "the link code did not match"},
      {E2eError::LinkFailed{"gone"}, "link: gone"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.message(), text);
}

}  // namespace
}  // namespace murmelo::e2e::groups

namespace murmelo::e2e::groups {
namespace {

TEST_P(GroupsTest, InboxItemsAreAppliedOnceAndBadOnesRecorded) {
  const Bytes group = new_group(ann);
  JournaledCommit start;
  {
    auto s = ann.open();
    start = *add_group_devices(s, group, {key_package_of(bob)}, JournalKind::start);
    ASSERT_TRUE(mark_commit_accepted(s, group));
    ASSERT_TRUE(merge_pending_commit(s, group));
  }
  auto s = bob.open();
  // An empty batch is a success with an empty list of outcomes.
  EXPECT_TRUE(apply_group_message(s, {})->empty());
  const GroupItem welcome{std::string(kChat) + ":1", *start.welcome};
  auto joined = join_group_from_welcome(s, welcome, kChat);
  ASSERT_TRUE(joined) << joined.error().message();
  ASSERT_TRUE(joined->get<ApplyOutcome::Joined>()) << joined->debug();
  EXPECT_EQ(joined->get<ApplyOutcome::Joined>()->epoch, 1u);
  // Recognised by the item id, before the Welcome is opened; its key package is already used up,
  // so opening it again could not succeed.
  EXPECT_TRUE(join_group_from_welcome(s, welcome)->get<ApplyOutcome::Duplicate>());
  // One extra byte after a valid Welcome is enough to refuse it. The new id "w:2" keeps the item
  // from being taken for the duplicate above.
  Bytes trailing = *start.welcome;
  trailing.push_back(0);
  auto bad_welcome = join_group_from_welcome(s, {"w:2", trailing});
  ASSERT_FALSE(bad_welcome);
  EXPECT_EQ(bad_welcome.error().message().rfind("malformed welcome", 0), 0u) << bad_welcome.error().message();

  Bytes hello;
  {
    auto a = ann.open();
    hello = *journal_outgoing_message(a, "c0000000-0000-4000-8000-000000000001", group, bytes_of("hello"));
  }
  Bytes other;
  {
    const Bytes elsewhere = new_group(ann, kOtherChat);
    auto a = ann.open();
    other = *journal_outgoing_message(a, "c0000000-0000-4000-8000-000000000002", elsewhere, bytes_of("x"));
  }
  // Outcomes come back in input order, and a bad item does not stop those after it. The repeated
  // "i:1" is caught within the same batch, so an item is marked as processed before the next one
  // is looked at.
  auto out = apply_group_message(s, {{"i:1", hello}, {"i:1", hello}, {"i:2", bytes_of("not mls")},
                                     {"i:3", *start.welcome}, {"i:4", other}});
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_EQ(out->size(), 5u);
  ASSERT_TRUE((*out)[0].get<ApplyOutcome::Message>()) << (*out)[0].debug();
  EXPECT_TRUE((*out)[1].get<ApplyOutcome::Duplicate>());
  ASSERT_TRUE((*out)[2].get<ApplyOutcome::Failed>());
  EXPECT_EQ((*out)[2].get<ApplyOutcome::Failed>()->reason.rfind("malformed message", 0), 0u);
  EXPECT_EQ((*out)[3], (ApplyOutcome{ApplyOutcome::Failed{"i:3", "malformed message: WrongWireFormat"}}));
  EXPECT_EQ((*out)[4], (ApplyOutcome{ApplyOutcome::Failed{"i:4", "unknown group"}}));
  auto rows = read_inbox_rows(s, 10);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].kind, "message");
  EXPECT_EQ(text_of((*rows)[0].body), "hello");
  EXPECT_EQ((*rows)[0].sender, ann.identity());
  // These are i:2, i:3 and i:4. The malformed Welcome "w:2" is not among them:
  // join_group_from_welcome returned an error and recorded no outcome.
  EXPECT_EQ(count(bob, "SELECT count(*) FROM e2e_processed WHERE outcome = 'failed'"), 3);

  // A full disk while applying: the call ends, nothing of the item is kept or recorded.
  Bytes again;
  {
    auto a = ann.open();
    again = *journal_outgoing_message(a, "c0000000-0000-4000-8000-000000000003", group, bytes_of("again"));
  }
  // A storage fault ends the call with an error and gives no Failed outcome, which would mark the
  // item as done for good. The retry with the same bytes also shows that the ratchet step was
  // undone; had it been kept, the message key would be spent.
  fail_next_group_writes(s, 1);
  auto full = apply_group_message(s, {{"i:5", again}});
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().is<E2eError::Sqlite>());
  EXPECT_FALSE(*is_item_processed(s, "i:5"));
  auto retried = apply_group_message(s, {{"i:5", again}});
  ASSERT_TRUE(retried && (*retried)[0].get<ApplyOutcome::Message>());

  // The rows a reader finished with go; the others stay, and an id gone already is no fault.
  rows = read_inbox_rows(s, 10);
  ASSERT_EQ(rows->size(), 2u);
  const std::int64_t first = (*rows)[0].id;
  // The second id belongs to no row. Deleting it together with a real one must still succeed and
  // must leave the "again" row alone.
  ASSERT_TRUE(delete_inbox_rows(s, {first, first + 1000}));
  rows = read_inbox_rows(s, 10);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(text_of((*rows)[0].body), "again");
}

// The JSON the inbox keeps: a member change's row in the form stored rows have, and
// the users an item waits for, any text among them, as a list that reads back whole.
TEST_P(GroupsTest, InboxRowsKeepTheirJson) {
  const Bytes group = new_group(ann);
  JournaledCommit start;
  {
    auto a = ann.open();
    start = *add_group_devices(a, group, {key_package_of(bob)}, JournalKind::start);
    ASSERT_TRUE(mark_commit_accepted(a, group));
    ASSERT_TRUE(merge_pending_commit(a, group));
  }
  auto s = bob.open();
  ASSERT_TRUE(join_group_from_welcome(s, {"w:1", *start.welcome}, kChat));
  JournaledCommit add;
  {
    auto a = ann.open();
    // Bob joined at epoch 1 and this commit was made in that epoch, so he can apply it as his next
    // step.
    add = *add_group_devices(a, group, {key_package_of(laptop)});
    ASSERT_TRUE(mark_commit_accepted(a, group));
    ASSERT_TRUE(merge_pending_commit(a, group));
  }
  auto out = apply_group_message(s, {{"i:1", add.commit_msg}});
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE((*out)[0].get<ApplyOutcome::MembersChanged>()) << (*out)[0].debug();
  auto rows = read_inbox_rows(s, 10);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].kind, "members");
  // Compared as exact text, since key order, spacing and the empty "removed" list are part of the
  // stored form.
  EXPECT_EQ(text_of((*rows)[0].body), R"({"added":[")" + laptop.identity() + R"("],"removed":[]})");

  const auto users_of = [&](std::string_view item) {
    auto st = s.conn.prepare("SELECT users FROM e2e_need_keys WHERE item_id = ?1");
    EXPECT_TRUE(st && st->bind(1, item) && *st->step());
    return st->column_text(0);
  };
  ASSERT_TRUE(note_need_keys(s, "i:2", {bob.user, laptop.user}));
  EXPECT_EQ(users_of("i:2"), R"([")" + bob.user + R"(",")" + laptop.user + R"("])");
  // A quote, a backslash, a newline with a control character, a two-byte UTF-8 letter and an empty
  // string. The list is parsed before comparing, because JSON allows more than one escape for the
  // same character.
  const std::vector<std::string> odd = {"a\"b", "c\\d", "e\nf\x01", "\xC3\xA9", ""};
  ASSERT_TRUE(note_need_keys(s, "i:3", odd));
  const auto list = boost::json::parse(users_of("i:3")).as_array();
  std::vector<std::string> read;
  for (const auto& v : list) read.emplace_back(v.as_string());
  EXPECT_EQ(read, odd);
}

}  // namespace
}  // namespace murmelo::e2e::groups
