/*
 * Turns plaintext into a complete sealed attachment in memory: the text is cut into chunks, each
 * is encrypted into its own record, and the records are joined behind the header. Each nonce
 * carries the prefix, the record's position and a last-record mark, so a reader that derives
 * nonces the same way rejects records that were reordered or a file cut at a record boundary. The
 * digest is separate and covers the plaintext, not the sealed bytes.
 */
#pragma once
// The encrypted attachment format written for the tests (the sender's side is its own
// library): "VYE1", a 7-byte prefix, then one AES-256-GCM record per 64 KiB chunk.

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chat/files/file_decrypt.h"

namespace murmelo::core::test {

inline std::string seal_record(const FileKey& key, const std::uint8_t* prefix, std::uint32_t index, bool last,
                               std::string_view chunk) {
  std::uint8_t nonce[12];
  std::copy(prefix, prefix + 7, nonce);
  // Big-endian index: record 258 gives the bytes 0, 0, 1, 2.
  nonce[7] = static_cast<std::uint8_t>(index >> 24);
  nonce[8] = static_cast<std::uint8_t>(index >> 16);
  nonce[9] = static_cast<std::uint8_t>(index >> 8);
  nonce[10] = static_cast<std::uint8_t>(index);
  nonce[11] = last ? 1 : 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce);
  // Ciphertext is as long as the chunk and the tag takes the last 16 bytes, so an empty chunk
  // gives a record of the tag alone.
  std::string out(chunk.size() + 16, '\0');
  int len = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (!chunk.empty()) {
    EVP_EncryptUpdate(ctx, o, &len, reinterpret_cast<const unsigned char*>(chunk.data()),
                      static_cast<int>(chunk.size()));
  }
  int fin = 0;
  EVP_EncryptFinal_ex(ctx, o + len, &fin);
  // The tag can be read only after the final call.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + chunk.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The records of `plain`, each one string, after the header.
inline std::vector<std::string> seal_records(const FileKey& key, const std::uint8_t* prefix, std::string_view plain) {
  std::vector<std::string> records;
  std::size_t at = 0;
  std::uint32_t index = 0;
  // Runs once even for empty input, which still yields one record marked last.
  do {
    const std::size_t n = std::min<std::size_t>(kFileChunk, plain.size() - at);
    // Input of exactly two chunks gives two records, the second marked last, with no empty one
    // after it.
    const bool last = at + n == plain.size();
    records.push_back(seal_record(key, prefix, index++, last, plain.substr(at, n)));
    at += n;
  } while (at < plain.size());
  return records;
}

inline std::string seal(const FileKey& key, std::string_view plain) {
  static constexpr std::uint8_t prefix[7] = {1, 2, 3, 4, 5, 6, 7};
  std::string out = "VYE1" + std::string(reinterpret_cast<const char*>(prefix), 7);
  for (const auto& r : seal_records(key, prefix, plain)) out += r;
  return out;
}

inline FileDigest sha256_of(std::string_view plain) {
  FileDigest d{};
  unsigned n = 0;
  EVP_Digest(plain.data(), plain.size(), d.data(), &n, EVP_sha256(), nullptr);
  return d;
}

}  // namespace murmelo::core::test
