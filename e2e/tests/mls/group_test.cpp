// Groups as the application drives them, on both suites: key packages, the
// pending own commit, application messages over epochs, our own messages
// coming back, standalone proposals, removal and joining by external commit.
#include <gtest/gtest.h>

#include "mls/group.h"
#include "mls/group_codec.h"
#include "mls/members.h"

namespace murmelo::e2e::mls {
namespace {

using testing::decoded;
using testing::Member;
using testing::name_of;

class Groups : public ::testing::TestWithParam<CipherSuiteId> {
 protected:
  CipherSuite cs = *CipherSuite::get(GetParam());
  Member a{cs, "alice"}, b{cs, "bob"}, c{cs, "carol"};

  Group join(const Bytes& welcome, const KeyPackageBundle& kp) {
    auto w = decoded(welcome);
    auto staged = StagedWelcome::stage(std::get<Welcome>(w.message), kp.key_package, kp.private_keys);
    EXPECT_TRUE(staged) << staged.error().message();
    return std::move(*Group::from_welcome(std::move(*staged)));
  }
  // Processes a commit and merges it; returns the staged commit for checks.
  StagedCommit follow(Group& g, const Bytes& commit) {
    auto p = g.process(decoded(commit));
    EXPECT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->kind, ProcessedMessage::Kind::commit);
    StagedCommit s;
    s.sender = p->staged->sender;
    s.added = p->staged->added;
    s.removed = p->staged->removed;
    s.removes_us = p->staged->removes_us;
    EXPECT_TRUE(g.merge_staged_commit(std::move(*p->staged)));
    return s;
  }
  std::string read(Group& g, const Bytes& msg) {
    auto p = g.process(decoded(msg));
    EXPECT_TRUE(p) << p.error().message();
    if (!p) return {};
    EXPECT_EQ(p->kind, ProcessedMessage::Kind::application);
    return std::string(p->application_data.begin(), p->application_data.end());
  }
  Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
  // Alice's group with Bob, both at epoch 1.
  std::pair<Group, Group> pair() {
    auto alice = a.create_group({1, 2, 3});
    auto kb = b.key_package();
    auto out = alice.commit({kb.key_package}, {});
    EXPECT_TRUE(out) << out.error().message();
    EXPECT_TRUE(alice.merge_pending_commit());
    auto bob = join(*out->welcome, kb);
    return {std::move(alice), std::move(bob)};
  }
};

TEST_P(Groups, KeyPackagesAreFreshSignedAndChecked) {
  auto k1 = a.key_package();
  auto k2 = a.key_package();
  EXPECT_NE(k1.key_package.init_key, k2.key_package.init_key);
  EXPECT_NE(k1.key_package.leaf_node.encryption_key, k2.key_package.leaf_node.encryption_key);
  EXPECT_EQ(k1.ref, key_package_ref(cs, k1.key_package));
  EXPECT_TRUE(k1.key_package.extensions.empty());
  const auto now = testing::now_s();
  ASSERT_TRUE(validate_key_package(cs, k1.key_package, now));
  const auto& life = std::get<Lifetime>(k1.key_package.leaf_node.leaf_node_source);
  EXPECT_EQ(life.not_after - life.not_before, kLifetimeBackdate + kLifetimeSpan);

  struct Case {
    const char* name;
    std::uint64_t at;
    void (*change)(KeyPackage&);
    MlsErrc want;
  };
  const Case cases[] = {
      {"expired", now + kLifetimeSpan + 10, [](KeyPackage&) {}, MlsErrc::InvalidLeafNode},
      {"not yet valid", now - 2 * kLifetimeBackdate, [](KeyPackage&) {}, MlsErrc::InvalidLeafNode},
      {"signature", now, [](KeyPackage& kp) { kp.signature.at(3) ^= 1; }, MlsErrc::InvalidSignature},
      {"init key changed", now, [](KeyPackage& kp) { kp.init_key.at(0) ^= 1; }, MlsErrc::InvalidSignature},
      {"other suite", now,
       [](KeyPackage& kp) {
         kp.cipher_suite = kp.cipher_suite == CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519
                               ? CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519
                               : CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519;
       },
       MlsErrc::UnsupportedCipherSuite},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    KeyPackage kp = k1.key_package;
    t.change(kp);
    auto r = validate_key_package(cs, kp, t.at);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, t.want) << r.error().message();
  }
  // Capabilities must name the suite of the key package.
  auto odd = *create_key_package(cs, testing::basic("x"), a.sig.private_key.view(),
                                 Capabilities{{ProtocolVersion::mls10}, {}, {}, {}, {CredentialType::basic}},
                                 default_lifetime(now));
  EXPECT_FALSE(validate_key_package(cs, odd.key_package, now));
}

