#pragma once
// Member lists of large chats, which the service may send without members: the
// client loads them page by page, up to a cap, before the chat's details are kept.

#include <optional>
#include <string_view>
#include <unordered_set>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/conversation.h"
#include "model/page_records.h"

namespace murmelo::core {

inline constexpr std::size_t kLargeChatMemberCap = 1000;
// A service that keeps answering with cursors cannot hold the loop: at most this many
// pages are asked for.
inline constexpr int kLargeChatPageLimit = 50;

// One page of a chat's members with the current token.
Task<Result<Page<Member>>> request_member_page(ChatParts chat, const Uuid& conversation_id, std::string_view query,
                                               std::optional<std::string_view> cursor);

// The conversation with its members filled when it is large and came without any.
// Stops at the cap (checked before each request), on the last page, an empty page, a
// cursor seen before or the page limit; a failed page is logged and ends the loading
// with what was loaded so far. Never fails.
Task<Conversation> load_large_chat_members(ChatParts chat, Conversation conversation);

// Adds the attachment ids of every message of the window to the set.
void collect_attachment_ids(const HistoryWindow& window, std::unordered_set<Uuid>& ids);

}  // namespace murmelo::core
