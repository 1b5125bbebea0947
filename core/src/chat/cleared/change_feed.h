#pragma once
// The change feed: the catch-up on messages hidden or deleted for this account while
// the chat state did not hear of it, for each chat whose revision moved on.

#include <cstdint>
#include <utility>
#include <vector>

#include "chat/state/chat_parts.h"

namespace murmelo::core {

inline constexpr std::uint32_t kChangePageSize = 100;
inline constexpr int kChangePagesPerRun = 20;

// (conversation id, the revision already applied)
using ChangedRevisions = std::vector<std::pair<Uuid, std::int64_t>>;

// Pages GET v1/conversations/{id}/changes from each pair's revision and applies the
// hidden ids; a failed page logs "could not read a chat's changes" and leaves that
// chat. Each chat's applied revision in the chat state (`applied_rev`) advances only
// once a page is applied, so a later run resumes where this one stopped.
Task<void> run_change_feed(ChatParts chat, ChangedRevisions changed);

}  // namespace murmelo::core
