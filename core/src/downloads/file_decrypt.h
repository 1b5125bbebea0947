#pragma once
// The reader of the encrypted attachment format ("VYE1", a 7-byte nonce prefix, then
// AES-256-GCM records of 64 KiB chunks whose nonce carries the index and a last-chunk
// flag): every record is authenticated before its plaintext is used, and the whole is
// checked against the size and SHA-256 the message announced.
//
// Threading: blocking; callers run it on the blocking pool.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "api/client_error.h"

namespace murmelo::core {

inline constexpr std::size_t kFileChunk = 65536;
inline constexpr std::size_t kFileTag = 16;
inline constexpr std::size_t kFileHeader = 11;

using FileKey = std::array<std::uint8_t, 32>;
using FileDigest = std::array<std::uint8_t, 32>;

// Why a file did not decrypt, as the log tells it.
struct FileDecryptError {
  bool storage = false;  // a read or write failed; else the file is not what the message says
  std::string detail;
  std::string display() const { return (storage ? "storage: file: " : "malformed encrypted file: ") + detail; }
};

// Reads into `into` until it is full or the source ends; the count, or an error text.
using ReadFull = std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t> into)>;
using WriteAll = std::function<std::expected<void, std::string>(std::span<const std::uint8_t> bytes)>;

std::expected<void, FileDecryptError> decrypt_stream(const ReadFull& read, const WriteAll& write, const FileKey& key,
                                                     std::uint64_t size, const FileDigest& sha256);

struct FileDecryptJob {
  std::filesystem::path source;
  std::filesystem::path destination;
  FileKey key{};
  FileDigest sha256{};
  std::uint64_t size = 0;
  FileDecryptJob() = default;
  FileDecryptJob(FileDecryptJob&&) noexcept = default;
  FileDecryptJob& operator=(FileDecryptJob&&) noexcept = default;
  ~FileDecryptJob();
};

// Decrypts source into destination through a hidden temporary file beside it:
// "e2e.file_damaged" when the file is not what the message says, "e2e.file" for a local
// file-system failure (opening, creating, writing, renaming). A failure leaves neither
// the temporary file nor a changed destination.
Result<void> decrypt_file(FileDecryptJob job);

// Reads `path` wholly through decrypt_stream into memory (a copy kept encrypted at rest
// is opened this way for serving); bounded by `limit` plaintext bytes.
Result<std::vector<std::uint8_t>> decrypt_file_to_memory(const std::filesystem::path& path, const FileKey& key,
                                                         std::uint64_t size, const FileDigest& sha256);

}  // namespace murmelo::core
