// Members creating and processing commits with Add and Remove, and joining by
// the Welcome, on both suites.
#include <gtest/gtest.h>

#include "mls/commit.h"
#include "mls/join.h"

namespace murmelo::e2e::mls {
namespace {

// Builds in-memory clients, has one group member create a commit, and checks that everyone who
// should follow it reaches the same epoch. make_client supplies signed key packages with their
// private keys. create_commit hands back the message, an optional Welcome and the committer's next
// state, which the committer takes over directly instead of processing its own message. Existing
// members go through merge, newcomers through join, and expect_same_epoch compares the results.
// The refusal test relies on states staying at their old epoch until a test replaces them.
struct Client {
  KeyPackage kp;
  KeyPackagePrivate priv;
  LeafNode leaf;
};

Client make_client(const CipherSuite& cs, std::string_view name) {
  auto init = *cs.generate_hpke_key_pair();
  auto enc = *cs.generate_hpke_key_pair();
  auto sig = *cs.generate_signature_key_pair();
  Client c;
  LeafNode& leaf = c.leaf;
  leaf.encryption_key = enc.public_key;
  leaf.signature_key = sig.public_key;
  leaf.credential = Credential{BasicCredential{Bytes(name.begin(), name.end())}};
  leaf.capabilities = {{ProtocolVersion::mls10}, {cs.id()}, {}, {}, {CredentialType::basic}};
  // The range runs from 0 to 2^64 - 1, so the clock never puts this leaf outside its lifetime.
  leaf.leaf_node_source = Lifetime{0, ~std::uint64_t{0}};
  // Signed only once the fields above are set, because the signature covers them. The empty group
  // id and leaf 0 are fillers: a key package leaf is not yet bound to a group or position.
  leaf.signature = *sign_with_label(cs, sig.private_key.view(), "LeafNodeTBS", leaf_node_tbs(leaf, {}, LeafIndex{0}));
  c.kp.cipher_suite = cs.id();
  c.kp.version = ProtocolVersion::mls10;
  c.kp.init_key = init.public_key;
  c.kp.leaf_node = leaf;
  // Covers the init key and the already signed leaf, so this must come after both. A later change
  // to either would need new signatures.
  c.kp.signature = *sign_with_label(cs, sig.private_key.view(), "KeyPackageTBS", key_package_tbs(c.kp));
  // Moved last, since the signing key is still needed for both signatures above.
  c.priv = {std::move(init.private_key), std::move(enc.private_key), std::move(sig.private_key)};
  return c;
}

// The Welcome must have been made for c's key package; its private keys are what open it.
GroupState join(const Welcome& w, const Client& c) {
  auto staged = StagedWelcome::stage(w, c.kp, c.priv);
  EXPECT_TRUE(staged) << staged.error().message();
  return std::move(*staged).join();
}

// Stages m against st without changing st and returns the following epoch's state. It is not for a
// member being removed, who gets no next state.
GroupState merge(const CipherSuite& cs, const GroupState& st, const PublicMessage& m) {
  auto staged = stage_commit(cs, st, m);
  EXPECT_TRUE(staged) << staged.error().message();
  EXPECT_FALSE(staged->removes_us);
  return std::move(*staged->next);
}

// Epoch, tree hash and transcript hash show agreement on public state. The epoch authenticator
// comes from the key schedule, so its equality shows that the secrets agree as well.
void expect_same_epoch(const GroupState& a, const GroupState& b) {
  EXPECT_EQ(a.epoch(), b.epoch());
  EXPECT_EQ(a.context.tree_hash, b.context.tree_hash);
  EXPECT_EQ(a.context.confirmed_transcript_hash, b.context.confirmed_transcript_hash);
  EXPECT_TRUE(std::equal(a.secrets.epoch_authenticator.view().begin(), a.secrets.epoch_authenticator.view().end(),
                         b.secrets.epoch_authenticator.view().begin(), b.secrets.epoch_authenticator.view().end()));
}

class Commits : public ::testing::TestWithParam<CipherSuiteId> {};

TEST_P(Commits, AddTwoByWelcomeThenRemoveOne) {
  const auto cs = *CipherSuite::get(GetParam());
  auto a = make_client(cs, "alice");
  auto b = make_client(cs, "bob");
  auto c = make_client(cs, "carol");
  // The keys are cloned because the group takes ownership of what it is given.
  auto alice = *create_group(cs, {9, 9}, a.leaf, a.priv.encryption_key.clone(), a.priv.signature_key.clone());

  auto add_b = create_commit(cs, alice, {b.kp}, {});
  ASSERT_TRUE(add_b) << add_b.error().message();
  ASSERT_TRUE(add_b->welcome);
  alice = std::move(add_b->next);
  auto bob = join(*add_b->welcome, b);
  if (HasFailure()) return;
  expect_same_epoch(alice, bob);
  EXPECT_EQ(bob.members().size(), 2u);

  // Bob commits this time, which shows that a member who came in by Welcome can also lead the
  // group onwards, here from epoch 1 to 2.
  auto add_c = create_commit(cs, bob, {c.kp}, {});
  ASSERT_TRUE(add_c) << add_c.error().message();
  alice = merge(cs, alice, add_c->commit);
  bob = std::move(add_c->next);
  auto carol = join(*add_c->welcome, c);
  if (HasFailure()) return;
  expect_same_epoch(alice, bob);
  expect_same_epoch(alice, carol);
  EXPECT_EQ(carol.members().size(), 3u);
  EXPECT_TRUE(keys_match_tree(cs, carol.keys, carol.tree));

  // Alice removes Bob: Carol follows, Bob learns he is out.
  auto rm = create_commit(cs, alice, {}, {bob.own_leaf});
  ASSERT_TRUE(rm) << rm.error().message();
  // A Welcome is for newcomers, and this commit adds nobody.
  EXPECT_FALSE(rm->welcome);
  auto for_bob = stage_commit(cs, bob, rm->commit);
  ASSERT_TRUE(for_bob) << for_bob.error().message();
  EXPECT_TRUE(for_bob->removes_us);
  // Bob gets no state for epoch 3, so his own stays at epoch 2 for the comparisons below.
  EXPECT_FALSE(for_bob->next);
  auto staged = stage_commit(cs, carol, rm->commit);
  ASSERT_TRUE(staged) << staged.error().message();
  ASSERT_EQ(staged->removed.size(), 1u);
  EXPECT_EQ(staged->removed[0].value, bob.own_leaf.value);
  carol = std::move(*staged->next);
  alice = std::move(rm->next);
  expect_same_epoch(alice, carol);
  EXPECT_EQ(alice.members().size(), 2u);
  EXPECT_TRUE(keys_match_tree(cs, alice.keys, alice.tree));
  EXPECT_TRUE(keys_match_tree(cs, carol.keys, carol.tree));
  // The exporter agrees; Bob's last epoch is not the new one.
  EXPECT_EQ(alice.exporter(cs, "x", {}, 32).view().size(), 32u);
  EXPECT_TRUE(std::ranges::equal(alice.exporter(cs, "x", {}, 32).view(), carol.exporter(cs, "x", {}, 32).view()));
  // Label, context and length are the same, so the difference comes from the epoch alone: 3 for
  // Alice, 2 for Bob.
  EXPECT_FALSE(std::ranges::equal(alice.exporter(cs, "x", {}, 32).view(), bob.exporter(cs, "x", {}, 32).view()));
}

// Changed or misplaced commits are refused and the state stays as it was.
TEST_P(Commits, TamperedCommitsAreRefused) {
  const auto cs = *CipherSuite::get(GetParam());
  auto a = make_client(cs, "alice");
  auto b = make_client(cs, "bob");
  auto c = make_client(cs, "carol");
  auto alice = *create_group(cs, {7}, a.leaf, a.priv.encryption_key.clone(), a.priv.signature_key.clone());
  auto add_b = *create_commit(cs, alice, {b.kp}, {});
  alice = std::move(add_b.next);
  auto bob = join(*add_b.welcome, b);
  if (HasFailure()) return;
  // Only the message is kept. Alice stays at epoch 1, so her context and keys can still reseal the
  // changed copies.
  const auto good = create_commit(cs, alice, {c.kp}, {})->commit;

  // One way of changing a good commit and the error it must give. The change is a plain function
  // pointer, so its lambda can't capture anything.
  struct Tamper {
    const char* name;
    void (*change)(PublicMessage&);
    // Signed and tagged again by the sender, so that the later checks are reached.
    bool reseal;
    MlsErrc want;
  };
  // The expected errors also pin the order of checks. A flipped signature without resealing is
  // caught by the membership tag, which covers it. A commit that only adds may lack a path, so
  // dropping it is noticed at the confirmation tag.
  const Tamper cases[] = {
      {"membership tag", [](PublicMessage& m) { m.membership_tag->at(0) ^= 1; }, false,
       MlsErrc::InvalidMembershipTag},
      {"signature", [](PublicMessage& m) { m.auth.signature.at(0) ^= 1; }, false, MlsErrc::InvalidMembershipTag},
      {"epoch", [](PublicMessage& m) { m.content.epoch += 1; }, false, MlsErrc::WrongEpoch},
      {"confirmation tag", [](PublicMessage& m) { m.auth.confirmation_tag->at(0) ^= 1; }, true,
       MlsErrc::InvalidConfirmationTag},
      {"by reference",
       [](PublicMessage& m) { std::get<Commit>(m.content.content).proposals.push_back(ProposalReference{{1, 2}}); },
       true, MlsErrc::InvalidProposal},
      {"path dropped", [](PublicMessage& m) { std::get<Commit>(m.content.content).path.reset(); }, true,
       MlsErrc::InvalidConfirmationTag},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // A fresh copy for each case keeps the changes from piling up.
    PublicMessage m = good;
    t.change(m);
    if (t.reseal) {
      // The signature comes first because the membership tag below is computed over m.auth, which
      // contains it.
      m.auth.signature = *sign_with_label(cs, alice.signature_key.view(), "FramedContentTBS",
                                          framed_content_tbs(WireFormat::mls_public_message, m.content, &alice.context));
      m.membership_tag = cs.mac(alice.secrets.membership_key.view(),
                                authenticated_content_tbm(m.content, m.auth, alice.context));
    }
    auto r = stage_commit(cs, bob, m);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, t.want) << r.error().message();
  }
  // Our own commit coming back is told apart.
  auto own = stage_commit(cs, alice, good);
  // Alice never took the next state, so the epoch still matches and the refusal is about the
  // sender.
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().code, MlsErrc::InvalidSender);
  // Removing a blank leaf or ourselves is refused when creating.
  auto bad = create_commit(cs, alice, {}, {LeafIndex{5}});
  // Alice and Bob hold leaves 0 and 1, so leaf 5 is empty.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, MlsErrc::InvalidProposal);
  bad = create_commit(cs, alice, {}, {alice.own_leaf});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, MlsErrc::InvalidProposal);
  // The untouched commit still goes through.
  EXPECT_TRUE(stage_commit(cs, bob, good));
}

