/*
 * Supplies fixed answers for encrypted file references and blocked extensions, and builds the
 * account's folder path.
 */
#include "downloads/hooks.h"

namespace murmelo::core {

Task<Result<EncryptedFileRef>> encrypted_file_ref(const FileParts&, const AttachmentPlace&) {
  co_return std::unexpected(ClientError::code("e2e.not_found"));
}

std::optional<std::filesystem::path> e2e_files_dir(const FileParts& files, const Uuid& account) {
  if (!files.chat.files_dir) return std::nullopt;
  // Must match the folder that upload_encrypted_files builds for its kept copies.
  return *files.chat.files_dir / account.to_string() / "e2e-files";
}

bool has_blocked_extension(const FileParts&, std::string_view) { return false; }

}  // namespace murmelo::core
