#pragma once
// Seals a staged file into the encrypted attachment format before it is uploaded.
// Blocking (reads, writes, a final sync): run it on the blocking pool.

#include <filesystem>

#include "api/client_error.h"
#include "file_crypto/encrypted_file.h"
#include "file_crypto/staged_source.h"

namespace murmelo::core {

struct SealedFile {
  file_crypto::Digest sha256{};     // of the whole plaintext
  std::uint64_t size = 0;           // plaintext bytes
  std::uint64_t encrypted_size = 0; // bytes written, header included
};

// Creates `output` (it must not exist yet), writes the sealed file and syncs it. Every
// failure is logged once and answered as "e2e.file"; a partly written output stays
// for its owner to remove.
// Fills `out` from the system's random source; the failure is "no randomness: <cause>".
std::expected<void, std::string> fill_random(std::span<std::uint8_t> out);

Result<SealedFile> encrypt_staged_file(const StagedSource& source, const std::filesystem::path& output,
                                       const file_crypto::FileKey& key);

}  // namespace murmelo::core
