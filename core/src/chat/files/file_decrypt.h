#pragma once
// Decrypting an encrypted attachment ("VYE1") as it is downloaded: its plaintext is
// sealed again at once under the local at-rest key (so no clear copy, not even a
// temporary one, reaches the disk), or gathered in memory. The format's one reader is
// file_crypto's decrypt_stream; this side turns its failures into the download's
// codes: "e2e.file_damaged" when the file is not what the message says, "e2e.file" when
// the local disk fails under it.
//
// Threading: blocking; callers run it on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "api/client_error.h"
#include "file_crypto/encrypted_file.h"

namespace murmelo::core {

inline constexpr std::size_t kFileChunk = file_crypto::kChunkBytes;
inline constexpr std::size_t kFileTag = file_crypto::kTagBytes;
inline constexpr std::size_t kFileHeader = file_crypto::kHeaderBytes;

using FileKey = file_crypto::FileKey;
using FileDigest = file_crypto::Digest;

struct FileDecryptJob {
  std::filesystem::path source;
  std::filesystem::path destination;
  FileKey key{};
  FileDigest sha256{};
  std::uint64_t size = 0;
  FileKey at_rest{};  // the key the kept copy is sealed under
  FileDecryptJob() = default;
  FileDecryptJob(FileDecryptJob&&) noexcept = default;
  FileDecryptJob& operator=(FileDecryptJob&&) noexcept = default;
  ~FileDecryptJob();
};

// Decrypts source and seals it under `at_rest` into destination, through a hidden
// temporary file beside it. A failure leaves neither the temporary file nor a changed
// destination.
Result<void> decrypt_file(FileDecryptJob job);

// Reads the attachment at `path` wholly into memory.
Result<std::vector<std::uint8_t>> decrypt_file_to_memory(const std::filesystem::path& path, const FileKey& key,
                                                         std::uint64_t size, const FileDigest& sha256);

}  // namespace murmelo::core
