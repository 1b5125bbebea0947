// HPKE base mode: RFC 9180 appendix A.1.1 for DHKEM(X25519), round trips and
// refusals for both KEMs, and the cipher-suite table.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "crypto/hpke.h"
#include "crypto/suite.h"
#include "hex.h"

namespace murmelo::e2e::crypto {
namespace {

using test::hex;
using test::unhex;

// Both suites share the KDF and the AEAD and differ in the KEM alone, so a case that passes for
// one and fails for the other points at KEM code or at the sizes it hands on.
constexpr HpkeSuite kX25519Suite{KemId::DhKemX25519Sha256, KdfId::HkdfSha256, AeadId::Aes128Gcm};
constexpr HpkeSuite kXWingSuite{KemId::XWing, KdfId::HkdfSha256, AeadId::Aes128Gcm};


// Follows one exchange from fixed seeds through each stage: key derivation, encapsulation, key
// schedule, sealing, export and opening. Every stage is compared with its own published value, so
// the first mismatch shows which stage went wrong. The ephemeral seed appears three times because
// the derandomized calls take the seed itself and not the pair derived from it.
TEST(Hpke, Rfc9180BaseX25519Aes128) {
  const Bytes info = unhex("4f6465206f6e2061204772656369616e2055726e");
  auto eph = kem_derive_key_pair(KemId::DhKemX25519Sha256,
                                 unhex("7268600d403fce431561aef583ee1613527cff655c1343f29812e66706df3234"));
  auto rcp = kem_derive_key_pair(KemId::DhKemX25519Sha256,
                                 unhex("6db9df30aa07dd42ee5e8181afdb977e538f5e1fec8a06223f33f7013e525037"));
  // A fatal assertion, since the lines below dereference both results.
  ASSERT_TRUE(eph && rcp);
  EXPECT_EQ(hex(eph->private_key.view()), "52cfecba95226f397f61acf842486a728f7b77b20e032d5ccc06eead583f4da3");
  EXPECT_EQ(hex(eph->public_key), "37fda3567bdbd628e88668c3c8d7e97d1d1253b6d4ea6d44c150f741f1bf4431");
  EXPECT_EQ(hex(rcp->private_key.view()), "461b1a38440f9d12882021c0ef60b6a74fa4405691e9f3cfe2c5aee10267ec02");
  EXPECT_EQ(hex(rcp->public_key), "3948cfe0ad1ddb695d780e59077195da6c56506b027329794ab02bca80815c4d");

  // Encapsulating with the ephemeral seed must go through the same derivation as the pair above.
  // This checks the KEM's shared secret before the key schedule mixes in the info and the suite.
  auto encap = kem_encap_derand(KemId::DhKemX25519Sha256, rcp->public_key,
                                unhex("7268600d403fce431561aef583ee1613527cff655c1343f29812e66706df3234"));
  ASSERT_TRUE(encap);
  EXPECT_EQ(hex(encap->shared_secret.view()), "fe03340bc6000a724932d44832fc8a166231d80bebd7d1fd33b4ef0edd3985f2");

  auto sender = hpke_setup_base_s_derand(kX25519Suite, rcp->public_key, info,
                                         unhex("7268600d403fce431561aef583ee1613527cff655c1343f29812e66706df3234"));
  ASSERT_TRUE(sender);
  // The encapsulated key of DHKEM is the ephemeral public key, so this is the same value as
  // eph->public_key.
  EXPECT_EQ(hex(sender->enc), "37fda3567bdbd628e88668c3c8d7e97d1d1253b6d4ea6d44c150f741f1bf4431");
  EXPECT_EQ(hex(sender->context.key()), "4531685d41d65f03dc48f6b8302c05b0");
  EXPECT_EQ(hex(sender->context.base_nonce()), "56d890e5accaaf011cff4b7d");
  EXPECT_EQ(hex(sender->context.exporter_secret()),
            "45fa57b0b4bb2bfac11df3b8b598214d8dbc7b670ba73d20be92ef4f57cc53d9");

  const Bytes pt = unhex("4265617574792069732074727574682c20747275746820626561757479");
  // The context counts its messages and XORs the count into the base nonce. Message 0 uses the
  // base nonce as it is, ending in 7d; message 1 uses one that ends in 7c. The two calls must
  // therefore stay in this order to match the vectors. Each ciphertext is 45 bytes, 29 of
  // plaintext and 16 of tag.
  auto ct0 = sender->context.seal(unhex("436f756e742d30"), pt);
  auto ct1 = sender->context.seal(unhex("436f756e742d31"), pt);
  ASSERT_TRUE(ct0 && ct1);
  EXPECT_EQ(hex(*ct0), "f938558b5d72f1a23810b4be2ab4f84331acc02fc97babc53a52ae8218a355a96d8770ac83d07bea87e13c512a");
  EXPECT_EQ(hex(*ct1), "af2d7e9ac9ae7e270f46ba1f975be53c09f8d875bdc8535458c2494e8a6eab251c03d0c22a56b8ca42c2063b84");

  // Exports come from the exporter secret and not from the message count, so taking them after two
  // seals gives the same bytes as taking them before. An empty exporter context and a context of
  // one zero byte are different inputs and give unrelated secrets.
  auto exported = sender->context.export_secret({}, 32);
  ASSERT_TRUE(exported);
  EXPECT_EQ(hex(exported->view()), "3853fe2b4035195a573ffc53856e77058e15d9ea064de3e59f4961d0095250ee");
  auto exported00 = sender->context.export_secret(unhex("00"), 32);
  ASSERT_TRUE(exported00);
  EXPECT_EQ(hex(exported00->view()), "2e8f0b54673c7029649d4eb9d5e33bf1872cf76d623ff164ac185da9e88c21a5");

  // The receiver opens both, in order.
  auto receiver = hpke_setup_base_r(kX25519Suite, sender->enc, rcp->private_key.view(), info);
  ASSERT_TRUE(receiver);
  // The receiver runs its own count from 0. Opening ct1 before ct0 would pair it with the nonce of
  // message 0 and fail.
  auto pt0 = receiver->open(unhex("436f756e742d30"), *ct0);
  auto pt1 = receiver->open(unhex("436f756e742d31"), *ct1);
  ASSERT_TRUE(pt0 && pt1);
  EXPECT_EQ(hex(pt1->view()), hex(pt));

  // A receiver that holds its public key comes to the same context.
  auto holder = hpke_setup_base_r(kX25519Suite, sender->enc, HpkeRecipientKey{rcp->private_key.view(), rcp->public_key},
                                  info);
  ASSERT_TRUE(holder);
  EXPECT_EQ(hex(holder->key()), "4531685d41d65f03dc48f6b8302c05b0");
  EXPECT_EQ(hex(holder->exporter_secret()), "45fa57b0b4bb2bfac11df3b8b598214d8dbc7b670ba73d20be92ef4f57cc53d9");
  // This context starts its own count at 0, so it opens ct0 although the other receiver has
  // already done so.
  auto held0 = holder->open(unhex("436f756e742d30"), *ct0);
  ASSERT_TRUE(held0);
  EXPECT_EQ(hex(held0->view()), hex(pt));
}

// Carries no state of its own: the suite is the parameter, and each TEST_P below runs once for
// each suite listed at the instantiation.
class HpkeBothKems : public ::testing::TestWithParam<HpkeSuite> {};

// One sealed message is opened correctly first, then again with one input changed at a time. The
// good open comes first so that the later refusals can be put down to the change and not to a
// broken setup.
TEST_P(HpkeBothKems, SingleShotRoundTripAndRefusals) {
  const HpkeSuite suite = GetParam();
  auto rcp = kem_generate_key_pair(suite.kem);
  // The streamed part is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(rcp) << rcp.error().message();
  const Bytes info = unhex("696e666f");
  const Bytes aad = unhex("616164");
  const Bytes pt = unhex("68656c6c6f");
  auto sealed = hpke_seal_base(suite, rcp->public_key, info, aad, pt);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->enc.size(), kem_sizes(suite.kem).enc);
  auto opened = hpke_open_base(suite, sealed->enc, rcp->private_key.view(), info, aad, sealed->ciphertext);
  ASSERT_TRUE(opened);
  EXPECT_EQ(hex(opened->view()), hex(pt));

