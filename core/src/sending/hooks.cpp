/*
 * Answers the upload queries with nothing and keeps no marks; starting an upload only sets the
 * state of the matching pending message, and cancelling erases its batch entry.
 */
#include "sending/hooks.h"

namespace murmelo::core {

std::optional<UploadMarks> upload_marks(const ChatState&, const Uuid&) { return std::nullopt; }
void set_upload_sending(ChatState&, const Uuid&, bool) {}
std::vector<Uuid> uploaded_file_ids(const ChatState&, const Uuid&) { return {}; }

void spawn_upload_task(ChatParts, ChatState& state, const Uuid& client_msg_id) {
  for (auto& p : state.pending)
    if (p.client_msg_id == client_msg_id) p.state = PendingState{PendingState::Kind::uploading, {}};
}

void cancel_message_uploads(ChatState& state, const Uuid& client_msg_id) { state.upload_batches.erase(client_msg_id); }


}  // namespace murmelo::core