TEST_P(Groups, PendingCommitIsMergedOrClearedAndComesBackAsOurs) {
  auto [alice, bob] = pair();
  ASSERT_EQ(alice.epoch(), 1u);
  ASSERT_EQ(bob.epoch(), 1u);
  auto kc = c.key_package();
  auto out = alice.commit({kc.key_package}, {});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_TRUE(alice.has_pending_commit());
  EXPECT_EQ(alice.epoch(), 1u);
  // One commit in flight at a time.
  auto second = alice.commit({}, {bob.own_leaf()});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, MlsErrc::WrongState);
  // Messages still go out in the current epoch meanwhile.
  EXPECT_EQ(read(bob, *alice.protect(text("before"))), "before");

  // A member's key again (here Bob's second key package) is not added.
  alice.clear_pending_commit();
  auto twice = alice.commit({b.key_package().key_package}, {});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().code, MlsErrc::InvalidProposal);
  EXPECT_FALSE(alice.has_pending_commit());
  ASSERT_TRUE(alice.commit({kc.key_package}, {}));

  // Refused by the service: cleared, and a new commit can be made.
  alice.clear_pending_commit();
  EXPECT_FALSE(alice.has_pending_commit());
  EXPECT_FALSE(alice.merge_pending_commit());
  out = alice.commit({kc.key_package}, {});
  ASSERT_TRUE(out);
  // Our own commit delivered back before and after the merge changes nothing.
  auto own = alice.process(decoded(out->commit));
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(own->kind, ProcessedMessage::Kind::own_message);
  EXPECT_TRUE(alice.has_pending_commit());
  auto merged = alice.merge_pending_commit();
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, 2u);
  own = alice.process(decoded(out->commit));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->kind, ProcessedMessage::Kind::own_message);

  // Others take the same commit.
  auto staged = follow(bob, out->commit);
  EXPECT_EQ(staged.added.size(), 1u);
  auto carol = join(*out->welcome, kc);
  for (Group* g : {&bob, &carol}) {
    EXPECT_EQ(g->epoch(), 2u);
    EXPECT_TRUE(g->exporter("x", {}, 32) == alice.exporter("x", {}, 32));
    EXPECT_EQ(g->members().size(), 3u);
  }
  // The commit's GroupInfo names the new epoch.
  auto gi = std::get<GroupInfo>(decoded(out->group_info).message);
  EXPECT_EQ(gi.group_context.epoch, 2u);
}

