// The labelled constructions of MLS against the crypto-basics vectors.
#include <gtest/gtest.h>

#include "mls/cipher_suite.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;

using testing::view_bytes;
using testing::suite1;

// Runs the labelled hash, derivation, signing and encryption functions on recorded inputs.
// Deterministic results are compared byte for byte with the recorded output. Signatures and
// ciphertexts are checked in both directions instead: the recorded one must be accepted, and a
// newly made one must verify or open again. The second test repeats the encryption round trip on
// both suites without recorded data.
TEST(CryptoBasicsVectors, LabelledConstructions) {
  MLS_LOAD_VECTORS(all, "crypto-basics.json");
  const auto cases = testing::suite1_cases(all);
  // With no cases the loop would check nothing and the test would still pass.
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  for (const auto& c : cases) {
    const auto& rh = c.at("ref_hash").as_object();
    EXPECT_EQ(ref_hash(cs, rh.at("label").as_string(), hex_field(rh, "value")), hex_field(rh, "out"));

    const auto& ewl = c.at("expand_with_label").as_object();
    EXPECT_EQ(view_bytes(expand_with_label(cs, hex_field(ewl, "secret"), ewl.at("label").as_string(),
                                           hex_field(ewl, "context"), ewl.at("length").to_number<std::size_t>())),
              hex_field(ewl, "out"));

    const auto& ds = c.at("derive_secret").as_object();
    EXPECT_EQ(view_bytes(derive_secret(cs, hex_field(ds, "secret"), ds.at("label").as_string())),
              hex_field(ds, "out"));

    // The generation enters the derivation too, so the same secret and label give another output
    // for each generation.
    const auto& dts = c.at("derive_tree_secret").as_object();
    EXPECT_EQ(view_bytes(derive_tree_secret(cs, hex_field(dts, "secret"), dts.at("label").as_string(),
                                            dts.at("generation").to_number<std::uint32_t>(),
                                            dts.at("length").to_number<std::size_t>())),
              hex_field(dts, "out"));

    const auto& swl = c.at("sign_with_label").as_object();
    const auto label = std::string(swl.at("label").as_string());
    const auto content = hex_field(swl, "content");
    // The recorded signature tests verification by itself, before our own signing is involved.
    EXPECT_TRUE(verify_with_label(cs, hex_field(swl, "pub"), label, content, hex_field(swl, "signature")));
    auto sig = sign_with_label(cs, hex_field(swl, "priv"), label, content);
    ASSERT_TRUE(sig);
    EXPECT_TRUE(verify_with_label(cs, hex_field(swl, "pub"), label, content, *sig));
    // The label is bound into the signature.
    EXPECT_FALSE(verify_with_label(cs, hex_field(swl, "pub"), label + "x", content, *sig));

    const auto& e = c.at("encrypt_with_label").as_object();
    const auto elabel = std::string(e.at("label").as_string());
    const auto ctx = hex_field(e, "context");
    const auto pt = hex_field(e, "plaintext");
    HPKECiphertext given{hex_field(e, "kem_output"), hex_field(e, "ciphertext")};
    // Opening the recorded ciphertext shows that the receiving side agrees with other
    // implementations, which a round trip alone could not.
    auto opened = decrypt_with_label(cs, hex_field(e, "priv"), elabel, ctx, given);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(view_bytes(*opened), pt);
    // Sealing uses fresh randomness, so the result can't be compared with the recorded ciphertext
    // and is opened again instead.
    auto sealed = encrypt_with_label(cs, hex_field(e, "pub"), elabel, ctx, pt);
    ASSERT_TRUE(sealed);
    auto reopened = decrypt_with_label(cs, hex_field(e, "priv"), elabel, ctx, *sealed);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(view_bytes(*reopened), pt);
    // Key, label and ciphertext are unchanged, so only the other context can cause the refusal.
    auto wrong_ctx = decrypt_with_label(cs, hex_field(e, "priv"), elabel, Bytes{1}, *sealed);
    EXPECT_FALSE(wrong_ctx);
  }
}

// Suite 0x0010 has no public vectors: its labelled encryption round-trips and
// refuses another label.
TEST(CipherSuites, BothSuitesSealAndSign) {
  for (auto id : {CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519,
                  CipherSuiteId::MLS_128_MLKEM768X25519_AES128GCM_SHA256_Ed25519}) {
    auto cs = CipherSuite::get(id);
    ASSERT_TRUE(cs);
    auto kp = cs->generate_hpke_key_pair();
    ASSERT_TRUE(kp) << kp.error().message();
    const Bytes pt{1, 2, 3, 4};
    auto ct = encrypt_with_label(*cs, kp->public_key, "UpdatePathNode", Bytes{9}, pt);
    ASSERT_TRUE(ct);
    auto back = decrypt_with_label(*cs, kp->private_key.view(), "UpdatePathNode", Bytes{9}, *ct);
    ASSERT_TRUE(back);
    EXPECT_EQ(view_bytes(*back), pt);
    // Only the label differs from the successful call above, so a ciphertext made for one purpose
    // does not open under another.
    EXPECT_FALSE(decrypt_with_label(*cs, kp->private_key.view(), "Welcome", Bytes{9}, *ct));
    // The same 32-byte seed must give the same key pair, because members derive tree node keys
    // separately from shared path secrets and have to arrive at equal public keys.
    auto derived1 = cs->derive_hpke_key_pair(Bytes(32, 7));
    auto derived2 = cs->derive_hpke_key_pair(Bytes(32, 7));
    ASSERT_TRUE(derived1 && derived2);
    EXPECT_EQ(derived1->public_key, derived2->public_key);
  }
  // The cast makes an id that is neither of the two suites above; it must give an error, not a
  // default suite.
  auto unknown = CipherSuite::get(static_cast<CipherSuiteId>(2));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, MlsErrc::UnsupportedCipherSuite);
}

}  // namespace
}  // namespace murmelo::e2e::mls
