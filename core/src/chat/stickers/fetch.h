#pragma once
// The two reads of one sticker (its record with its pack, and its file, kept in the
// media memory cache afterwards) and the load of the user's own sticker list.
//
// Threading: tasks on the runtime; the chat-state lock and the cache's lock are held
// only for a look-up or an update, never across a request.

#include "chat/state/chat_parts.h"
#include "chat/stickers/file_access.h"
#include "chat/stickers/records.h"

namespace murmelo::core {

// GET v1/stickers/{id}.
Task<Result<StickerInfo>> fetch_sticker_info(ChatParts chat, const Uuid& sticker_id);

// The sticker's file: from the media memory cache, else GET v1/stickers/{id}/file
// (PNG, WebP, WebM or TGS, at most 512 KiB; "file.not_inline" otherwise), then cached.
Task<Result<CachedContent>> fetch_sticker_data(ChatParts chat, const Uuid& sticker_id);

// GET v1/stickers/mine into the chat state, then the "stickers" event.
Task<Result<void>> refresh_my_stickers(ChatParts chat);

// The user's sticker list as the chat state holds it; none before it was loaded.
std::optional<MyStickers> held_stickers(const ChatState& state);

}  // namespace murmelo::core