TEST_P(Groups, ApplicationMessagesOfFivePastEpochsStillDecrypt) {
  auto [alice, bob] = pair();
  std::vector<Bytes> late;  // one message of Bob's per epoch, read only at the end
  auto ok = bob.protect(text("epoch 1"), text("aad"));
  ASSERT_TRUE(ok);
  late.push_back(*ok);
  for (int i = 0; i < 6; ++i) {
    auto kp = c.key_package();
    // Add and remove Carol again, so that every epoch moves.
    auto out = (i % 2 == 0) ? alice.commit({kp.key_package}, {}) : alice.commit({}, {LeafIndex{2}});
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_TRUE(alice.merge_pending_commit());
    follow(bob, out->commit);
    late.push_back(*bob.protect(text("epoch " + std::to_string(bob.epoch()))));
  }
  ASSERT_EQ(alice.epoch(), 7u);
  // Epochs 2 to 7 are within the five kept past ones plus the current one.
  for (std::size_t i = late.size(); i-- > 1;) EXPECT_EQ(read(alice, late[i]), "epoch " + std::to_string(i + 1));
  auto gone = alice.process(decoded(late[0]));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, MlsErrc::EpochNotKept);

  // A message is read once; ours come back as ours; the sender and data are kept.
  auto m = *bob.protect(text("hi"), text("meta"));
  auto p = alice.process(decoded(m));
  ASSERT_TRUE(p);
  EXPECT_EQ(name_of(p->sender_credential), "bob");
  EXPECT_EQ(p->authenticated_data, text("meta"));
  EXPECT_EQ(p->epoch, 7u);
  auto again = alice.process(decoded(m));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, MlsErrc::GenerationTooOld);
  auto own = bob.process(decoded(m));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->kind, ProcessedMessage::Kind::own_message);
  // The padding block holds: the content is a multiple of 256 bytes.
  const MLSMessage whole = decoded(m);
  const auto& pm = std::get<PrivateMessage>(whole.message);
  EXPECT_EQ((pm.ciphertext.size() - 16) % kDefaultPaddingBlock, 0u);
}

TEST_P(Groups, StandaloneProposalsAreReportedNotKept) {
  auto [alice, bob] = pair();
  // Bob proposes to add Carol as a standalone proposal.
  FramedContent content{bob.group_id(), bob.epoch(), Sender::member(bob.own_leaf()), {},
                        ProposalContent{Add{c.key_package().key_package}}};
  const auto signer = *cs.signer(bob.state().signature_key.view());
  const ProtectKeys keys{bob.state().context, signer,
                         bob.state().secrets.membership_key.view(), {}, nullptr};
  auto pm = protect_public(cs, keys, std::move(content), std::nullopt);
  ASSERT_TRUE(pm);
  auto p = alice.process(MLSMessage{ProtocolVersion::mls10, *pm});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->kind, ProcessedMessage::Kind::proposal);
  ASSERT_TRUE(p->proposal);
  EXPECT_TRUE(std::holds_alternative<Add>(*p->proposal));
  EXPECT_EQ(name_of(p->sender_credential), "bob");
  EXPECT_EQ(alice.epoch(), 1u);
}

TEST_P(Groups, RemovedMemberLearnsItAndCanReadNoMore) {
  auto [alice, bob] = pair();
  auto kc = c.key_package();
  auto add = *alice.commit({kc.key_package}, {});
  ASSERT_TRUE(alice.merge_pending_commit());
  follow(bob, add.commit);
  auto carol = join(*add.welcome, kc);

  // Bob has a commit of his own pending when Alice's removal arrives.
  ASSERT_TRUE(bob.commit({}, {carol.own_leaf()}));
  auto rm = *alice.commit({}, {bob.own_leaf()});
  ASSERT_TRUE(alice.merge_pending_commit());
  auto for_bob = bob.process(decoded(rm.commit));
  ASSERT_TRUE(for_bob) << for_bob.error().message();
  ASSERT_EQ(for_bob->kind, ProcessedMessage::Kind::commit);
  EXPECT_TRUE(for_bob->staged->removes_us);
  ASSERT_EQ(for_bob->staged->removed_leaves.size(), 1u);
  EXPECT_EQ(name_of(for_bob->staged->removed_leaves[0].credential), "bob");
  ASSERT_TRUE(bob.merge_staged_commit(std::move(*for_bob->staged)));
  EXPECT_TRUE(bob.removed());
  EXPECT_FALSE(bob.has_pending_commit());
  EXPECT_EQ(bob.commit({}, {carol.own_leaf()}).error().code, MlsErrc::WrongState);
  EXPECT_EQ(bob.protect(text("x")).error().code, MlsErrc::WrongState);

  auto staged = follow(carol, rm.commit);
  EXPECT_FALSE(staged.removes_us);
  auto secret = *alice.protect(text("after"));
  EXPECT_EQ(read(carol, secret), "after");
  auto r = bob.process(decoded(secret));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::WrongEpoch);
  // A staged commit of an older epoch is not merged.
  auto late = carol.process(decoded(rm.commit));
  EXPECT_FALSE(late);
}

