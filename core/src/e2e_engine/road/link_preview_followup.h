#pragma once
// The link preview of an encrypted text, sent after the text as an encrypted payload of
// its own that names the sent message; nobody waits for it.

#include "chat/state/chat_parts.h"
#include "chat/state/pending_message.h"

namespace murmelo::core {

// The preview's image travels only as a JPEG of 3 to 26,624 bytes, its size with it.
Task<void> send_link_preview_followup(ChatParts chat, LinkPreviewDraft preview, Uuid conversation_id, Uuid message_id);
void spawn_link_preview_followup(ChatParts chat, LinkPreviewDraft preview, const Uuid& conversation_id,
                                 const Uuid& message_id);

}  // namespace murmelo::core
