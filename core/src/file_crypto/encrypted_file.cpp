// The format's parts both directions use: the chunk cipher, the digest, the sources
// and sinks.

#include "file_crypto/encrypted_file.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace murmelo::core::file_crypto {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

EVP_CIPHER_CTX* ctx_of(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }

}  // namespace

// When the context can't be made or initialised, ctx_ ends up null; the constructor reports
// nothing, and the failure shows as false from update and finish.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  auto* c = static_cast<EVP_MD_CTX*>(ctx_);
  if (c != nullptr && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(c);
    ctx_ = nullptr;
  }
}
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
bool Sha256::update(std::span<const std::uint8_t> b) {
  return ctx_ != nullptr && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), b.data(), b.size()) == 1;
}
bool Sha256::finish(Digest& out) {
  unsigned int n = 0;
  return ctx_ != nullptr && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &n) == 1 && n == out.size();
}

void wipe(std::span<std::uint8_t> bytes) {
  // explicit_bzero is kept like OPENSSL_cleanse and runs at memset's pace, a few
  // times OpenSSL's.
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

// Rounds up to whole chunks, with at least one because an empty file still has a tagged record. 0
// bytes give 11 + 0 + 16 = 27; 65,536 bytes are one chunk and give 65,563; 65,537 bytes are two
// chunks and give 65,580.
std::uint64_t encrypted_size_for(std::uint64_t plain_size) {
  std::uint64_t chunks = std::max<std::uint64_t>(1, (plain_size + kChunkBytes - 1) / kChunkBytes);
  return kHeaderBytes + plain_size + kTagBytes * chunks;
}

// One read may come back short before the end, as from a pipe, so only a count below out.size()
// tells the caller that the source has ended.
std::expected<std::size_t, std::error_code> read_full(ByteSource& source, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = source.read(out.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

FdSource::FdSource(int fd) : fd_(fd) {
  // Advice only: a pipe refuses it, and reading works the same.
  [[maybe_unused]] const int advised = ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::expected<std::size_t, std::error_code> FdSource::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EPIPE) return 0;
    return std::unexpected(last_error());
  }
}

// A tail smaller than the buffer stays in memory until a later write fills it or flush() runs, and
// destruction does not flush, so the writer must flush last. With 11 bytes buffered, a write of
// 65,536 first tops up the buffer with 8,181 and flushes it, then offers the other 57,355 straight
// to the descriptor.
std::expected<void, std::error_code> FdSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Only with an empty buffer, or these bytes would overtake older ones still waiting in it.
    if (used_ == 0 && bytes.size() >= buffer_.size()) {
      // Large writes skip the buffer.
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      // write may take only part; the rest goes round again and, if now below the buffer's size,
      // is buffered.
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    std::size_t take = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), take);
    used_ += take;
    bytes = bytes.subspan(take);
    if (used_ == buffer_.size())
      if (auto f = flush(); !f) return f;
  }
  return {};
}

std::expected<void, std::error_code> FdSink::flush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return {};
}

// Emptying bytes_ makes the next read return 0. The span still points into memory this source does
// not own, which must outlive its use.
std::optional<std::span<const std::uint8_t>> MemorySource::take_in_memory() {
  auto all = bytes_;
  bytes_ = {};
  return all;
}

std::expected<std::size_t, std::error_code> MemorySource::read(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), bytes_.size());
  if (n > 0) std::memcpy(out.data(), bytes_.data(), n);
  bytes_ = bytes_.subspan(n);
  return n;
}