TEST_P(Groups, ExternalCommitJoinsAndOthersFollow) {
  auto [alice, bob] = pair();
  auto gi_bytes = bob.export_group_info();
  ASSERT_TRUE(gi_bytes);
  auto gi = std::get<GroupInfo>(decoded(*gi_bytes).message);
  ASSERT_EQ(gi.extensions.size(), 2u);
  EXPECT_EQ(gi.extensions[0].extension_type, ExtensionType::ratchet_tree);
  EXPECT_EQ(gi.extensions[1].extension_type, ExtensionType::external_pub);

  auto joined = Group::join_by_external_commit(cs, gi, c.leaf(), c.sig.private_key.clone());
  ASSERT_TRUE(joined) << joined.error().message();
  Group carol = std::move(joined->group);
  EXPECT_EQ(carol.epoch(), 2u);
  EXPECT_FALSE(joined->messages.welcome);
  EXPECT_EQ(std::get<GroupInfo>(decoded(joined->messages.group_info).message).group_context.epoch, 2u);
  for (Group* g : {&alice, &bob}) {
    auto p = g->process(decoded(joined->messages.commit));
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->sender_type, SenderType::new_member_commit);
    EXPECT_EQ(name_of(p->sender_credential), "carol");
    EXPECT_TRUE(p->staged->added.empty());
    EXPECT_EQ(p->staged->sender.value, carol.own_leaf().value);
    ASSERT_TRUE(g->merge_staged_commit(std::move(*p->staged)));
    EXPECT_EQ(g->epoch(), 2u);
    EXPECT_TRUE(g->exporter("x", {}, 32) == carol.exporter("x", {}, 32));
    EXPECT_EQ(g->members().size(), 3u);
  }
  EXPECT_EQ(read(alice, *carol.protect(text("hello"))), "hello");
  EXPECT_EQ(read(carol, *bob.protect(text("welcome"))), "welcome");
  // Carol's group goes on as any other: she commits, the others follow.
  auto kp = Member(cs, "dave").key_package();
  auto out = carol.commit({kp.key_package}, {});
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(carol.merge_pending_commit());
  follow(alice, out->commit);
  EXPECT_TRUE(alice.exporter("y", {}, 16) == carol.exporter("y", {}, 16));
}

// Members who join by external commit while the group is still at its first epoch:
// the creator and each earlier joiner take the commit and read the joiner's messages.
TEST_P(Groups, LateMembersJoinAGroupAtItsFirstEpochByExternalCommit) {
  auto alice = a.create_group({7, 7});
  ASSERT_EQ(alice.epoch(), 0u);
  std::vector<Group> late;
  late.reserve(2);  // the pointers below stay valid
  for (const Member* m : {&b, &c}) {
    SCOPED_TRACE(m->name);
    auto gi = std::get<GroupInfo>(decoded(*alice.export_group_info()).message);
    auto joined = Group::join_by_external_commit(cs, gi, m->leaf(), m->sig.private_key.clone());
    ASSERT_TRUE(joined) << joined.error().message();
    std::vector<Group*> others{&alice};
    for (auto& g : late) others.push_back(&g);
    for (Group* g : others) {
      auto p = g->process(decoded(joined->messages.commit));
      ASSERT_TRUE(p) << p.error().message();
      EXPECT_EQ(p->sender_type, SenderType::new_member_commit);
      ASSERT_TRUE(g->merge_staged_commit(std::move(*p->staged)));
      EXPECT_EQ(g->epoch(), joined->group.epoch());
    }
    late.push_back(std::move(joined->group));
    Group& joiner = late.back();
    const std::string first = "first words of " + m->name;
    const Bytes sent = *joiner.protect(text(first));
    for (Group* g : others) EXPECT_EQ(read(*g, sent), first);
    EXPECT_EQ(read(joiner, *alice.protect(text("hi " + m->name))), "hi " + m->name);
  }
  EXPECT_EQ(alice.epoch(), 2u);
  EXPECT_EQ(alice.members().size(), 3u);
  EXPECT_EQ(read(late[0], *late[1].protect(text("from carol"))), "from carol");
}

