#pragma once
// Changes to the user's own stickers and packs on the service, each followed by a
// reload of the sticker library, and the read-only pack browse.
//
// Threading: tasks on the runtime; the chat-state lock is held only for short steps,
// never across a request.

#include <optional>
#include <string>
#include <vector>

#include "chat/state/chat_parts.h"
#include "chat/stickers/records.h"

namespace murmelo::core {

// Reloads the library and logs a failure; never fails the caller.
Task<void> refresh_stickers_after_change(ChatParts chat);

Task<Result<void>> delete_sticker(ChatParts chat, Uuid id);
// The emoji is sent trimmed; an empty one is allowed.
Task<Result<Sticker>> set_sticker_emoji(ChatParts chat, Uuid id, std::string emoji);
// The kept picker takes the new order at once; the reload afterwards (after success
// and failure alike) brings the service's order back.
Task<Result<void>> reorder_my_stickers(ChatParts chat, std::vector<Uuid> ids);

// The pack made on the service; no reload (the import reloads at its end).
Task<Result<StickerPack>> create_sticker_pack(ChatParts chat, std::string title, PackVisibility visibility,
                                              std::string source);
Task<Result<StickerPack>> create_upload_sticker_pack(ChatParts chat, std::string title, PackVisibility visibility);
Task<Result<StickerPack>> fetch_sticker_pack(ChatParts chat, Uuid id);
Task<Result<StickerPack>> update_sticker_pack(ChatParts chat, Uuid id, std::optional<std::string> title,
                                              std::optional<PackVisibility> visibility);
Task<Result<void>> delete_sticker_pack(ChatParts chat, Uuid id);
Task<Result<StickerPack>> order_sticker_pack(ChatParts chat, Uuid id, std::vector<Uuid> ids);
Task<Result<void>> set_sticker_pack_added(ChatParts chat, Uuid id, bool on);

// GET v1/sticker-packs, with q when the trimmed query is not empty.
Task<Result<std::vector<StickerPack>>> browse_sticker_packs(ChatParts chat, std::optional<std::string> query);

std::string sticker_to_json(const Sticker& sticker);
std::string sticker_pack_list_json(const std::vector<StickerPack>& packs);

}  // namespace murmelo::core
