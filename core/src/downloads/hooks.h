#pragma once
// What file fetching needs of features that other work builds: the key material of an
// encrypted message's files (the chat's group keys and the local encrypted history)
// and the blocked file types of the upload limits. Each has the least body that lets
// plain downloads run; the owners' real functions replace them.

#include <string_view>

#include "downloads/encrypted_fetch.h"

namespace murmelo::core {

// The file at `place` of an encrypted message as its decrypted content names it.
// Stand-in: "e2e.not_found" (no key material is reachable yet).
Task<Result<EncryptedFileRef>> encrypted_file_ref(const FileParts& files, const AttachmentPlace& place);

// The account's folder of decrypted copies; none without a files folder.
std::optional<std::filesystem::path> e2e_files_dir(const FileParts& files, const Uuid& account);

// Whether the upload limits block the file name's extension. Stand-in: none blocked.
bool has_blocked_extension(const FileParts& files, std::string_view name);

}  // namespace murmelo::core