// A group kept at its first epoch by a build that left its interim transcript hash
// empty takes an external commit once it is read back.
TEST_P(Groups, AFirstEpochGroupKeptWithoutItsInterimHashTakesAnExternalCommit) {
  auto kp = a.key_package();
  auto st = create_group(cs, {9}, kp.key_package.leaf_node, std::move(kp.private_keys.encryption_key),
                         a.sig.private_key.clone(), {});
  ASSERT_TRUE(st);
  st->interim_transcript_hash.clear();
  auto current = epoch_message_secrets(cs, *st, {});
  auto old = Group::restore(std::move(*st), std::move(current), {}, std::nullopt, false, {});
  ASSERT_TRUE(old);
  auto alice = decode_group(encode_group(*old), a.sig.private_key.view());
  ASSERT_TRUE(alice) << alice.error().message();
  auto gi = std::get<GroupInfo>(decoded(*alice->export_group_info()).message);
  auto joined = Group::join_by_external_commit(cs, gi, b.leaf(), b.sig.private_key.clone());
  ASSERT_TRUE(joined);
  auto p = alice->process(decoded(joined->messages.commit));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(alice->merge_staged_commit(std::move(*p->staged)));
  EXPECT_EQ(read(*alice, *joined->group.protect(text("late"))), "late");
}

// Changed external commits are refused; a joiner may only take out its own leaf.
TEST_P(Groups, BadExternalCommitsAreRefused) {
  auto [alice, bob] = pair();
  auto gi = std::get<GroupInfo>(decoded(*alice.export_group_info()).message);

  GroupInfo no_pub = gi;
  no_pub.extensions.pop_back();
  EXPECT_FALSE(Group::join_by_external_commit(cs, no_pub, c.leaf(), c.sig.private_key.clone()));
  GroupInfo forged = gi;
  forged.signature.at(0) ^= 1;
  auto f = Group::join_by_external_commit(cs, forged, c.leaf(), c.sig.private_key.clone());
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().code, MlsErrc::InvalidSignature);

  // An outsider's external commit that removes Bob, signed correctly.
  auto ec = create_external_commit(cs, gi, c.leaf(), c.sig.private_key.clone());
  ASSERT_TRUE(ec);
  PublicMessage m = ec->commit;
  std::get<Commit>(m.content.content).proposals.push_back(InlineProposal{Remove{bob.own_leaf()}});
  m.auth.signature = *sign_with_label(cs, c.sig.private_key.view(), "FramedContentTBS",
                                      framed_content_tbs(WireFormat::mls_public_message, m.content, &gi.group_context));
  auto r = alice.process(MLSMessage{ProtocolVersion::mls10, m});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::InvalidProposal) << r.error().message();
  // The untouched one is taken; a tampered signature is not.
  PublicMessage tampered = ec->commit;
  tampered.auth.signature.at(1) ^= 1;
  auto t = alice.process(MLSMessage{ProtocolVersion::mls10, tampered});
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code, MlsErrc::InvalidSignature);
  EXPECT_TRUE(alice.process(MLSMessage{ProtocolVersion::mls10, ec->commit}));
}

INSTANTIATE_TEST_SUITE_P(Suites, Groups, ::testing::ValuesIn(testing::kBothSuites));

}  // namespace
}  // namespace murmelo::e2e::mls
