/*
 * Reads, marks, restarts and removes the upload record of a file message, found in upload_batches
 * by client id. The functions take the ChatState itself, so the caller has to hold its lock
 * throughout. Without a record the readers give none or an empty list, and marking or cancelling
 * does nothing.
 */
#include "chat/sending/upload_marks.h"

#include "chat/files/upload_task.h"
#include "chat/sending/send.h"

namespace murmelo::core {

std::optional<UploadMarks> upload_marks(const ChatState& state, MessageId client_msg_id) {
  auto it = state.upload_batches.find(client_msg_id.uuid());
  if (it == state.upload_batches.end()) return std::nullopt;
  return UploadMarks{it->second.uploaded, it->second.sending};
}

void set_upload_sending(ChatState& state, MessageId client_msg_id, bool sending) {
  auto it = state.upload_batches.find(client_msg_id.uuid());
  if (it != state.upload_batches.end()) it->second.sending = sending;
}

std::vector<FileId> uploaded_file_ids(const ChatState& state, MessageId client_msg_id) {
  auto it = state.upload_batches.find(client_msg_id.uuid());
  if (it == state.upload_batches.end()) return {};
  std::vector<FileId> ids;
  for (const auto& slot : it->second.slots) {
    // One slot without a target empties the whole answer, so the caller never gets a partial list
    // of files.
    if (!slot.target) return {};
    ids.push_back(FileId::of(slot.target->attachment_id));
  }
  return ids;
}

void spawn_upload_task(ChatParts chat, ChatState& state, MessageId client_msg_id) {
  // The upload task's follow-up takes the chat as the upload records hold it.
  constexpr AfterUploads then = [](ChatParts c, const Uuid& conversation_id) {
    // Works on the whole chat, not just this message, which keeps its file messages in list order.
    return send_pending_message(c, ChatId::of(conversation_id));
  };
  start_upload_task(chat, state, client_msg_id.uuid(), then);
}

void cancel_message_uploads(ChatParts chat, ChatState& state, MessageId id, bool given_up) {
  const Uuid client_msg_id = id.uuid();
  auto it = state.upload_batches.find(client_msg_id);
  if (it == state.upload_batches.end()) return;
  it->second.task.cancel();
  // A send the service accepted: its uploads are the message's attachments now and stay.
  if (given_up)
    for (auto& target : take_finished_uploads(it->second.slots, false)) spawn_cancel_upload(chat, std::move(target));
  // Erased last, as the steps above still reach the task and the slots through the iterator.
  state.upload_batches.erase(it);
}

}  // namespace murmelo::core