// A commit in a large group seals its path secrets on several threads: every member,
// whichever seal it opens, reaches the committer's epoch.
TEST_P(Commits, ALargeGroupFollowsACommitWithManySeals) {
  const auto cs = *CipherSuite::get(GetParam());
  auto a = make_client(cs, "alice");
  auto alice = *create_group(cs, {7}, a.leaf, a.priv.encryption_key.clone(), a.priv.signature_key.clone());
  std::vector<Client> clients;
  std::vector<KeyPackage> adds;
  // Both lists grow together, so clients[i] holds the private keys for adds[i]. With Alice the
  // group will have 81 members.
  for (int i = 0; i < 80; ++i) {
    clients.push_back(make_client(cs, "m" + std::to_string(i)));
    adds.push_back(clients.back().kp);
  }
  auto all = create_commit(cs, alice, adds, {});
  ASSERT_TRUE(all && all->welcome);
  alice = std::move(all->next);
  std::vector<GroupState> members;
  // The first two, two in the middle and the last stand for the whole group, so they lie in
  // different parts of the tree.
  for (std::size_t i : {0u, 1u, 39u, 40u, 79u}) members.push_back(join(*all->welcome, clients[i]));
  if (HasFailure()) return;

  auto newcomer = make_client(cs, "newcomer");
  auto next = create_commit(cs, alice, {newcomer.kp}, {});
  ASSERT_TRUE(next) << next.error().message();
  const auto& path = std::get<Commit>(next->commit.content.content).path;
  ASSERT_TRUE(path);
  std::size_t seals = 0;
  for (const auto& node : path->nodes) seals += node.encrypted_path_secret.size();
  // Apart from Alice's own path the parent nodes are still blank, so each of the 80 other members
  // needs a seal of its own. The newcomer is not counted, as the path secret reaches it through
  // the Welcome.
  EXPECT_EQ(seals, 80u);
  for (auto& m : members) expect_same_epoch(merge(cs, m, next->commit), next->next);
  expect_same_epoch(join(*next->welcome, newcomer), next->next);
}

// Runs each test above once with X25519 and once with the ML-KEM-768 and X25519 hybrid.
INSTANTIATE_TEST_SUITE_P(Suites, Commits,
                         ::testing::Values(CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                                           CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519));

}  // namespace
}  // namespace murmelo::e2e::mls