  // A second pair of the same KEM has the right key length, so its refusal has to come from
  // authentication and not from a size check.
  auto other = kem_generate_key_pair(suite.kem);
  ASSERT_TRUE(other);
  // A flipped bit in enc still leaves input of valid length that both KEMs process. X25519 arrives
  // at another shared point, and in X-Wing the first byte belongs to the ML-KEM ciphertext, whose
  // implicit rejection yields another secret. Neither reports an error there; the mismatch shows
  // when the AEAD tag is checked.
  Bytes bad_enc = sealed->enc;
  bad_enc[0] ^= 1;
  Bytes bad_ct = sealed->ciphertext;
  bad_ct[0] ^= 1;
  // The members are views, so the buffers they point at, bad_enc and bad_ct among them, must
  // outlive the table.
  struct Bad {
    const char* what;
    BytesView enc, sk, info, aad, ct;
  };
  const Bad bad[] = {
      {"other key", sealed->enc, other->private_key.view(), info, aad, sealed->ciphertext},
      {"info", sealed->enc, rcp->private_key.view(), {}, aad, sealed->ciphertext},
      {"aad", sealed->enc, rcp->private_key.view(), info, {}, sealed->ciphertext},
      {"enc", bad_enc, rcp->private_key.view(), info, aad, sealed->ciphertext},
      {"ciphertext", sealed->enc, rcp->private_key.view(), info, aad, bad_ct},
  };
  for (const auto& b : bad) {
    auto r = hpke_open_base(suite, b.enc, b.sk, b.info, b.aad, b.ct);
    ASSERT_FALSE(r) << b.what;
    // All five causes give the same code, so a caller cannot tell from the error which input was
    // wrong.
    EXPECT_EQ(r.error().code, CryptoErrc::AuthenticationFailed) << b.what;
  }
  // A wrong length is reported apart from failed authentication: one byte missing from enc gives
  // InvalidLength, while one changed byte above gave AuthenticationFailed.
  auto short_enc = hpke_open_base(suite, BytesView(sealed->enc).first(sealed->enc.size() - 1),
                                  rcp->private_key.view(), info, aad, sealed->ciphertext);
  ASSERT_FALSE(short_enc);
  EXPECT_EQ(short_enc.error().code, CryptoErrc::InvalidLength);
  // The sending side checks the length of the recipient's key in the same way.
  auto short_pk = hpke_seal_base(suite, BytesView(rcp->public_key).first(rcp->public_key.size() - 1), info, aad, pt);
  ASSERT_FALSE(short_pk);
  EXPECT_EQ(short_pk.error().code, CryptoErrc::InvalidLength);
}

// The public key a recipient holds stands in for the one computed from its
// private key: with its own it opens, with any other the ciphertext fails to
// authenticate, and a malformed one is refused.
TEST_P(HpkeBothKems, RecipientWithItsPublicKey) {
  const HpkeSuite suite = GetParam();
  auto rcp = kem_generate_key_pair(suite.kem);
  auto other = kem_generate_key_pair(suite.kem);
  ASSERT_TRUE(rcp && other);
  const Bytes info = unhex("696e666f"), pt = unhex("68656c6c6f");
  auto sealed = hpke_seal_base(suite, rcp->public_key, info, {}, pt);
  ASSERT_TRUE(sealed);
  // Both halves of the pair are passed here, where the other test passes the bare private key and
  // lets the public one be computed.
  auto opened = hpke_open_base(suite, sealed->enc, HpkeRecipientKey{rcp->private_key.view(), rcp->public_key}, info,
                               {}, sealed->ciphertext);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(hex(opened->view()), hex(pt));

  Bytes flipped = rcp->public_key;
  // The last byte matters for X-Wing. Its public key is the ML-KEM key followed by 32 bytes of
  // X25519 key, and its combiner hashes only the X25519 part of the recipient's key. The flip
  // lands in that part and so changes the shared secret.
  flipped.back() ^= 1;
  // Unlike the table in the test above, each row names its own error, because wrong keys and badly
  // sized keys fail differently.
  struct Bad {
    const char* what;
    BytesView sk, pk;
    CryptoErrc code;
  };
  // The last row fixes a rule that is easy to break: an empty public key is an error and does not
  // mean that the key should be computed from the private one.
  const Bad bad[] = {
      {"another key's public key", rcp->private_key.view(), other->public_key, CryptoErrc::AuthenticationFailed},
      {"a changed public key", rcp->private_key.view(), flipped, CryptoErrc::AuthenticationFailed},
      {"another key's private key", other->private_key.view(), rcp->public_key, CryptoErrc::AuthenticationFailed},
      {"a short public key", rcp->private_key.view(), BytesView(rcp->public_key).first(rcp->public_key.size() - 1),
       CryptoErrc::InvalidLength},
      {"no public key", rcp->private_key.view(), {}, CryptoErrc::InvalidLength},
  };
  for (const auto& b : bad) {
    auto r = hpke_open_base(suite, sealed->enc, HpkeRecipientKey{b.sk, b.pk}, info, {}, sealed->ciphertext);
    ASSERT_FALSE(r) << b.what;
    EXPECT_EQ(r.error().code, b.code) << b.what;
  }
}

// One sealer for many recipients (a commit's path secrets): each ciphertext opens
// under its own key and info only, from several threads as from one.
TEST_P(HpkeBothKems, OneSealerServesManyRecipients) {
  const HpkeSuite suite = GetParam();
  const Bytes info = unhex("70617468"), pt = unhex("7365637265742d3332");
  // Made once for a suite and an info, then shared by both threads below without a lock, so seal
  // has to work when called concurrently on one object.
  auto sealer = HpkeBaseSealer::make(suite, info);
  ASSERT_TRUE(sealer);
  std::vector<KemKeyPair> rcps;
  for (int i = 0; i < 8; ++i) rcps.push_back(*kem_generate_key_pair(suite.kem));
  // One slot for each recipient, allocated before the threads start. Each thread assigns to its
  // own elements and the vector is never resized, so the writes need no lock. The optional gives a
  // slot an empty state until its result arrives.
  std::vector<std::optional<CryptoResult<HpkeCiphertext>>> sealed(rcps.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before those objects go away.
    threads.emplace_back([&, t] {
      // Thread 0 takes recipients 0, 2, 4 and 6, and thread 1 takes 1, 3, 5 and 7, so no slot is
      // written twice.
      for (std::size_t i = t; i < rcps.size(); i += 2) sealed[i] = sealer->seal(rcps[i].public_key, {}, pt);
    });
  }
  // Joining is also what makes the threads' writes visible here; the results must not be read
  // before it.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < rcps.size(); ++i) {
    // One star reaches the result inside the optional, which is tested for success; the second
    // star in the next line reaches the ciphertext.
    ASSERT_TRUE(*sealed[i]) << i;
    const auto& ct = **sealed[i];
    auto opened = hpke_open_base(suite, ct.enc, rcps[i].private_key.view(), info, {}, ct.ciphertext);
    ASSERT_TRUE(opened) << i;
    EXPECT_EQ(hex(opened->view()), hex(pt));
    // The neighbour wraps round at the end: recipient 7 is checked against the key of recipient 0.
    const auto& other = rcps[(i + 1) % rcps.size()];
    EXPECT_FALSE(hpke_open_base(suite, ct.enc, other.private_key.view(), info, {}, ct.ciphertext)) << i;
    EXPECT_FALSE(hpke_open_base(suite, ct.enc, rcps[i].private_key.view(), {}, {}, ct.ciphertext)) << i;
  }
  auto short_pk = sealer->seal(BytesView(rcps[0].public_key).first(rcps[0].public_key.size() - 1), {}, pt);
  ASSERT_FALSE(short_pk);
  EXPECT_EQ(short_pk.error().code, CryptoErrc::InvalidLength);
}

