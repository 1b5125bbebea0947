#pragma once
// The kept copy of an attachment of an encrypted message: the blob is downloaded into
// a ".down" file beside the copy (its length checked against what the format gives for
// the announced plaintext size), then decrypted, verified and sealed again under the
// local at-rest key into place.

#include <filesystem>
#include <string>

#include "chat/files/at_rest.h"
#include "chat/files/download.h"
#include "chat/files/file_decrypt.h"

namespace murmelo::core {

// What the encrypted message says of one of its files.
struct EncryptedFileRef {
  Uuid upload;  // the blob's id on the service, also the attachment id
  std::string name;
  FileKey key{};
  FileDigest sha256{};
  std::uint64_t size = 0;
  EncryptedFileRef() = default;
  EncryptedFileRef(const EncryptedFileRef&) = default;
  EncryptedFileRef& operator=(const EncryptedFileRef&) = default;
  ~EncryptedFileRef();
};

// 11 + P + 16 * max(1, ceil(P / 65536)).
std::uint64_t expected_encrypted_size(std::uint64_t size);

// e2e-files/<upload id>[.<extension of at most 10 letters and digits>].
std::filesystem::path e2e_file_cache_path(const std::filesystem::path& e2e_dir, const std::string& name,
                                          const Uuid& upload);

// Makes sure the kept copy exists at `path`: an existing one is checked
// (check_kept_copy) and returned; otherwise the blob is fetched (waiting out
// "file.not_ready" five times, from 250 ms doubling), decrypted and sealed under
// `at_rest`. `retry_base` is the first wait.
Task<Result<KeptCopy>> fetch_encrypted_attachment(const ChatParts& chat, EncryptedFileRef ref,
                                                  std::filesystem::path path, FileKey at_rest,
                                                  std::chrono::milliseconds retry_base = std::chrono::milliseconds(250));

}  // namespace murmelo::core
