// X25519 and Ed25519: RFC known answers and the refusals of strict verification.
#include <gtest/gtest.h>

#include <vector>

#include "crypto/ed25519.h"
#include "crypto/x25519.h"
#include "hex.h"

namespace murmelo::e2e::crypto {
namespace {

using test::hex;
using test::unhex;

// Each side combines its own private key with the other's public key, and both must reach the
// published shared secret.
TEST(X25519, Rfc7748DiffieHellman) {
  const Bytes a = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes b = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  auto pa = x25519_public_key(a);
  auto pb = x25519_public_key(b);
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(hex(*pa), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex(*pb), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  auto ab = x25519(a, *pb);
  auto ba = x25519(b, *pa);
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(hex(ab->view()), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_TRUE(*ab == *ba);
}

// The public key comes from the Edwards curve's fixed-base table; it must be the
// ladder's from the base point (9) for any key, the clamped bits and edge scalars too.
TEST(X25519, PublicKeyIsTheLadderFromTheBasePoint) {
  // Coordinates are little-endian, so the value 9 sits in the first byte.
  Bytes base(32, 0);
  base[0] = 9;
  // X25519 clamps a private key before use: it clears the low three bits and the top bit and sets
  // bit 254. The all-zero key thus becomes 2^254 and still has a public key. The last entry is
  // 2^254 + 8, which clamping leaves as it is.
  std::vector<Bytes> keys = {Bytes(32, 0), Bytes(32, 0xff), Bytes(32, 0x80), Bytes(32, 0x01),
                             unhex("0800000000000000000000000000000000000000000000000000000000000040")};
  for (int i = 0; i < 200; ++i) {
    const auto pair = x25519_generate();
    ASSERT_TRUE(pair);
    // The bytes are copied because the generated pair is gone at the end of the iteration.
    keys.emplace_back(pair->private_key.view().begin(), pair->private_key.view().end());
  }
  for (const auto& sk : keys) {
    auto pk = x25519_public_key(sk);
    // With the base point as the peer, the shared secret is by definition the public key of sk,
    // here computed by the general exchange.
    auto ladder = x25519_exchange(sk, base);
    ASSERT_TRUE(pk && ladder) << hex(sk);
    EXPECT_EQ(hex(*pk), hex(ladder->shared_secret.view())) << hex(sk);
    // The exchange also returns the caller's own public key, which must agree with the other two
    // results.
    EXPECT_EQ(hex(ladder->public_key), hex(*pk)) << hex(sk);
  }
}

TEST(X25519, LowOrderAndMalformedKeysAreRefused) {
  auto pair = x25519_generate();
  ASSERT_TRUE(pair);
  // Points of order 2, 4 and 8 give an all-zero secret.
  for (const char* low : {"0000000000000000000000000000000000000000000000000000000000000000",
                          "0100000000000000000000000000000000000000000000000000000000000000",
                          "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
    auto r = x25519(pair->private_key.view(), unhex(low));
    ASSERT_FALSE(r) << low;
    EXPECT_EQ(r.error().code, CryptoErrc::InvalidKey) << low;
  }
  // Wrong sizes have their own error code, apart from unusable points: a peer key one byte short,
  // then a private key one byte long.
  EXPECT_EQ(x25519(pair->private_key.view(), Bytes(31, 1)).error().code, CryptoErrc::InvalidLength);
  EXPECT_EQ(x25519_public_key(Bytes(33, 1)).error().code, CryptoErrc::InvalidLength);
}

// Adds the group order L to the little-endian scalar in sig[32..64).
Bytes add_order_to_s(Bytes sig) {
  // Adding L leaves [S]B unchanged, because L is the order of the base point. The changed
  // signature still satisfies the curve equation, so a range check on S is what has to refuse it.
  const Bytes order = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Byte-wise addition with carry: 0xff + 0xed is 0x1ec, which stores 0xec and carries 1. A
    // canonical S is below L, so the sum stays below 2^254 and no carry is lost at the end.
    const unsigned v = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  return sig;
}

TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    const char* seed;
    const char* pub;
    const char* msg;
    const char* sig;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
       "d25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
       "387b2eaeb4302aeeb00d291612bb0c00"},
  };
  // Ed25519 signatures are deterministic, so the output can be compared byte for byte. The first
  // case signs an empty message.
  for (const auto& c : cases) {
    auto pub = ed25519_public_key(unhex(c.seed));
    ASSERT_TRUE(pub);
    EXPECT_EQ(hex(*pub), c.pub);
    auto sig = ed25519_sign(unhex(c.seed), unhex(c.msg));
    ASSERT_TRUE(sig);
    EXPECT_EQ(hex(*sig), c.sig);
    EXPECT_TRUE(ed25519_verify(*pub, unhex(c.msg), *sig));
  }
}

TEST(Ed25519, StrictVerificationRefusals) {
  auto pair = ed25519_generate();
  ASSERT_TRUE(pair);
  const Bytes msg = unhex("0102");
  auto sig = ed25519_sign(pair->private_key.view(), msg);
  ASSERT_TRUE(sig);
  // The untouched signature has to pass first; without that, the refusals below would prove
  // nothing.
  ASSERT_TRUE(ed25519_verify(pair->public_key, msg, *sig));

  Bytes wrong_msg = msg;
  wrong_msg[0] ^= 1;
  Bytes flipped = *sig;
  // Byte 5 lies in the first half of the signature, which holds R; S fills the second half.
  flipped[5] ^= 1;
  // y = p encodes the identity non-canonically; y = p + 1 likewise for y = 1.
  const Bytes noncanonical = unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const Bytes identity = unhex("0100000000000000000000000000000000000000000000000000000000000000");
  // An order-8 point.
  const Bytes order8 = unhex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  Bytes identity_sig(64, 0);
  identity_sig[0] = 1;  // R = identity, S = 0: passes [S]B = R + [k]A for A = identity
  Bytes r_noncanonical = *sig;
  // Replaces R, the first 32 bytes, and leaves S as signed.
  std::copy(noncanonical.begin(), noncanonical.end(), r_noncanonical.begin());
  // Named: a view into a temporary would be gone before the checks read it.
  const Bytes s_plus_l = add_order_to_s(*sig);
  // Confirms that the helper really pushed S out of range, so the "S + L" row tests what its label
  // says.
  ASSERT_FALSE(ed25519_scalar_is_canonical(BytesView(s_plus_l).last(32)));

  // The byte fields are views, so the buffers they point to must outlive the table.
  struct Bad {
    const char* what;
    BytesView pub, msg, sig;
  };
  // Most rows alter one part of a valid triple. The identity and order-8 rows use the crafted
  // signature instead; for the order-8 key the plain equation holds when the hash scalar k is a
  // multiple of 8.
  const Bad bad[] = {
      {"other message", pair->public_key, wrong_msg, *sig},
      {"flipped R", pair->public_key, msg, flipped},
      {"S + L", pair->public_key, msg, s_plus_l},
      {"identity key and signature", identity, msg, identity_sig},
      {"order-8 key", order8, msg, identity_sig},
      {"non-canonical key", noncanonical, msg, *sig},
      {"non-canonical R", pair->public_key, msg, r_noncanonical},
      {"short signature", pair->public_key, msg, BytesView(*sig).first(63)},
      {"short key", BytesView(pair->public_key).first(31), msg, *sig},
  };
  for (const auto& b : bad) EXPECT_FALSE(ed25519_verify(b.pub, b.msg, b.sig)) << b.what;
}

TEST(Ed25519, SmallOrderPointsAreRecognised) {
  // The curve has eight points whose order divides 8. Neighbouring entries that differ just in the
  // top bit of the last byte are a point and its negative, as that bit is the sign of x.
  const char* small[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
      // x = 0 with the sign bit set: second encodings of y = 1 and y = -1.
      "0100000000000000000000000000000000000000000000000000000000000080",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
  };
  for (const char* p : small) EXPECT_FALSE(ed25519_point_is_acceptable(unhex(p))) << p;
  // The base point is fine.
  EXPECT_TRUE(ed25519_point_is_acceptable(unhex("5866666666666666666666666666666666666666666666666666666666666666")));
  // The two sides of the limit: L itself is refused and L - 1 is accepted. They differ in the
  // lowest byte, 0xed against 0xec.
  EXPECT_FALSE(ed25519_scalar_is_canonical(unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010")));
  EXPECT_TRUE(ed25519_scalar_is_canonical(unhex("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010")));
}

TEST(Ed25519, WrongSeedSize) {
  // An empty message is valid, as the first known answer shows, so the error comes from the
  // 31-byte seed.
  EXPECT_EQ(ed25519_sign(Bytes(31, 0), {}).error().code, CryptoErrc::InvalidLength);
  // A seed is exactly 32 bytes; a 64-byte input is refused, not cut down to its first half.
  EXPECT_EQ(ed25519_from_seed(Bytes(64, 0)).error().code, CryptoErrc::InvalidLength);
}

}  // namespace
}  // namespace murmelo::e2e::crypto