// Checks the two stateful contexts against each other where there are no published values, as for
// X-Wing here: exports must agree, and messages must open in the order they were sealed.
TEST_P(HpkeBothKems, ContextsKeepOrderAndAgreeOnExports) {
  const HpkeSuite suite = GetParam();
  auto rcp = kem_generate_key_pair(suite.kem);
  ASSERT_TRUE(rcp);
  // The info must be the same bytes on both sides, since it feeds the key schedule; with another
  // value the contexts would share neither keys nor exports.
  auto sender = hpke_setup_base_s(suite, rcp->public_key, unhex("01"));
  ASSERT_TRUE(sender);
  auto receiver = hpke_setup_base_r(suite, sender->enc, rcp->private_key.view(), unhex("01"));
  ASSERT_TRUE(receiver);
  auto out_exp = sender->context.export_secret(as_bytes("MLS 1.0 external init secret"), 32);
  auto in_exp = receiver->export_secret(as_bytes("MLS 1.0 external init secret"), 32);
  ASSERT_TRUE(out_exp && in_exp);
  EXPECT_TRUE(*out_exp == *in_exp);

  auto c0 = sender->context.seal({}, unhex("00"));
  auto c1 = sender->context.seal({}, unhex("11"));
  ASSERT_TRUE(c0 && c1);
  EXPECT_NE(*c0, *c1);  // a fresh nonce per message
  // The receiver expects message 0 first: message 1 does not open in its place,
  // and the failed attempt does not move the sequence on.
  auto early = receiver->open({}, *c1);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().code, CryptoErrc::AuthenticationFailed);
  // Had the failed attempt advanced the count, c0 would now be tried with the nonce of message 1
  // and fail. After this success the count is 1, which is what c1 needs.
  auto p0 = receiver->open({}, *c0);
  auto p1 = receiver->open({}, *c1);
  ASSERT_TRUE(p0 && p1);
  EXPECT_EQ(hex(p1->view()), "11");
}

