#pragma once
// One page of a chat's shared content of one kind, for its shared-media view.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

inline constexpr std::uint32_t kSharedPageSize = 60;

enum class SharedKind { media, files, voice, links };
std::optional<SharedKind> shared_kind_from(std::string_view word);
std::string_view shared_kind_word(SharedKind kind);

struct SharedResult {
  std::vector<Message> items;  // deleted messages and stickers left out
  bool has_more = false;
};

// GET v1/conversations/{id}/shared?type=..&limit=60[&before_seq=..].
Task<Result<SharedResult>> chat_shared(ChatParts chat, const Uuid& conversation_id, SharedKind kind,
                                       std::optional<std::int64_t> before_seq);

}  // namespace murmelo::core
