#pragma once
// The upload task of a pending plain file send: the per-message tus upload loop with
// its progress, the outcome turned into the send's status, the cancellation of
// incomplete uploads after a failure, the kept copies of sent files, and the post.

#include <chrono>
#include <mutex>
#include <optional>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// At most one progress report per 100 ms, the forced last frame of a chunk excepted.
struct ProgressThrottle {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> last;
};
bool progress_tick_due(ProgressThrottle& throttle, bool force,
                       std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

struct UploadOutcome {
  enum class Kind { done, stopped, waiting, failed };
  Kind kind = Kind::done;
  std::optional<ClientError> error;  // failed
};

// Uploads every file of the send that is not done yet.
Task<UploadOutcome> upload_message_files(ChatParts chat, Uuid client_msg_id);

// What runs once the uploads are done or failed for good: the send of the chat's
// finished file messages (sending's, which sits above the upload task).
using AfterUploads = Task<void> (*)(ChatParts chat, const Uuid& conversation_id);

// Starts (or restarts) the send's upload task, which runs `then` at its end; the
// caller holds the chat-state lock.
void start_upload_task(const ChatParts& chat, ChatState& state, const Uuid& client_msg_id, AfterUploads then);

// The targets of the slots, moved out in slot order; with skip_done, done slots keep theirs.
std::vector<UploadTarget> take_finished_uploads(std::vector<UploadSlot>& slots, bool skip_done);

// Deletes an upload on the service from a detached task; failures are only logged.
void spawn_cancel_upload(const ChatParts& chat, UploadTarget target);

}  // namespace murmelo::core
