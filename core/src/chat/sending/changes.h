#pragma once
// Changes to messages already sent: the edit, the reaction and the poll vote, and the
// new poll. Each asks first whether the message or chat is encrypted; the plain road
// goes to the service under v1/messages/{id}, the encrypted one through the
// encrypted road's functions.

#include <cstdint>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/ids.h"

namespace murmelo::core {

inline constexpr std::size_t kMaxReactionBytes = 32;

// chat_edit: "message.too_long" for an empty or over-long trimmed text,
// "message.not_found" when no copy is held (plain road; nothing is sent).
Task<Result<void>> edit_message(ChatParts chat, MessageId message_id, std::string body);

// chat_react: the trimmed emoji of 1 to 32 bytes, never "." or ".." (either would
// change the request's path): "reaction.invalid". The plain road shows the change at
// once and takes it back when the request fails, unless the message changed meanwhile.
Task<Result<void>> react_to_message(ChatParts chat, MessageId message_id, std::string emoji, bool on);

// The reaction list of a held copy with the user added or taken away.
void apply_reaction_change(Message& message, const std::string& emoji, UserId user_id, bool on);

// The checks of a new poll, in order: question, option count, option length, repeats.
Result<void> validate_poll(const std::string& question, const std::vector<std::string>& options);

// chat_send_poll: polls live only in encrypted chats ("poll.encrypted_only").
Task<Result<void>> send_poll(ChatParts chat, ChatId conversation_id, std::string question,
                             std::vector<std::string> options, bool multi);

// chat_vote: the poll must be a loaded message of an encrypted chat ("poll.not_found").
Task<Result<void>> vote_in_poll(ChatParts chat, MessageId message_id, std::vector<std::uint8_t> choices);

}  // namespace murmelo::core
