/*
 * Turns 16 bytes of entropy into twelve BIP39 words and back, and uses the same entropy to encrypt
 * the account seed into a recovery blob. Writing and parsing the words mirror each other bit for
 * bit, and sealing and opening share recovery_cipher and recovery_blob_aad. A change to the label,
 * the field order or the word list therefore makes existing blobs or words unreadable.
 */
#include "identity/recovery.h"

#include <algorithm>

#include "crypto/aead.h"
#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"
#include "identity/wipe.h"
#include "result/try.h"
#include "text/unicode_text.h"
#include "trust/identity.h"

namespace murmelo::e2e::identity {
namespace {

constexpr std::string_view kRecoveryLabel = "vy recovery blob v1";
// The list must stay sorted and keep its indices: parse_recovery_words finds words by binary
// search, and a word's index is the 11-bit value it stands for.
constexpr std::array<std::string_view, 2048> kWords = {
#include "identity/bip39_english.inc"
};

E2eError recovery_fail(std::string text) { return E2eError::recovery(std::move(text)); }

Bytes label_zero() {
  Bytes out(kRecoveryLabel.begin(), kRecoveryLabel.end());
  out.push_back(0);
  return out;
}

// The AES-256-GCM key of a blob: HKDF-SHA256 over the recovery key, bound to the
// user id and the account key.
E2eResult<SecretBytes> recovery_cipher(const RecoveryKey& recovery, BytesView user, BytesView public_key) {
  const Bytes salt = label_zero();
  SecretBytes prk = crypto::hkdf_extract(crypto::HashAlg::Sha256, salt, recovery.entropy.view());
  // The label is the salt and also opens the info, where the user id and public key follow. The
  // same recovery key therefore yields a different cipher key for another user or account key.
  Bytes info = label_zero();
  info.insert(info.end(), user.begin(), user.end());
  info.insert(info.end(), public_key.begin(), public_key.end());
  auto key = crypto::hkdf_expand(crypto::HashAlg::Sha256, prk.view(), info, 32);
  if (!key) return std::unexpected(recovery_fail("could not derive the key"));
  return std::move(*key);
}

Bytes recovery_blob_aad(BytesView user, BytesView public_key) {
  // The leading 1 matches the version byte of the blob, so authentication covers the version as
  // well as the user and the key.
  Bytes aad{1};
  const Bytes l = label_zero();
  aad.insert(aad.end(), l.begin(), l.end());
  aad.insert(aad.end(), user.begin(), user.end());
  aad.insert(aad.end(), public_key.begin(), public_key.end());
  return aad;
}

// Splits at runs of Unicode White_Space.
std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  const auto cps = unicode::decode_utf8(text);
  if (!cps) {
    // Not UTF-8: the whole text counts as one word, which no list holds.
    out.emplace_back(text);
    return out;
  }
  std::size_t pos = 0;
  for (char32_t cp : *cps) {
    // Works out how many UTF-8 bytes the code point took, so that the original bytes can be
    // copied: U+00A0 moves pos on by 2.
    const std::size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (unicode::is_white_space(cp)) {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(text.substr(pos, len));
    }
    pos += len;
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

}  // namespace

const std::array<std::string_view, 2048>& bip39_english() { return kWords; }

E2eResult<RecoveryKey> generate_recovery_key() {
  auto bytes = crypto::random_secret(16);
  if (!bytes) return std::unexpected(E2eError::storage("no randomness: " + bytes.error().message()));
  return RecoveryKey{std::move(*bytes)};
}

std::string recovery_words_from_entropy(const RecoveryKey& key) {
  const Bytes digest = crypto::sha256(key.entropy.view());
  // 132 bits: the entropy, then the digest's first 4 bits.
  std::array<std::uint8_t, 17> bits{};
  std::copy_n(key.entropy.data(), 16, bits.begin());
  bits[16] = digest[0] & 0xf0;
  std::string out;
  for (int i = 0; i < 12; ++i) {
    unsigned index = 0;
    for (int b = 0; b < 11; ++b) {
      // Bits are read from the highest down. The second word (i = 1) covers bits 11 to 21, taken
      // from bytes 1 and 2; the twelfth covers 121 to 131, seven bits of entropy and the four
      // checksum bits.
      const int bit = i * 11 + b;
      index = (index << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    if (i > 0) out += ' ';
    out += kWords[index];
  }
  crypto::secure_zero(bits);
  return out;
}

E2eResult<RecoveryKey> parse_recovery_words(std::string_view text) {
  std::vector<std::string> pieces = split_white_space(text);
  auto wipe_pieces = [&] {
    for (auto& p : pieces) wipe_text(p);
  };
  if (pieces.size() != 12) {
    wipe_pieces();
    return std::unexpected(recovery_fail("a recovery key is 12 words"));
  }
  std::array<std::uint8_t, 17> bits{};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string lower = unicode::lower(pieces[i]);
    wipe_text(pieces[i]);
    const auto it = std::lower_bound(kWords.begin(), kWords.end(), std::string_view(lower));
    const bool found = it != kWords.end() && *it == lower;
    wipe_text(lower);
    if (!found) {
      wipe_pieces();
      crypto::secure_zero(bits);
      return std::unexpected(recovery_fail("not a recovery key: unknown word at position " + std::to_string(i)));
    }
    const unsigned index = static_cast<unsigned>(it - kWords.begin());
    for (int b = 0; b < 11; ++b) {
      const std::size_t bit = i * 11 + b;
      // The reverse of the loop in recovery_words_from_entropy: index 5 as the second word sets
      // bits 19 and 21, which is 0x14 in byte 2.
      if ((index >> (10 - b)) & 1u) bits[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
  }
  RecoveryKey key{SecretBytes::copy_of(BytesView(bits.data(), 16))};
  const Bytes digest = crypto::sha256(key.entropy.view());
  // Four checksum bits let about one in sixteen random word combinations through; such a key fails
  // only later, when open_recovery_blob decrypts.
  const bool checksum_ok = (digest[0] & 0xf0) == (bits[16] & 0xf0);
  crypto::secure_zero(bits);
  if (!checksum_ok) return std::unexpected(recovery_fail("not a recovery key: the checksum does not match"));
  return key;
}

E2eResult<Bytes> seal_recovery_blob(const AccountKey& key, std::string_view user_id, const RecoveryKey& recovery) {
  VY_TRY(auto user, trust::uuid_text_to_bytes(user_id));
  // The cipher key depends only on the recovery key, the user and the account key, so sealing
  // again reuses it. AES-GCM then needs a new nonce each time.
  auto nonce = crypto::random_bytes(12);
  if (!nonce) return std::unexpected(E2eError::storage("no randomness: " + nonce.error().message()));
  SecretBytes seed = key.seed.clone();
  VY_TRY(auto cipher_key, recovery_cipher(recovery, user, key.public_key));
  const Bytes aad = recovery_blob_aad(user, key.public_key);
  auto sealed = crypto::aead_seal(crypto::AeadAlg::Aes256Gcm, cipher_key.view(), *nonce, aad, seed.view());
  if (!sealed || sealed->size() != 48) return std::unexpected(recovery_fail("could not encrypt"));
  // Layout: version at 0, public key at 1, nonce at 33, then 48 bytes of encrypted seed and tag
  // from 45, 93 bytes in all. open_recovery_blob slices at these offsets.
  Bytes out{1};
  out.insert(out.end(), key.public_key.begin(), key.public_key.end());
  out.insert(out.end(), nonce->begin(), nonce->end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

E2eResult<AccountKey> open_recovery_blob(BytesView blob, std::string_view user_id, const RecoveryKey& recovery,
                                         BytesView expected_public_key) {
  if (blob.size() != kRecoveryBlobSize || blob[0] != 1)
    return std::unexpected(recovery_fail("not a recovery blob this app can read"));
  VY_TRY(auto user, trust::uuid_text_to_bytes(user_id));
  const BytesView blob_key = blob.subspan(1, 32);
  if (expected_public_key.size() != 32 || !std::equal(blob_key.begin(), blob_key.end(), expected_public_key.begin()))
    return std::unexpected(recovery_fail("the recovery blob is for another account key"));
  VY_TRY(auto cipher_key, recovery_cipher(recovery, user, blob_key));
  const Bytes aad = recovery_blob_aad(user, blob_key);
  auto seed = crypto::aead_open(crypto::AeadAlg::Aes256Gcm, cipher_key.view(), blob.subspan(33, 12), aad,
                                blob.subspan(45, 48));
  // Damaged ciphertext or another user id fails authentication in the same way and gets this
  // message too.
  if (!seed) return std::unexpected(recovery_fail("wrong recovery key"));
  if (seed->size() != 32) return std::unexpected(recovery_fail("bad recovery blob"));
  AccountKey key = signing_key_from_seed(seed->view());
  // Decryption shows that the blob was sealed under this recovery key; this check shows that the
  // seed inside really produces the public key stored beside it.
  if (key.public_key.size() != 32 || !std::equal(blob_key.begin(), blob_key.end(), key.public_key.begin()))
    return std::unexpected(recovery_fail("the recovery blob does not match its key"));
  return key;
}

}  // namespace murmelo::e2e::identity