// The same input must give the same pair, and other input another pair. The public key is then
// recomputed from the private one, so the two halves returned together are known to belong
// together.
TEST_P(HpkeBothKems, DeriveKeyPairIsDeterministic) {
  const HpkeSuite suite = GetParam();
  const Bytes ikm(32, 0x42);
  auto a = kem_derive_key_pair(suite.kem, ikm);
  auto b = kem_derive_key_pair(suite.kem, ikm);
  auto c = kem_derive_key_pair(suite.kem, Bytes(32, 0x43));
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->private_key == b->private_key);
  EXPECT_EQ(a->public_key, b->public_key);
  EXPECT_NE(a->public_key, c->public_key);
  auto pub = kem_public_key(suite.kem, a->private_key.view());
  ASSERT_TRUE(pub);
  EXPECT_EQ(*pub, a->public_key);
  EXPECT_EQ(a->public_key.size(), kem_sizes(suite.kem).public_key);
  EXPECT_EQ(a->private_key.size(), kem_sizes(suite.kem).private_key);
}

// The generator's text becomes the last part of the test name, so it must be unique for each suite
// and hold letters, digits or underscores only. A third KEM would need a name of its own, because
// everything but XWing is called X25519 here.
INSTANTIATE_TEST_SUITE_P(Kems, HpkeBothKems, ::testing::Values(kX25519Suite, kXWingSuite),
                         [](const auto& p) { return p.param.kem == KemId::XWing ? "XWing" : "X25519"; });

