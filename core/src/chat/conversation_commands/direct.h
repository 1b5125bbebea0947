#pragma once
// Finding people and opening direct chats, the read marks and the typing signals of a
// chat, and loading the details of chats the user interface is about to show.
//
// Threading: tasks on the runtime; the chat-state lock is taken in short sections and
// never across a request.

#include <functional>
#include <cstdint>
#include <string_view>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "events/chat_event.h"
#include "model/users.h"

namespace murmelo::core {

// GET v1/users?q=<trimmed query>&limit=20: the users in the service's order.
Task<Result<std::vector<User>>> users_search(ChatParts chat, std::string_view query);

// POST v1/conversations {"kind":"dm","user_id":...}; the answered chat is applied
// (details, chat-list reload) and its id answered.
Task<Result<Uuid>> chat_start_dm(ChatParts chat, const Uuid& user_id);

// The compact frame the realtime session sends for one item ("other" goes as typing).
std::string typing_frame_json(const Uuid& conversation_id, events::TypingAction action);

// Throttles (3 s per chat and action; "cancel" clears the chat's entries) and offers
// the signal to the realtime session through `offer`, which never waits. No signal for
// a saved chat or a chat whose message request another user made. Never fails.
Task<void> send_typing_signal(ChatParts chat, std::function<void(const Uuid&, events::TypingAction)> offer,
                              const Uuid& conversation_id, events::TypingAction action);

// POST v1/conversations/{id}/read {"seq"}; skipped (success) when the chat is read that
// far and not marked unread, or holds another user's message request. On success the
// marked-unread flag is cleared and the own mark applied.
Task<Result<void>> chat_mark_read(ChatParts chat, const Uuid& conversation_id, std::int64_t seq);

// A read mark of `user_id`: raises the member's position, for the own user the
// summary's (recounting unread messages from the loaded window), and emits `read`.
Task<void> apply_read_mark(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id, std::int64_t seq);

// Loads the details of up to 20 listed chats that have none yet, one after another;
// the first failure stops and is answered.
Task<Result<void>> chat_load_details(ChatParts chat, std::vector<Uuid> conversation_ids);

// DELETE v1/messages/{id}; the caller applies the session rule.
Task<Result<void>> delete_message_api(const ApiContext& api, std::string_view token, const Uuid& message_id);

}  // namespace murmelo::core
