#pragma once
// What the upload task needs of the file cache, which the file-fetching work builds.
// Each has the least body that lets a sent file be kept: the owner's functions replace
// them.

#include <filesystem>
#include <optional>

#include "chat/state/chat_parts.h"

namespace murmelo::core {

// The account's folder in the file cache, made when missing; none without a cache.
std::optional<std::filesystem::path> ensure_cache_dir(const ChatParts& chat, const Uuid& account_id);
// Where the cached copy of an attachment lives.
std::filesystem::path cached_file_path(const std::filesystem::path& account_dir, const Uuid& attachment_id);
// Records the chat beside a cached file ("<id>.chat"); failures are ignored.
void write_cached_chat_file(const std::filesystem::path& account_dir, const Uuid& attachment_id,
                            const Uuid& conversation_id);

}  // namespace murmelo::core
