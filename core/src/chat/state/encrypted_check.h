#pragma once
// Whether a chat is encrypted: as the chat state alone knows it, and for the roads that
// send into it, where the chat state says so or this computer holds a visible decrypted
// message of it. A local history that cannot be read is "e2e.local": a message is
// refused rather than sent in clear on a guess.

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

// The chat-list entry says encrypted, else its details do.
Task<bool> counts_as_encrypted(ChatParts chat, const Uuid& conversation_id);

// A direct chat (by its entry, else its details) that does not count as encrypted.
Task<bool> check_chat_encryption(ChatParts chat, const Uuid& conversation_id);

// Takes the chat-state lock for the first test, never together with the store lock.
Task<Result<bool>> chat_encryption_for_send(ChatParts chat, const Uuid& conversation_id);

// The encrypted chat of a message, decided as sends decide: a message this computer
// holds decrypted is of an encrypted chat; otherwise `loaded_in`, the chat it was
// loaded in, when chat_encryption_for_send calls that chat encrypted. None: a message
// of a plain chat, or one this computer knows nothing of.
Task<Result<std::optional<Uuid>>> encrypted_chat_of_message(ChatParts chat, const Uuid& message_id,
                                                            std::optional<Uuid> loaded_in);

}  // namespace murmelo::core
