// PublicMessage and PrivateMessage protection against the message-protection
// vectors, and the framing checks around them.
#include <gtest/gtest.h>

#include "mls/message_protection.h"
#include "mls/mls_message.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;

using testing::suite1;

// Checks both message forms in both directions. A Fixture loads one vector and holds the context,
// keys and secrets that the two sides share; it hands out secret trees, a signer and a key lookup.
// Recorded messages go straight to the unprotect calls, while our own content is protected first
// and then opened again. Private messages use up keys in the tree that handles them, so tests take
// a new tree() wherever earlier use must not count. The second test damages a message or its
// context and checks which error comes back.
struct Fixture {
  CipherSuite cs = suite1();
  GroupContext ctx;
  Bytes sig_priv, sig_pub, encryption_secret, sender_data_secret, membership_key;

  explicit Fixture(const boost::json::object& c) {
    ctx.cipher_suite = cs.id();
    ctx.group_id = hex_field(c, "group_id");
    ctx.epoch = c.at("epoch").to_number<std::uint64_t>();
    ctx.tree_hash = hex_field(c, "tree_hash");
    ctx.confirmed_transcript_hash = hex_field(c, "confirmed_transcript_hash");
    sig_priv = hex_field(c, "signature_priv");
    sig_pub = hex_field(c, "signature_pub");
    encryption_secret = hex_field(c, "encryption_secret");
    sender_data_secret = hex_field(c, "sender_data_secret");
    membership_key = hex_field(c, "membership_key");
  }
  // Two leaves are enough, because the sender sits at leaf 1. Each call starts again from the same
  // secret, so no key in the returned tree has been used yet.
  SecretTree tree() const { return SecretTree(cs, SecretBytes::copy_of(encryption_secret), LeafCount{2}); }
  SignatureSigner signer() const { return *cs.signer(sig_priv); }
  SignatureKeyLookup lookup() const {
    // The lambda captures this, so the Fixture has to outlive the lookup. Only leaf 1 has a key
    // here.
    return [this](LeafIndex l) -> std::optional<SignaturePublicKey> {
      if (l.value == 1) return sig_pub;
      return std::nullopt;
    };
  }
  FramedContent framed(Content content) const {
    // Leaf 1 has to agree with lookup() and with the size of tree(); otherwise our own messages
    // could not be opened.
    return FramedContent{ctx.group_id, ctx.epoch, Sender::member(LeafIndex{1}), {}, std::move(content)};
  }
};

const PrivateMessage& as_private(const MLSMessage& m) { return std::get<PrivateMessage>(m.message); }
const PublicMessage& as_public(const MLSMessage& m) { return std::get<PublicMessage>(m.message); }

// Application bytes are wrapped as they are, while the other kinds are TLS structures and get
// decoded. A kind that is not named here is taken for a commit.
Content content_of(const std::string& kind, const Bytes& raw) {
  if (kind == "application") return ApplicationData{raw};
  if (kind == "proposal") return ProposalContent{*tls::decode<Proposal>(raw)};
  return *tls::decode<Commit>(raw);
}

TEST(MessageProtectionVectors, ProtectAndUnprotectEveryKind) {
  MLS_LOAD_VECTORS(all, "message-protection.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const Fixture f(c);
    for (const std::string kind : {"proposal", "commit", "application"}) {
      const Bytes raw = hex_field(c, kind);
      const Content content = content_of(kind, raw);
      // Filled only from the recorded public message and then used again for our own public and
      // private copies. It stays empty for application data, and MLS gives a confirmation tag to
      // commits alone.
      std::optional<MAC> tag;

      // Public form: the given message verifies; ours verifies too.
      if (kind != "application") {
        auto pub = decode_mls_message(hex_field(c, kind + "_pub"));
        ASSERT_TRUE(pub) << kind;
        const auto& pm = as_public(*pub);
        tag = pm.auth.confirmation_tag;
        auto ac = unprotect_public(f.cs, f.ctx, f.membership_key, f.sig_pub, pm);
        ASSERT_TRUE(ac) << kind << ": " << ac.error().message();
        EXPECT_EQ(tls::encode(ac->content.content), tls::encode(content)) << kind;

        const auto signer = f.signer();
        // Public messages are signed and tagged but not encrypted, so there is no secret tree to
        // pass.
        ProtectKeys keys{f.ctx, signer, f.membership_key, f.sender_data_secret, nullptr};
        auto ours = protect_public(f.cs, keys, f.framed(content), tag);
        ASSERT_TRUE(ours) << kind;
        auto back = unprotect_public(f.cs, f.ctx, f.membership_key, f.sig_pub, *ours);
        ASSERT_TRUE(back) << kind << ": " << back.error().message();
        // A wrong membership key is caught before the signature.
        auto wrong = unprotect_public(f.cs, f.ctx, Bytes(32, 0), f.sig_pub, *ours);
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().code, MlsErrc::InvalidMembershipTag);
      } else {
        const auto signer = f.signer();
        ProtectKeys keys{f.ctx, signer, f.membership_key, f.sender_data_secret, nullptr};
        // MLS does not allow application data in a PublicMessage, so the refusal has to come on
        // the sending side, before anything is produced.
        auto refused = protect_public(f.cs, keys, f.framed(content), std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, MlsErrc::InvalidContent);
      }

      // Private form: the given message opens with a fresh tree.
      {
        auto priv = decode_mls_message(hex_field(c, kind + "_priv"));
        ASSERT_TRUE(priv) << kind;
        auto tree = f.tree();
        // The tree is changed by this call: the key that opens the message is used up, which the
        // second attempt below depends on.
        auto ac = unprotect_private(f.cs, f.ctx, tree, f.sender_data_secret, f.lookup(), as_private(*priv));
        ASSERT_TRUE(ac) << kind << ": " << ac.error().message();
        EXPECT_EQ(tls::encode(ac->content.content), tls::encode(content)) << kind;
        EXPECT_EQ(ac->content.sender.sender_type(), SenderType::member);
        // The same message a second time: its key is gone.
        auto again = unprotect_private(f.cs, f.ctx, tree, f.sender_data_secret, f.lookup(), as_private(*priv));
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().code, MlsErrc::GenerationTooOld);
      }
      // Ours opens on the other side, padded to the block.
      {
        // Sender and receiver each get a tree grown from the same secret. With a shared one,
        // protecting the message would already have used up the key that opening it needs.
        auto send_tree = f.tree();
        auto recv_tree = f.tree();
        const auto signer = f.signer();
        ProtectKeys keys{f.ctx, signer, f.membership_key, f.sender_data_secret, &send_tree};
        // The tag goes along because a private commit carries it inside the encrypted part. The
        // last argument is the padding block size.
        auto ours = protect_private(f.cs, keys, f.framed(content), tag, 256);
        ASSERT_TRUE(ours) << kind << ": " << ours.error().message();
        // The AEAD tag of 16 bytes lies outside the padding. A ciphertext of 272 bytes, for
        // example, leaves 272 - 16 = 256, which is one full block.
        EXPECT_EQ((ours->ciphertext.size() - 16) % 256, 0u) << kind;
        auto ac = unprotect_private(f.cs, f.ctx, recv_tree, f.sender_data_secret, f.lookup(), *ours);
        ASSERT_TRUE(ac) << kind << ": " << ac.error().message();
        EXPECT_EQ(tls::encode(ac->content.content), tls::encode(content)) << kind;
        // Re-encoded through MLSMessage it decodes again.
        const Bytes wire = encode_mls_message(MLSMessage{ProtocolVersion::mls10, *ours});
        ASSERT_TRUE(decode_protocol_message(wire));
      }
    }
  }
}

