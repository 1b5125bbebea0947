#pragma once
// Decrypted attachments of encrypted chats are kept encrypted at rest: each copy in
// e2e-files is the chunked attachment format again, under a key of its own derived
// from the account's local key and the upload id, and it is decrypted only as it is
// served (a Range needs only the chunks it covers) or saved where the user chose.
// A copy from before, kept in clear, is still read; it is sealed the first time the
// message's digest confirms it.
//
// Threading: everything here blocks (file-system calls); callers run it on the
// blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "api/client_error.h"
#include "chat/files/file_decrypt.h"
#include "file_crypto/staged_source.h"
#include "json/uuid.h"

namespace murmelo::core {

// HKDF-SHA256 of the account's local key, bound to the upload id, so one copy's key
// opens no other copy.
Result<FileKey> derive_at_rest_key(std::span<const std::uint8_t, 32> local_key, const json::Uuid& upload);

// A copy in e2e-files as the serving code needs it: its path, its plaintext size and,
// for a sealed copy, its key (none: an old clear copy, served as it is).
struct KeptCopy {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::optional<FileKey> key;
  KeptCopy() = default;
  KeptCopy(const KeptCopy&) = default;
  KeptCopy& operator=(const KeptCopy&) = default;
  ~KeptCopy();
};

// Writes plaintext into the attachment format as it comes (the header first); flush()
// seals the last chunk and flushes `out` (it may be called once).
class SealingSink final : public file_crypto::ByteSink {
 public:
  SealingSink(file_crypto::ByteSink& out, const FileKey& key, const file_crypto::NoncePrefix& prefix);
  ~SealingSink() override;
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override;
  std::expected<void, std::error_code> flush() override;

 private:
  std::expected<void, std::error_code> seal_chunk(bool last);
  std::expected<void, std::error_code> write_header();
  file_crypto::ByteSink& out_;
  file_crypto::NoncePrefix prefix_;
  bool header_written_ = false;
  file_crypto::ChunkCipher cipher_;
  std::vector<std::uint8_t> chunk_;
  std::uint32_t index_ = 0;
  bool finished_ = false;
};

// The plaintext size a sealed file of `encrypted_size` bytes holds; none when no
// plaintext seals to that length.
std::optional<std::uint64_t> plain_size_of(std::uint64_t encrypted_size);

// What the copy at `path` is. A sealed copy is checked by its header, its length and
// its last chunk (so it is not cut short or grown); its other chunks are checked as
// they are read. A copy that is not sealed is an old clear one when its size and digest
// are the message's, and is then sealed in place (left clear when that fails). Anything
// else is "e2e.file_damaged" and is removed, so the next fetch downloads it again; none
// when there is no copy.
Result<std::optional<KeptCopy>> check_kept_copy(const std::filesystem::path& path, const FileKey& key,
                                                std::uint64_t size, const FileDigest& sha256);

// Bytes [start, start + length) of the copy's plaintext (length clipped to its end).
// A chunk that does not authenticate is "e2e.file_damaged", a read that fails "e2e.file".
Result<std::vector<std::uint8_t>> read_kept_range(const KeptCopy& copy, std::uint64_t start, std::uint64_t length);

// The whole plaintext of the copy into `out` (flushed), every chunk checked.
Result<void> decrypt_kept_copy(const KeptCopy& copy, file_crypto::ByteSink& out);

// Seals `source` into `destination` through a hidden temporary file beside it. With
// `expected`, a source whose plaintext digest is another is not kept ("e2e.file").
Result<void> keep_sealed_copy(const StagedSource& source, const std::filesystem::path& destination,
                              const FileKey& key, const std::optional<file_crypto::Digest>& expected = std::nullopt);

}  // namespace murmelo::core
