#pragma once
// Pinned chats: up to 10 at the top of the main chat list (kept in each chat's
// settings) and up to 10 in each folder (the folder's pinned ids). The local copy
// changes first so the new order shows at once; a refusal reloads the list.

#include <optional>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

inline constexpr std::size_t kMaxPins = 10;

// PUT v1/me/pins {"chat_ids": [...], "folder_id": id or null}.
Task<Result<void>> set_pinned_chats(ChatParts chat, std::optional<Uuid> folder_id, const std::vector<Uuid>& chat_ids);

}  // namespace murmelo::core
