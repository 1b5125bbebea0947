#pragma once
// Sending one sticker as a message of its own: by reference in a plain chat, as a
// padded encrypted file in an encrypted chat (downloaded among up to eleven other
// stickers of its pack, so that the service cannot tell which one was sent).

#include <vector>

#include "chat/state/chat_parts.h"
#include "chat/sending/send_options.h"

namespace murmelo::core {

// chat_send_sticker. A failure of the plain post stays on the pending entry.
Task<Result<void>> send_sticker(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                const Uuid& sticker_id, SendOptions options);

// The ids downloaded for an encrypted send: up to 11 others of the pack (at random)
// and the sticker itself, in random order.
std::vector<Uuid> sticker_fetch_list(const Uuid& sticker_id, const std::vector<Sticker>& pack);

}  // namespace murmelo::core