TEST(CipherSuite, TableAndUnknownIds) {
  for (std::uint16_t id : {kSuiteX25519, kSuiteXWing}) {
    auto s = CipherSuite::by_id(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id(), id);
    EXPECT_EQ(s->hash_size(), 32u);
    EXPECT_EQ(s->aead_key_size(), 16u);
    EXPECT_EQ(s->aead_nonce_size(), 12u);
    EXPECT_EQ(s->signature_scheme(), 0x0807);
  }
  // Literal ids pin the numbers themselves, apart from the named constants used in the loop above.
  EXPECT_EQ(CipherSuite::by_id(0x0001)->hpke().kem, KemId::DhKemX25519Sha256);
  EXPECT_EQ(CipherSuite::by_id(0x0010)->hpke().kem, KemId::XWing);
  // 1120 bytes are an ML-KEM-768 ciphertext of 1088 and an X25519 public key of 32.
  EXPECT_EQ(CipherSuite::by_id(0x0010)->kem_sizes().enc, 1120u);
  // The unknown ids include the direct neighbours of the two known ones, 0x0000 and 0x0002 around
  // 0x0001 and 0x000f below 0x0010, and the largest 16-bit value.
  for (std::uint16_t id : {0x0000, 0x0002, 0x0003, 0x000f, 0xffff}) {
    auto s = CipherSuite::by_id(id);
    ASSERT_FALSE(s) << id;
    EXPECT_EQ(s.error().code, CryptoErrc::UnsupportedAlgorithm);
  }
}

// Signs with a fresh key, then checks that the signature holds for its own message and not for
// another of the same length. The last line derives the public key from the private one and
// expects the generated half.
TEST(CipherSuite, SignsAndVerifiesWithEd25519) {
  auto s = CipherSuite::by_id(kSuiteX25519);
  ASSERT_TRUE(s);
  auto key = s->signature_generate();
  ASSERT_TRUE(key);
  auto sig = s->sign(key->private_key.view(), unhex("00"));
  ASSERT_TRUE(sig);
  EXPECT_TRUE(s->verify(key->public_key, unhex("00"), *sig));
  EXPECT_FALSE(s->verify(key->public_key, unhex("01"), *sig));
  EXPECT_EQ(*s->signature_public_key(key->private_key.view()), key->public_key);
}

}  // namespace
}  // namespace murmelo::e2e::crypto
