// Key packages and their references, checked through the welcome vectors: the
// Welcome names the key package by its reference, its secrets open with the
// init key, and its GroupInfo opens, verifies and confirms with the secrets
// derived here.
#include <gtest/gtest.h>

#include "mls/key_package.h"
#include "mls/key_schedule.h"
#include "mls/mls_message.h"
#include "mls/transcript_hash.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;

using testing::suite1;

// Opens a Welcome by hand, one primitive at a time, where a join would do it in one call. Each
// step feeds the next: the reference picks the entry, the entry yields the joiner secret, and that
// secret yields both the GroupInfo key and the epoch's confirmation key. ASSERT guards the values
// that later steps need, EXPECT the final signature and tag. The second test edits a good key
// package in one place at a time and checks which error verify_key_package gives.
TEST(WelcomeVectors, KeyPackageReferenceSecretsAndGroupInfo) {
  MLS_LOAD_VECTORS(all, "welcome.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  for (const auto& c : cases) {
    auto kp_msg = decode_mls_message(hex_field(c, "key_package"));
    ASSERT_TRUE(kp_msg);
    const auto& kp = std::get<KeyPackage>(kp_msg->message);
    ASSERT_TRUE(verify_key_package(cs, kp));

    auto w_msg = decode_mls_message(hex_field(c, "welcome"));
    ASSERT_TRUE(w_msg);
    const auto& welcome = std::get<Welcome>(w_msg->message);
    const auto ref = key_package_ref(cs, kp);
    // Points into welcome.secrets, which w_msg owns, and stays null when no entry carries our
    // reference.
    const EncryptedGroupSecrets* mine = nullptr;
    for (const auto& s : welcome.secrets) {
      if (s.new_member == ref) mine = &s;
    }
    ASSERT_NE(mine, nullptr) << "the Welcome does not name the key package";

    // The encrypted group info goes in as context, so these secrets open only beside the GroupInfo
    // they were sent with.
    auto gs_bytes = decrypt_with_label(cs, hex_field(c, "init_priv"), "Welcome", welcome.encrypted_group_info,
                                       mine->encrypted_group_secrets);
    ASSERT_TRUE(gs_bytes) << gs_bytes.error().message();
    auto gs = tls::decode<GroupSecrets>(gs_bytes->view());
    ASSERT_TRUE(gs);
    // The empty PSK arguments to welcome_secret and from_joiner below are right only while the
    // Welcome names no PSKs.
    ASSERT_TRUE(gs->psks.empty());

    auto ws = key_schedule::welcome_secret(cs, gs->joiner_secret.view(), {});
    auto key = key_schedule::welcome_key(cs, ws.view());
    auto nonce = key_schedule::welcome_nonce(cs, ws.view());
    auto gi_bytes = cs.open(key.view(), nonce.view(), {}, welcome.encrypted_group_info);
    ASSERT_TRUE(gi_bytes);
    auto gi = tls::decode<GroupInfo>(gi_bytes->view());
    ASSERT_TRUE(gi);
    EXPECT_TRUE(verify_with_label(cs, hex_field(c, "signer_pub"), "GroupInfoTBS", group_info_tbs(*gi),
                                  gi->signature));

    // The group context comes from the GroupInfo just opened, so a matching tag also shows that
    // the joiner secret and this context belong together.
    auto epoch = key_schedule::from_joiner(cs, gs->joiner_secret.view(), {}, gi->group_context);
    EXPECT_TRUE(transcript::verify_confirmation_tag(cs, epoch.confirmation_key.view(),
                                                    gi->group_context.confirmed_transcript_hash,
                                                    gi->confirmation_tag));
  }
}

TEST(KeyPackages, TamperedKeyPackagesAreRefused) {
  MLS_LOAD_VECTORS(all, "welcome.json");
  const auto cs = suite1();
  const auto kp = std::get<KeyPackage>(decode_mls_message(hex_field(testing::suite1_cases(all).at(0), "key_package"))->message);
  // Every change also makes the signature stale, so the expected code tells which check comes
  // first. The suite and the reused init key are reported by their own codes, which means that
  // both are looked at before the signature.
  struct Case {
    const char* what;
    std::function<void(KeyPackage&)> change;
    MlsErrc error;
  } cases[] = {
      {"init key", [](KeyPackage& k) { k.init_key[0] ^= 1; }, MlsErrc::InvalidSignature},
      {"leaf credential",
       [](KeyPackage& k) { std::get<BasicCredential>(k.leaf_node.credential.content).identity.push_back('x'); },
       MlsErrc::InvalidSignature},
      {"suite", [](KeyPackage& k) { k.cipher_suite = static_cast<CipherSuiteId>(3); }, MlsErrc::UnsupportedCipherSuite},
      {"init key reused", [](KeyPackage& k) { k.init_key = k.leaf_node.encryption_key; }, MlsErrc::InvalidLeafNode},
  };
  for (const auto& k : cases) {
    // A new copy for each row keeps the changes from adding up.
    KeyPackage changed = kp;
    k.change(changed);
    auto r = verify_key_package(cs, changed);
    ASSERT_FALSE(r) << k.what;
    EXPECT_EQ(r.error().code, k.error) << k.what;
  }
}

}  // namespace
}  // namespace murmelo::e2e::mls
