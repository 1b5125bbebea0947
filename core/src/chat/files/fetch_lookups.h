#pragma once
// What file fetching takes of the local encrypted history and the upload limits: the
// key material of an encrypted message's files and the blocked file types.

#include <string_view>

#include "chat/files/encrypted_fetch.h"

namespace murmelo::core {

// The file at `place` of an encrypted message as its stored content names it:
// "e2e.not_found" for no such message, no body, a body that does not read or a position
// past its files; "e2e.local" for a history that cannot be read or a key or digest (of
// the file or its thumbnail) that is not 32 bytes.
Task<Result<EncryptedFileRef>> encrypted_file_ref(const FileParts& files, const AttachmentPlace& place);

// The account's folder of decrypted copies; none without a files folder.
std::optional<std::filesystem::path> e2e_files_dir(const FileParts& files, const Uuid& account);

// Whether the upload limits in force block the file name's extension.
bool has_blocked_extension(const FileParts& files, std::string_view name);

}  // namespace murmelo::core
