// Known answers and failure cases for the hash, MAC, KDF and AEAD primitives.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "crypto/aead.h"
#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"
#include "crypto/secret.h"
#include "hex.h"

namespace murmelo::e2e::crypto {
namespace {

using test::hex;
using test::unhex;

// The empty input is included because it leaves the hash with nothing but padding to process.
TEST(Hash, KnownAnswers) {
  struct Case {
    HashAlg alg;
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {HashAlg::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {HashAlg::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {HashAlg::Sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {HashAlg::Sha3_256, "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
      {HashAlg::Sha3_512, "abc",
       "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e39340"
       "57340b4cf408d5a56592f8274eec53f0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(hash(c.alg, as_bytes(c.input))), c.digest) << c.input;
  }
}

TEST(Hash, IncrementalMatchesOneShot) {
  Hasher h(HashAlg::Sha256);
  // The empty update in the middle must leave the state as it is, and the pieces must hash like
  // the joined text.
  h.update(as_bytes("a")).update(as_bytes("")).update(as_bytes("bc"));
  EXPECT_EQ(hex(h.finish()), hex(sha256(as_bytes("abc"))));
}

TEST(Hash, ShakeKnownAnswersAndPrefixes) {
  EXPECT_EQ(hex(shake128({}, 32)), "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
  EXPECT_EQ(hex(shake256({}, 32)), "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f");
  // A longer output begins with the shorter one: ML-KEM's sampling relies on it.
  const Bytes a = shake128(as_bytes("seed"), 200);
  // The shorter output is 200 bytes, more than the 168 that SHAKE128 yields from one permutation,
  // so the comparison also covers the step to the next block.
  const Bytes b = shake128(as_bytes("seed"), 1000);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
}

// The key of 4 bytes is shorter than either hash's block and is padded with zeros.
TEST(Hmac, Rfc4231Case2) {
  EXPECT_EQ(hex(hmac(HashAlg::Sha256, as_bytes("Jefe"), as_bytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac(HashAlg::Sha512, as_bytes("Jefe"), as_bytes("what do ya want for nothing?"))),
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
            "caeab1a34d4a6b4b636e070a38bce737");
}

TEST(Hmac, Rfc4231Case6KeyLongerThanABlock) {
  // 131 bytes exceed both block sizes, 64 for SHA-256 and 128 for SHA-512, so in both calls the
  // key is hashed first.
  const Bytes key(131, 0xaa);
  const auto data = as_bytes("Test Using Larger Than Block-Size Key - Hash Key First");
  EXPECT_EQ(hex(hmac(HashAlg::Sha256, key, data)), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(hex(hmac(HashAlg::Sha512, key, data)),
            "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
            "95e64f73f63f0aec8b915a985d786598");
}

// Our HMAC against OpenSSL's own for keys around each hash's block size.
TEST(Hmac, MatchesTheLibraryForEveryKeyLength) {
  const struct {
    HashAlg alg;
    const char* name;
  } hashes[] = {{HashAlg::Sha256, "SHA2-256"}, {HashAlg::Sha512, "SHA2-512"}, {HashAlg::Sha3_256, "SHA3-256"}};
  const Bytes data(100, 0x5a);
  for (const auto& h : hashes) {
    // The lengths lie around the blocks of 64, 128 and 136 bytes for the three hashes. A key of
    // exactly one block is used as it is, and one byte more makes it be hashed first, so an error
    // of one in that comparison shows here.
    for (std::size_t len : {0, 1, 32, 63, 64, 65, 127, 128, 129, 135, 136, 137, 200}) {
      Bytes key(len);
      // Neighbouring bytes differ, so swapped or dropped key bytes change the result. The cast
      // wraps: index 36 gives 253 and index 37 gives 4.
      for (std::size_t i = 0; i < len; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
      // 64 bytes hold the longest digest in the list, that of SHA-512; want_len tells how many
      // were written.
      unsigned char want[64];
      std::size_t want_len = 0;
      static const unsigned char empty = 0;
      // An empty vector may return a null data pointer, which OpenSSL takes as no key given and
      // not as a key of length zero. The address of a static byte stands in for it.
      ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, h.name, nullptr, len ? key.data() : &empty, len, data.data(),
                          data.size(), want, sizeof want, &want_len),
                nullptr);
      EXPECT_EQ(hmac(h.alg, key, data), Bytes(want, want + want_len)) << h.name << " key " << len;
    }
  }
}

TEST(Hkdf, Rfc5869Cases) {
  // Case 1, and case 3 (empty salt and info).
  const Bytes ikm = unhex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  auto prk = hkdf_extract(HashAlg::Sha256, unhex("000102030405060708090a0b0c"), ikm);
  EXPECT_EQ(hex(prk.view()), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
  // 42 bytes need two rounds of SHA-256 output, 32 from the first and 10 from the second, so both
  // the chaining and the final cut are covered.
  auto okm = hkdf_expand(HashAlg::Sha256, prk.view(), unhex("f0f1f2f3f4f5f6f7f8f9"), 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(hex(okm->view()),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");

  // An empty salt counts as 32 zero bytes, the length of the hash.
  auto prk3 = hkdf_extract(HashAlg::Sha256, {}, ikm);
  EXPECT_EQ(hex(prk3.view()), "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
  auto okm3 = hkdf_expand(HashAlg::Sha256, prk3.view(), {}, 42);
  ASSERT_TRUE(okm3);
  EXPECT_EQ(hex(okm3->view()),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(Hkdf, OutputLimit) {
  const SecretBytes prk(32);
  // HKDF numbers its blocks with a single byte starting at 1, so 255 blocks of 32 bytes, 8160 in
  // all, is the most it can give. One byte more must be refused, or the counter would wrap.
  EXPECT_TRUE(hkdf_expand(HashAlg::Sha256, prk.view(), {}, 255 * 32));
  auto too_long = hkdf_expand(HashAlg::Sha256, prk.view(), {}, 255 * 32 + 1);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().code, CryptoErrc::OutputTooLong);
  // Asking for nothing succeeds with an empty secret and is not an error.
  auto empty = hkdf_expand(HashAlg::Sha256, prk.view(), {}, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Aead, GcmKnownAnswers) {
  // NIST GCM test cases 2 (AES-128) and 14 (AES-256): zero key, zero IV, one zero block.
  const Bytes nonce(12, 0);
  const Bytes block(16, 0);
  auto c128 = aead_seal(AeadAlg::Aes128Gcm, Bytes(16, 0), nonce, {}, block);
  ASSERT_TRUE(c128);
  // The output is the 16-byte ciphertext followed by the 16-byte tag, in one buffer.
  EXPECT_EQ(hex(*c128), "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf");
  auto c256 = aead_seal(AeadAlg::Aes256Gcm, Bytes(32, 0), nonce, {}, block);
  ASSERT_TRUE(c256);
  EXPECT_EQ(hex(*c256), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
}

TEST(Aead, RoundTripAndEveryTamperingFails) {
  for (AeadAlg alg : {AeadAlg::Aes128Gcm, AeadAlg::Aes256Gcm}) {
    const Bytes key(aead_key_size(alg), 7);
    const Bytes nonce(12, 9);
    const Bytes aad = unhex("a1a2");
    const Bytes pt = unhex("00112233445566778899");
    auto ct = aead_seal(alg, key, nonce, aad, pt);
    ASSERT_TRUE(ct);
    auto back = aead_open(alg, key, nonce, aad, *ct);
    ASSERT_TRUE(back);
    EXPECT_EQ(hex(back->view()), hex(pt));

    Bytes flipped = *ct;
    // The tag sits at the end, so the last byte belongs to it.
    flipped.back() ^= 1;
    Bytes other_key = key;
    other_key[0] ^= 1;
    Bytes other_nonce = nonce;
    other_nonce[11] ^= 1;
    // 15 bytes cannot hold a 16-byte tag. This counts as failed authentication and not as a wrong
    // length, unlike a wrong key or nonce size.
    const Bytes short_ct(ct->begin(), ct->begin() + 15);
    struct Bad {
      const char* what;
      BytesView key, nonce, aad, ct;
    };
    const Bad bad[] = {
        {"tag", key, nonce, aad, flipped},
        {"key", other_key, nonce, aad, *ct},
        {"nonce", key, other_nonce, aad, *ct},
        {"aad", key, nonce, {}, *ct},
        {"shorter than a tag", key, nonce, aad, short_ct},
    };
    for (const auto& b : bad) {
      auto r = aead_open(alg, b.key, b.nonce, b.aad, b.ct);
      ASSERT_FALSE(r) << b.what;
      EXPECT_EQ(r.error().code, CryptoErrc::AuthenticationFailed) << b.what;
    }
  }
}

TEST(Aead, WrongSizesAreRefused) {
  // The key length must fit the algorithm named: 32 bytes under Aes128Gcm are refused and do not
  // switch the call to AES-256.
  EXPECT_EQ(aead_seal(AeadAlg::Aes128Gcm, Bytes(32, 0), Bytes(12, 0), {}, {}).error().code,
            CryptoErrc::InvalidLength);
  EXPECT_EQ(aead_seal(AeadAlg::Aes128Gcm, Bytes(16, 0), Bytes(8, 0), {}, {}).error().code,
            CryptoErrc::InvalidLength);
  // The ciphertext is exactly one tag long, which is a valid size, so the key is the one input
  // that is wrong.
  EXPECT_EQ(aead_open(AeadAlg::Aes256Gcm, Bytes(16, 0), Bytes(12, 0), {}, Bytes(16, 0)).error().code,
            CryptoErrc::InvalidLength);
}

TEST(SecretBytes, MoveCloneAppendAndCompare) {
  auto a = SecretBytes::copy_of(unhex("010203"));
  a.append(unhex("04"));
  SecretBytes b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  EXPECT_EQ(hex(b.view()), "01020304");
  SecretBytes c = b.clone();
  EXPECT_TRUE(b == c);
  // Writing to the clone must not reach b, so clone has to copy the bytes and not share them.
  c[0] = 9;
  EXPECT_FALSE(b == c);
  c.resize(2);
  c.resize(4);
  EXPECT_EQ(hex(c.view()), "09020000");  // shrinking zeroed the dropped bytes
  // A view is cut to what is there: from offset 2 of 4 bytes, asking for 10 gives 2. A start
  // beyond the end gives an empty view and no error.
  EXPECT_EQ(hex(b.view(2, 10)), "0304");
  EXPECT_TRUE(b.view(9, 1).empty());
}

TEST(SecretBytes, AppendingItsOwnContentsSurvivesGrowth) {
  auto s = SecretBytes::copy_of(unhex("0a0b0c"));
  // The size doubles each time, 3, 6, 12, 24, 48. The argument points into the object's own
  // buffer, so append must not release that buffer before it has copied from it.
  for (int i = 0; i < 4; ++i) s.append(s.view());
  EXPECT_EQ(s.size(), 48u);
  // The last three bytes, 45 to 47, come from the final append and end the sixteenth copy.
  EXPECT_EQ(hex(s.view(45, 3)), "0a0b0c");
}

TEST(ConstantTimeEqual, LengthsAndContents) {
  EXPECT_TRUE(constant_time_equal({}, {}));
  EXPECT_TRUE(constant_time_equal(unhex("0102"), unhex("0102")));
  EXPECT_FALSE(constant_time_equal(unhex("0102"), unhex("0103")));
  // Equal leading bytes are not enough: the lengths must match too, even when the extra byte is
  // zero.
  EXPECT_FALSE(constant_time_equal(unhex("0102"), unhex("010200")));
}

TEST(Random, FreshBytesEachCall) {
  auto a = random_bytes(32);
  auto b = random_bytes(32);
  ASSERT_TRUE(a && b);
  // Two honest draws of 32 bytes agree with a chance of 1 in 2^256, so equality here means that
  // the output repeats.
  EXPECT_NE(*a, *b);
  auto s = random_secret(0);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->empty());
}

}  // namespace
}  // namespace murmelo::e2e::crypto
