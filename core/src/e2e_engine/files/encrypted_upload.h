#pragma once
// The upload step of an encrypted file send: each file is sealed on this computer under
// a key of its own, uploaded under a neutral name and type, and described to the
// recipients only inside the encrypted payload (one file reference per file); the
// sender keeps plain copies of what it sent. Uploads that will never be used are
// deleted again. No upload slots, no byte progress, no resumption: a retry starts over.
//
// Threading: runs inside the encrypted send task on the runtime; sealing runs on the
// blocking pool, one file at a time.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "file_crypto/encrypted_file.h"
#include "file_crypto/staged_source.h"
#include "chat/state/chat_parts.h"
#include "chat/state/upload_records.h"
#include "chat/files/limits.h"

namespace murmelo::core {


struct EncryptedSendFile {
  std::string name;
  std::string content_type;
  std::optional<std::int32_t> duration_ms;
  StagedSource source;
  bool voice = false;
};

struct EncryptedFileSend {
  Uuid conversation_id;
  Uuid client_msg_id;
  std::vector<EncryptedSendFile> files;  // in message order
  std::optional<std::string> caption;
  std::optional<Uuid> reply_to;
  UploadLimits limits;
  std::shared_ptr<const std::atomic<bool>> cancel;  // set by the send's owner to stop it
};

// What is kept of one uploaded file until the payload is built.
struct EncryptedUpload {
  std::string name;
  std::string content_type;
  std::optional<std::int32_t> duration_ms;
  file_crypto::FileKey key{};
  file_crypto::Digest plain_sha256{};
  std::uint64_t plain_size = 0;
  std::uint64_t encrypted_size = 0;
  UploadTarget upload;
  EncryptedUpload() = default;
  EncryptedUpload(EncryptedUpload&&) noexcept = default;
  EncryptedUpload& operator=(EncryptedUpload&&) noexcept = default;
  ~EncryptedUpload();
};

// Success once the message was accepted (or posted again from the journal);
// "e2e.cancelled" when the cancel flag stopped it.
Task<Result<void>> upload_encrypted_files(ChatParts chat, EncryptedFileSend send);

// Deletes the uploads in turn; a failure is logged and the next one follows.
Task<void> cancel_encrypted_uploads(ChatParts chat, const std::vector<EncryptedUpload>& uploads);

}  // namespace murmelo::core
