#pragma once
// What the file protocol serves of a sticker by its id: the file itself (k), its
// Lottie JSON (j, TGS only) and its frame container (w, WebM only).

#include "chat/state/chat_parts.h"
#include "chat/stickers/file_access.h"
#include "chat/stickers/tgs.h"

namespace murmelo::core {

// The content of the kind letter for the sticker; "file.not_inline" for a kind that
// does not fit the sticker's file.
Task<Result<InlineData>> sticker_file_content(ChatParts chat, char kind, const Uuid& sticker_id);

}  // namespace murmelo::core