TEST(MessageProtection, TamperedPrivateMessagesFail) {
  MLS_LOAD_VECTORS(all, "message-protection.json");
  const Fixture f(testing::suite1_cases(all).at(0));
  auto priv = *decode_mls_message(hex_field(testing::suite1_cases(all).at(0), "application_priv"));
  const PrivateMessage original = as_private(priv);

  // The codes show the order of the checks. Group and epoch are compared before decryption and
  // have their own codes. Authenticated data is bound to the encryption, so changing it breaks the
  // opening. The group context is covered only by the signature, so with a changed tree hash the
  // message still decrypts and then fails as InvalidSignature.
  struct Case {
    const char* what;
    std::function<void(PrivateMessage&, GroupContext&)> change;
    MlsErrc error;
  } cases[] = {
      {"ciphertext bit", [](PrivateMessage& m, GroupContext&) { m.ciphertext[20] ^= 1; }, MlsErrc::CryptoFailure},
      {"sender data bit", [](PrivateMessage& m, GroupContext&) { m.encrypted_sender_data[0] ^= 1; },
       MlsErrc::CryptoFailure},
      {"authenticated data", [](PrivateMessage& m, GroupContext&) { m.authenticated_data.push_back(1); },
       MlsErrc::CryptoFailure},
      {"other epoch", [](PrivateMessage& m, GroupContext&) { m.epoch += 1; }, MlsErrc::WrongEpoch},
      {"other group", [](PrivateMessage& m, GroupContext&) { m.group_id.push_back(0); }, MlsErrc::WrongGroup},
      {"changed context", [](PrivateMessage&, GroupContext& c) { c.tree_hash[0] ^= 1; }, MlsErrc::InvalidSignature},
  };
  for (const auto& k : cases) {
    PrivateMessage m = original;
    // The context is copied as well, since one row changes it and leaves the message alone.
    GroupContext ctx = f.ctx;
    k.change(m, ctx);
    // A new tree for each row, so that a key used up by an earlier row cannot turn the result into
    // GenerationTooOld.
    auto tree = f.tree();
    auto r = unprotect_private(f.cs, ctx, tree, f.sender_data_secret, f.lookup(), m);
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(r.error().code, k.error) << k.what << ": " << r.error().message();
  }
  // A damaged copy first does not cost the real message its key.
  {
    PrivateMessage damaged = original;
    damaged.ciphertext[20] ^= 1;
    auto tree = f.tree();
    ASSERT_FALSE(unprotect_private(f.cs, f.ctx, tree, f.sender_data_secret, f.lookup(), damaged));
    // Both calls share one tree on purpose. Had the failed attempt used up the key, this one would
    // end in GenerationTooOld, as the repeated message does in the vector test.
    auto r = unprotect_private(f.cs, f.ctx, tree, f.sender_data_secret, f.lookup(), original);
    ASSERT_TRUE(r) << r.error().message();
  }
  // A sender the lookup does not know.
  auto tree = f.tree();
  // The same message opens with these secrets above, so the only reason left for refusing it is
  // the missing signature key.
  auto r = unprotect_private(
      f.cs, f.ctx, tree, f.sender_data_secret, [](LeafIndex) { return std::optional<SignaturePublicKey>{}; },
      original);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, MlsErrc::UnknownLeaf);
}

}  // namespace
}  // namespace murmelo::e2e::mls
