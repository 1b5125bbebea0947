#pragma once
// The encrypted attachment format, one stream:
//
//   "VYE1" | 7-byte random nonce prefix | record 0 | record 1 | ...
//
// The plaintext is cut into 64 KiB chunks (the last holds 0..64 KiB; an empty file is
// one empty chunk; a length that is a multiple of 64 KiB ends with a full chunk).
// Record i is the AES-256-GCM ciphertext of chunk i and its 16-byte tag, with no
// associated data and the nonce prefix | i (u32 big-endian) | 1 for the last chunk,
// else 0. Moving, changing, cutting or extending a record breaks a tag. The 32-byte
// key travels only inside the encrypted message, never in the file.
//
// This header has no core types: the writer and the reader work on byte sources and
// sinks and report plain failures, so either side wraps them in its own errors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace murmelo::core::file_crypto {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'Y', 'E', '1'};
inline constexpr std::size_t kPrefixBytes = 7;
inline constexpr std::size_t kHeaderBytes = 4 + kPrefixBytes;  // 11
inline constexpr std::size_t kChunkBytes = 65536;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kRecordBytes = kChunkBytes + kTagBytes;  // 65,552
inline constexpr std::uint32_t kMaxChunks = 4294967295u;  // indices 0 .. 2^32 - 2

using FileKey = std::array<std::uint8_t, 32>;
using Digest = std::array<std::uint8_t, 32>;
using NoncePrefix = std::array<std::uint8_t, kPrefixBytes>;

// 11 + P + 16 * max(1, ceil(P / 64 KiB)).
std::uint64_t encrypted_size_for(std::uint64_t plain_size);

// A byte source read "full": read() gives up to out.size() bytes, 0 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) = 0;
  // A source that holds all its bytes in memory gives those not yet read, which then
  // count as read, so that they are worked on where they lie; a stream gives none.
  virtual std::optional<std::span<const std::uint8_t>> take_in_memory() { return std::nullopt; }
};
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) = 0;
  virtual std::expected<void, std::error_code> flush() = 0;
};

// Reads until `out` is full or the source ends; the count read.
std::expected<std::size_t, std::error_code> read_full(ByteSource& source, std::span<std::uint8_t> out);

// A file descriptor as a source: EINTR is retried, EPIPE counts as the end. A file
// is read start to end, and the kernel is told so (a longer read-ahead from disk).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd);
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) override;

 private:
  int fd_;
};
// A file descriptor behind an 8 KiB write buffer.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, std::error_code> flush() override;

 private:
  int fd_;
  std::array<std::uint8_t, 8192> buffer_{};
  std::size_t used_ = 0;
};
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) override;
  std::optional<std::span<const std::uint8_t>> take_in_memory() override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// One AES-256-GCM context with the key expanded once; seals or opens chunks by index.
class ChunkCipher {
 public:
  ChunkCipher(const FileKey& key, const NoncePrefix& prefix);
  ~ChunkCipher();
  ChunkCipher(const ChunkCipher&) = delete;
  ChunkCipher& operator=(const ChunkCipher&) = delete;
  bool ok() const { return enc_ != nullptr && dec_ != nullptr; }

  // Encrypts `chunk` in place and writes its tag; false when the cipher fails.
  bool seal(std::uint32_t index, bool last, std::span<std::uint8_t> chunk, std::span<std::uint8_t, kTagBytes> tag);
  // Encrypts `plain` into `out`, which holds as many bytes, and writes its tag.
  bool seal(std::uint32_t index, bool last, std::span<const std::uint8_t> plain, std::uint8_t* out,
            std::span<std::uint8_t, kTagBytes> tag);
  // Decrypts in place when the tag verifies; false otherwise (the chunk is then garbage).
  bool open(std::uint32_t index, bool last, std::span<std::uint8_t> chunk, std::span<const std::uint8_t, kTagBytes> tag);

 private:
  std::array<std::uint8_t, 12> nonce(std::uint32_t index, bool last) const;
  void* enc_ = nullptr;  // EVP_CIPHER_CTX
  void* dec_ = nullptr;
  NoncePrefix prefix_;
};

struct Sealed {
  Digest sha256{};
  std::uint64_t size = 0;
  std::uint64_t encrypted_size = 0;
};

// Writes the whole format from `plain` into `out` and flushes it. The failure is a
// short text for the log ("could not encrypt", "file too large", an I/O error's text).
// Past the first MiB (from a stream: past its first read) the cipher seals and
// writes on a thread of its own beside the digest, and a stream is read on a third.
std::expected<Sealed, std::string> seal_stream(ByteSource& plain, ByteSink& out, const FileKey& key,
                                               const NoncePrefix& prefix);

// Why a file did not open. Storage: a read or write failed (text: "file: " + the I/O
// error). Malformed: one of "not an encrypted file", "cut short", "changed, reordered
// or cut short", "larger than the message says", "does not match the message".
struct OpenFailure {
  enum class Kind { storage, malformed };
  Kind kind = Kind::malformed;
  std::string detail;
  // "storage: file: ..." or "malformed encrypted file: <detail>".
  std::string display() const;
};

// Reads the format from `in`, writes only authenticated plaintext (never more than
// `size` bytes) to `out`, checks the total and the digest, and flushes `out`. Past
// the first MiB the records are read, opened and written to `out` on a thread of its
// own beside the digest (one thread at a time uses `in` and `out`).
std::expected<void, OpenFailure> decrypt_stream(ByteSource& in, ByteSink& out, const FileKey& key,
                                                std::uint64_t size, const Digest& sha256);

// A running SHA-256 (the digest a FileRef carries and a kept copy is checked against).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  bool update(std::span<const std::uint8_t> bytes);
  bool finish(Digest& out);

 private:
  void* ctx_;  // EVP_MD_CTX
};

// Overwrites memory with zeros in a way the compiler keeps.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace murmelo::core::file_crypto
