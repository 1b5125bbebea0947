// The key schedule, the PSK secret and the transcript hashes against their vectors.
#include <gtest/gtest.h>

#include "mls/key_schedule.h"
#include "mls/transcript_hash.h"
#include "mls/vectors.h"

namespace murmelo::e2e::mls {
namespace {

using testing::hex_field;

using testing::view_bytes;
using testing::suite1;

// Feeds recorded inputs to the derivations and compares the outputs byte for byte. In the first
// test the epochs form a chain: the init secret derived in one epoch is the input of the next, so
// they have to run in order and only the first init secret is read from the vector. The other two
// tests treat each case by itself. One folds a list of external PSKs into a single secret, the
// other carries the transcript hashes across one commit.
TEST(KeyScheduleVectors, EveryEpoch) {
  MLS_LOAD_VECTORS(all, "key-schedule.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  for (const auto& c : cases) {
    const Bytes group_id = hex_field(c, "group_id");
    SecretBytes init = SecretBytes::copy_of(hex_field(c, "initial_init_secret"));
    // The epoch number is not read from the vector: it is the position in the epochs array, so the
    // first entry is epoch 0 and the third is epoch 2.
    std::uint64_t epoch = 0;
    for (const auto& ev : c.at("epochs").as_array()) {
      const auto& e = ev.as_object();
      GroupContext ctx;
      ctx.cipher_suite = cs.id();
      ctx.group_id = group_id;
      ctx.epoch = epoch;
      ctx.tree_hash = hex_field(e, "tree_hash");
      ctx.confirmed_transcript_hash = hex_field(e, "confirmed_transcript_hash");
      // The encoded context goes into the derivation. If it differed, the secrets below would
      // differ too and hide the cause, so the test stops here.
      ASSERT_EQ(tls::encode(ctx), hex_field(e, "group_context")) << epoch;

      auto s = key_schedule::derive(cs, init.view(), hex_field(e, "commit_secret"), hex_field(e, "psk_secret"), ctx);
      EXPECT_EQ(view_bytes(s.joiner_secret), hex_field(e, "joiner_secret")) << epoch;
      EXPECT_EQ(view_bytes(s.welcome_secret), hex_field(e, "welcome_secret")) << epoch;
      EXPECT_EQ(view_bytes(s.init_secret), hex_field(e, "init_secret")) << epoch;
      EXPECT_EQ(view_bytes(s.sender_data_secret), hex_field(e, "sender_data_secret")) << epoch;
      EXPECT_EQ(view_bytes(s.encryption_secret), hex_field(e, "encryption_secret")) << epoch;
      EXPECT_EQ(view_bytes(s.exporter_secret), hex_field(e, "exporter_secret")) << epoch;
      EXPECT_EQ(view_bytes(s.epoch_authenticator), hex_field(e, "epoch_authenticator")) << epoch;
      EXPECT_EQ(view_bytes(s.external_secret), hex_field(e, "external_secret")) << epoch;
      EXPECT_EQ(view_bytes(s.confirmation_key), hex_field(e, "confirmation_key")) << epoch;
      EXPECT_EQ(view_bytes(s.membership_key), hex_field(e, "membership_key")) << epoch;
      EXPECT_EQ(view_bytes(s.resumption_psk), hex_field(e, "resumption_psk")) << epoch;

      // The external secret is the seed of an HPKE key pair, and the vector records only the
      // public half.
      auto ext = cs.derive_hpke_key_pair(s.external_secret.view());
      ASSERT_TRUE(ext);
      EXPECT_EQ(ext->public_key, hex_field(e, "external_pub")) << epoch;

      const auto& x = e.at("exporter").as_object();
      EXPECT_EQ(view_bytes(key_schedule::exporter(cs, s.exporter_secret.view(), x.at("label").as_string(),
                                                  hex_field(x, "context"), x.at("length").to_number<std::size_t>())),
                hex_field(x, "secret"))
          << epoch;

      // A joiner starting from the joiner secret reaches the same epoch.
      auto j = key_schedule::from_joiner(cs, s.joiner_secret.view(), hex_field(e, "psk_secret"), ctx);
      // The epoch secret is not compared with the vector above, only between the two paths. The
      // equal init secret shows that both sides would also enter the next epoch with the same
      // input.
      EXPECT_EQ(view_bytes(j.epoch_secret), view_bytes(s.epoch_secret));
      EXPECT_EQ(view_bytes(j.init_secret), view_bytes(s.init_secret));

      // This has to stay last in the loop body, because the move empties s.init_secret, which the
      // checks above still read.
      init = std::move(s.init_secret);
      ++epoch;
    }
  }
}

TEST(PskSecretVectors, ExternalPsks) {
  MLS_LOAD_VECTORS(all, "psk_secret.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  for (const auto& c : cases) {
    std::vector<key_schedule::PskInput> psks;
    for (const auto& pv : c.at("psks").as_array()) {
      const auto& p = pv.as_object();
      // The order of the array is kept on purpose. MLS mixes the index of each PSK and the length
      // of the list into the derivation, so the same PSKs in another order give another secret.
      psks.push_back({PreSharedKeyID{ExternalPsk{hex_field(p, "psk_id")}, hex_field(p, "psk_nonce")},
                      SecretBytes::copy_of(hex_field(p, "psk"))});
    }
    EXPECT_EQ(view_bytes(key_schedule::psk_secret(cs, psks)), hex_field(c, "psk_secret")) << psks.size();
  }
}

TEST(TranscriptHashVectors, CommitUpdatesBothHashes) {
  MLS_LOAD_VECTORS(all, "transcript-hashes.json");
  const auto cases = testing::suite1_cases(all);
  ASSERT_FALSE(cases.empty());
  const auto cs = suite1();
  for (const auto& c : cases) {
    auto ac = tls::decode<AuthenticatedContent>(hex_field(c, "authenticated_content"));
    ASSERT_TRUE(ac) << tls::to_string(ac.error());
    ASSERT_EQ(ac->content.content_type(), ContentType::commit);
    // The tag is optional in the type but is dereferenced in each check below, so its presence is
    // settled first.
    ASSERT_TRUE(ac->auth.confirmation_tag);
    // The order follows the data: the confirmed hash is built from the old interim hash and the
    // commit, the tag is a MAC over the confirmed hash, and the new interim hash takes in that
    // tag. The confirmed hash therefore cannot cover the tag.
    const Bytes confirmed = transcript::confirmed_hash(cs, hex_field(c, "interim_transcript_hash_before"), *ac);
    EXPECT_EQ(confirmed, hex_field(c, "confirmed_transcript_hash_after"));
    EXPECT_TRUE(transcript::verify_confirmation_tag(cs, hex_field(c, "confirmation_key"), confirmed,
                                                    *ac->auth.confirmation_tag));
    // The same tag under another key must fail, or a check that accepts everything would pass the
    // line above.
    EXPECT_FALSE(transcript::verify_confirmation_tag(cs, Bytes(32, 0), confirmed, *ac->auth.confirmation_tag));
    EXPECT_EQ(transcript::interim_hash(cs, confirmed, *ac->auth.confirmation_tag),
              hex_field(c, "interim_transcript_hash_after"));
  }
}

}  // namespace
}  // namespace murmelo::e2e::mls
