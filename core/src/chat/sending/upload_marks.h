#pragma once
// What sending needs of the upload records of file messages (the upload task's).

#include <optional>
#include <vector>

#include "chat/state/chat_parts.h"
#include "model/ids.h"

namespace murmelo::core {

// The marks of a message's upload record; none when the chat state holds no record.
struct UploadMarks {
  bool finished = false;
  bool sending = false;
};
std::optional<UploadMarks> upload_marks(const ChatState& state, MessageId client_msg_id);
void set_upload_sending(ChatState& state, MessageId client_msg_id, bool sending);
// The uploaded file ids of a finished record, in the order of its slots.
std::vector<FileId> uploaded_file_ids(const ChatState& state, MessageId client_msg_id);
// Restarts the uploads of a message: the entry goes to uploading without its code.
void spawn_upload_task(ChatParts chat, ChatState& state, MessageId client_msg_id);
// Removes the message's upload record and stops its upload task; a send given up (a
// discard) has its created uploads cancelled on the service too.
void cancel_message_uploads(ChatParts chat, ChatState& state, MessageId client_msg_id, bool given_up);


}  // namespace murmelo::core