// Sealing and opening each get their own context. enc_ and dec_ are set together or not at all, so
// any failure here leaves ok() false.
ChunkCipher::ChunkCipher(const FileKey& key, const NoncePrefix& prefix) : prefix_(prefix) {
  auto* enc = EVP_CIPHER_CTX_new();
  auto* dec = EVP_CIPHER_CTX_new();
  // The order matters: a context needs its cipher before it accepts a nonce length or a key.
  bool good = enc != nullptr && dec != nullptr &&
              EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_EncryptInit_ex(enc, nullptr, nullptr, key.data(), nullptr) == 1 &&
              EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_DecryptInit_ex(dec, nullptr, nullptr, key.data(), nullptr) == 1;
  // The free call accepts null, so this also covers a pair of which only one was made.
  if (!good) {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    return;
  }
  enc_ = enc;
  dec_ = dec;
}

ChunkCipher::~ChunkCipher() {
  EVP_CIPHER_CTX_free(ctx_of(enc_));
  EVP_CIPHER_CTX_free(ctx_of(dec_));
}

// Bytes 0 to 6 are the prefix, 7 to 10 the index and 11 the last flag: index 258 on the last chunk
// ends in 0, 0, 1, 2, 1. Since position and flag shape the nonce, a record opened under another
// index or flag fails its tag.
std::array<std::uint8_t, 12> ChunkCipher::nonce(std::uint32_t index, bool last) const {
  std::array<std::uint8_t, 12> n{};
  std::copy(prefix_.begin(), prefix_.end(), n.begin());
  n[7] = static_cast<std::uint8_t>(index >> 24);
  n[8] = static_cast<std::uint8_t>(index >> 16);
  n[9] = static_cast<std::uint8_t>(index >> 8);
  n[10] = static_cast<std::uint8_t>(index);
  n[11] = last ? 1 : 0;
  return n;
}

// Input and output are the same memory here, an exact overlap that GCM encryption allows.
bool ChunkCipher::seal(std::uint32_t index, bool last, std::span<std::uint8_t> chunk,
                       std::span<std::uint8_t, kTagBytes> tag) {
  return seal(index, last, std::span<const std::uint8_t>(chunk), chunk.data(), tag);
}

// An index and last flag must not be sealed twice with different data under one key and prefix, as
// that would reuse the nonce.
bool ChunkCipher::seal(std::uint32_t index, bool last, std::span<const std::uint8_t> plain, std::uint8_t* out,
                       std::span<std::uint8_t, kTagBytes> tag) {
  if (!ok()) return false;
  auto* c = ctx_of(enc_);
  auto iv = nonce(index, last);
  int n = 0;
  int fin = 0;
  // Null cipher and key keep those set by the constructor; only the nonce changes, which starts a
  // new message.
  if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  // An empty chunk skips the update but still gets a tag from the steps below.
  if (!plain.empty() && EVP_EncryptUpdate(c, out, &n, plain.data(), static_cast<int>(plain.size())) != 1)
    return false;
  if (EVP_EncryptFinal_ex(c, out + n, &fin) != 1) return false;
  // The tag can be fetched only after the final step has completed.
  return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1;
}

// Decryption overwrites chunk before the tag is checked, so its contents must not be used until
// this returns true.
bool ChunkCipher::open(std::uint32_t index, bool last, std::span<std::uint8_t> chunk,
                       std::span<const std::uint8_t, kTagBytes> tag) {
  if (!ok()) return false;
  auto* c = ctx_of(dec_);
  auto iv = nonce(index, last);
  std::array<std::uint8_t, kTagBytes> t{};
  // The OpenSSL call that sets the tag takes a non-const pointer, hence the copy.
  std::copy(tag.begin(), tag.end(), t.begin());
  int n = 0;
  int fin = 0;
  if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  if (!chunk.empty() &&
      EVP_DecryptUpdate(c, chunk.data(), &n, chunk.data(), static_cast<int>(chunk.size())) != 1)
    return false;
  // The expected tag has to be in place before the final step, which compares it.
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), t.data()) != 1) return false;
  // The tag comparison inside EVP_DecryptFinal_ex runs in constant time.
  return EVP_DecryptFinal_ex(c, chunk.data() + n, &fin) == 1;
}

}  // namespace murmelo::core::file_crypto
