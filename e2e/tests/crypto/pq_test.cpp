// ML-KEM-768 and X-Wing: the X-Wing draft's vectors, round trips, implicit
// rejection and the refusal of malformed keys.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "crypto/hash.h"
#include "crypto/mlkem.h"
#include "crypto/xwing.h"
#include "hex.h"

namespace murmelo::e2e::crypto {
namespace {

using test::hex;
using test::unhex;

// A missing file leaves the text empty, and parsing empty text throws, so the test fails and does
// not go on without data.
boost::json::value read_json(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return boost::json::parse(ss.str());
}

TEST(XWing, DraftVectors) {
  const auto doc = read_json(VY_CRYPTO_TESTDATA "/xwing-draft-vectors.json");
  const auto& vectors = doc.at("vectors").as_array();
  // Fixes the number of vectors, so that a cut or emptied file cannot pass by running the loop too
  // few times.
  ASSERT_EQ(vectors.size(), 2u);
  for (const auto& v : vectors) {
    const Bytes sk = unhex(v.at("sk").as_string());
    auto pk = xwing_public_key(sk);
    ASSERT_TRUE(pk);
    EXPECT_EQ(hex(*pk), v.at("pk").as_string());
    auto enc = xwing_encapsulate_derand(*pk, unhex(v.at("eseed").as_string()));
    ASSERT_TRUE(enc);
    EXPECT_EQ(hex(enc->enc), v.at("ct").as_string());
    EXPECT_EQ(hex(enc->shared_secret.view()), v.at("ss").as_string());
    auto ss = xwing_decapsulate(enc->enc, sk);
    ASSERT_TRUE(ss);
    EXPECT_EQ(hex(ss->view()), v.at("ss").as_string());
    // Passing the public key along must change nothing in the result when it is the right one.
    auto held = xwing_decapsulate(enc->enc, sk, *pk);
    ASSERT_TRUE(held);
    EXPECT_EQ(hex(held->view()), v.at("ss").as_string());
  }
}

TEST(XWing, HpkeDeriveKeyPairHashesTheIkmIntoTheSeed) {
  // DeriveKeyPair(ikm) = GenerateKeyPairDerand(SHAKE256(ikm, 32)); ikm of any length.
  for (std::size_t len : {0u, 32u, 100u}) {
    // An empty ikm is accepted, and 100 bytes are hashed down to a 32-byte seed like the others.
    const Bytes ikm(len, 0x5a);
    auto pair = kem_derive_key_pair(KemId::XWing, ikm);
    ASSERT_TRUE(pair);
    EXPECT_EQ(hex(pair->private_key.view()), hex(shake256(ikm, 32)));
    EXPECT_EQ(pair->public_key, *xwing_public_key(pair->private_key.view()));
  }
}

TEST(MlKem768, RoundTripAndImplicitRejection) {
  // The first argument is d and the second is z. z is rebuilt below as 32 bytes of 2, so the two
  // places must change together.
  auto pair = mlkem768_keygen_derand(Bytes(32, 1), Bytes(32, 2));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->encapsulation_key.size(), kMlKem768EncapsulationKeySize);
  EXPECT_EQ(pair->decapsulation_key.size(), kMlKem768DecapsulationKeySize);
  auto enc = mlkem768_encaps_derand(pair->encapsulation_key, Bytes(32, 3));
  ASSERT_TRUE(enc);
  auto ss = mlkem768_decaps(pair->decapsulation_key.view(), enc->enc);
  ASSERT_TRUE(ss);
  EXPECT_TRUE(*ss == enc->shared_secret);

  // A changed ciphertext gives J(z || c), not an error.
  Bytes forged = enc->enc;
  // The length stays valid and one bit differs, so decapsulation has to notice by encrypting again
  // and comparing.
  forged[100] ^= 1;
  auto rejected = mlkem768_decaps(pair->decapsulation_key.view(), forged);
  ASSERT_TRUE(rejected);
  const Bytes z(32, 2);
  Bytes j_in = z;
  append(j_in, forged);
  EXPECT_EQ(hex(rejected->view()), hex(shake256(j_in, 32)));
}

TEST(MlKem768, MalformedKeysAndCiphertexts) {
  auto pair = mlkem768_generate();
  ASSERT_TRUE(pair);
  // A coefficient of 4095 (>= q) fails the modulus check.
  Bytes bad_ek = pair->encapsulation_key;
  // Coefficients are packed in 12 bits: the first is byte 0 plus the low four bits of byte 1
  // shifted up by 8, here 0xff + 0xf00 = 4095, against q = 3329. The OR leaves the high four bits
  // of byte 1, which belong to the second coefficient.
  bad_ek[0] = 0xff;
  bad_ek[1] |= 0x0f;
  EXPECT_EQ(mlkem768_encaps(bad_ek).error().code, CryptoErrc::InvalidKey);
  EXPECT_EQ(mlkem768_encaps(BytesView(pair->encapsulation_key).first(1183)).error().code, CryptoErrc::InvalidLength);
  // A decapsulation key whose embedded hash does not match is refused.
  auto bad_dk = pair->decapsulation_key.clone();
  // The 2400-byte key holds 1152 bytes of secret vector, 1184 of encapsulation key, 32 of its hash
  // and 32 of z. Offset 2360 falls in the hash, which spans 2336 to 2367. A flip in the last 32
  // bytes would change z and leave the hash check untouched.
  bad_dk[2400 - 40] ^= 1;
  auto enc = mlkem768_encaps(pair->encapsulation_key);
  ASSERT_TRUE(enc);
  EXPECT_EQ(mlkem768_decaps(bad_dk.view(), enc->enc).error().code, CryptoErrc::InvalidKey);
  EXPECT_EQ(mlkem768_decaps(pair->decapsulation_key.view(), BytesView(enc->enc).first(1087)).error().code,
            CryptoErrc::InvalidLength);
  EXPECT_EQ(mlkem768_keygen_derand(Bytes(31, 0), Bytes(32, 0)).error().code, CryptoErrc::InvalidLength);
}

TEST(XWing, MalformedInputs) {
  auto pk = xwing_public_key(Bytes(32, 7));
  ASSERT_TRUE(pk);
  EXPECT_EQ(xwing_public_key(Bytes(31, 7)).error().code, CryptoErrc::InvalidLength);
  // Each length here is one below the right one: 1215 for 1216, 63 for 64, 1119 for 1120.
  EXPECT_EQ(xwing_encapsulate_derand(BytesView(*pk).first(1215), Bytes(64, 0)).error().code,
            CryptoErrc::InvalidLength);
  EXPECT_EQ(xwing_encapsulate_derand(*pk, Bytes(63, 0)).error().code, CryptoErrc::InvalidLength);
  EXPECT_EQ(xwing_decapsulate(Bytes(1119, 0), Bytes(32, 7)).error().code, CryptoErrc::InvalidLength);
  // A low-order X25519 half is refused rather than mixed in as zeros.
  Bytes low = *pk;
  // The X25519 key is the last 32 bytes of the public key. With a zero point every private scalar
  // gives an all-zero shared secret, so that half would add nothing.
  std::fill(low.end() - 32, low.end(), 0);
  EXPECT_EQ(xwing_encapsulate_derand(low, Bytes(64, 1)).error().code, CryptoErrc::InvalidKey);
}

}  // namespace
}  // namespace murmelo::e2e::crypto
