#pragma once
// Folding a conversation that a command got back into the chat state, and the
// removal of one member that leaving and removing share.

#include <optional>
#include <string_view>

#include "api/client_error.h"
#include "chat/conversation/members.h"
#include "chat/state/chat_parts.h"
#include "model/conversation.h"
#include "model/page_records.h"

namespace murmelo::core {

// Stores the conversation in the details map, emits `details`, then reloads the chat
// list. Answers the id, or the reload's error (the details stay stored and sent).
Task<Result<Uuid>> apply_conversation(ChatParts chat, Conversation conversation);

// Sends a command whose answer is the changed conversation and applies it.
Task<Result<void>> change_and_apply(ChatParts chat, HttpMethod method, std::string path,
                                    std::optional<std::string> body);

// DELETE v1/conversations/{id}/members/{user}; then the chat is forgotten when the
// user was the signed-in one, else refreshed, the encryption follow-up started first.
Task<Result<void>> remove_member(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id);

// remove_member with the own id; "client.wrong_state" when it is not known.
Task<Result<void>> leave_chat(ChatParts chat, const Uuid& conversation_id);

}  // namespace murmelo::core
