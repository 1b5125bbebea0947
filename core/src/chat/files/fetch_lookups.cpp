/*
 * Looks up what a file fetch needs from local state: the key, digest and size of an encrypted
 * file, the folder for its copies, and whether its extension is blocked. Only the history read
 * goes through run_blocking; the other two answer directly.
 */
#include "chat/files/fetch_lookups.h"

#include <algorithm>

#include "history_store/apply.h"
#include "runtime/runtime.h"
#include "history_store/rows.h"
#include "chat/files/checks.h"
#include "chat/files/limits.h"

namespace murmelo::core {

namespace {

// The key and digest of a stored file entry, thumbnails included, are 32 bytes each;
// anything else was not written by us and cannot decrypt.
bool well_formed(const StoredFile& f) {
  if (f.key.bytes.size() != 32 || f.sha256.bytes.size() != 32) return false;
  // The thumbnail takes the same test by recursion, so a malformed thumbnail key refuses the main
  // file as well.
  return !f.thumb || well_formed(f.thumb->file());
}

Result<EncryptedFileRef> read_file_ref(SessionCore& session, const AttachmentPlace& place) {
  auto account = history_account(session);
  if (!account) return std::unexpected(ClientError::wrong_state());
  auto loaded = load_stored_content(*account, place.message_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // The empty test must come first, since the second half dereferences the value. Positions count
  // from zero: with two files, position 2 is refused.
  if (!*loaded || place.position >= (*loaded)->second.files.size())
    return std::unexpected(ClientError::code(codes::e2e_not_found));
  const StoredFile& file = (*loaded)->second.files[place.position];
  // The copies below rely on this test: they write 32 bytes into each fixed array. A negative size
  // would also turn huge in the unsigned cast, -1 becoming 2^64 - 1.
  if (file.size < 0 || !well_formed(file)) return std::unexpected(ClientError::code(codes::e2e_local));
  EncryptedFileRef ref;
  ref.upload = file.upload;
  ref.name = file.name.as_received();
  std::copy(file.key.bytes.begin(), file.key.bytes.end(), ref.key.begin());
  std::copy(file.sha256.bytes.begin(), file.sha256.bytes.end(), ref.sha256.begin());
  ref.size = static_cast<std::uint64_t>(file.size);
  return ref;
}

}  // namespace

Task<Result<EncryptedFileRef>> encrypted_file_ref(const FileParts& files, const AttachmentPlace& place) {
  SessionCore& session = files.chat.session;
  // The place is copied into the task, but the session is only referenced and must outlive the
  // read.
  auto read = [&session, place] { return read_file_ref(session, place); };
  co_return co_await run_blocking(session.blocking, std::move(read));
}

// Only builds the path; nothing is created on disk.
std::optional<std::filesystem::path> e2e_files_dir(const FileParts& files, const Uuid& account) {
  if (!files.chat.files_dir) return std::nullopt;
  return *files.chat.files_dir / account.to_string() / "e2e-files";
}

bool has_blocked_extension(const FileParts& files, std::string_view name) {
  // One snapshot serves the whole test. Without a limits object the defaults are used, normalized
  // first.
  const UploadLimits limits = files.chat.upload_limits ? files.chat.upload_limits->snapshot()
                                                       : normalize_upload_limits(default_upload_limits());
  return has_listed_extension(limits.blocked_extensions, name);
}

}  // namespace murmelo::core
