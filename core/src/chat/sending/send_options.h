#pragma once
// The two rules applied to a send's options (chat/state/send_options.h): the
// normalisation before an entry is made, and whether the prepared preview still goes
// with the text being sent.

#include <optional>
#include <string>

#include "chat/state/pending_message.h"
#include "chat/state/send_options.h"
#include "model/ids.h"

namespace murmelo::core {

inline constexpr std::size_t kReplyQuoteChars = 1024;

// A quote only with a reply target and when not blank (cut to 1024 characters, not
// trimmed); also_in_chat only with a thread root; the rest unchanged.
SendOptions normalize_send_options(SendOptions options);

// The entry's prepared preview when it still belongs to the body's first link, the
// sender wants previews, there is no sticker or attachment, and it shows something.
std::optional<LinkPreviewDraft> link_preview_for_send(const PendingMessage& entry);

// The entry a text send makes: trimmed body, the normalised options, state sending.
PendingMessage text_entry(ChatId conversation_id, MessageId client_msg_id, std::string body,
                          const SendOptions& options);

}  // namespace murmelo::core
