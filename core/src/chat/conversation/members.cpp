/*
 * Pages through a large chat's member list with the session token, appending to a conversation the
 * caller hands in and gets back. The loop feeds each answer's cursor into the next request. A
 * separate helper gathers attachment ids from a window without locking, so its caller must keep
 * the window unchanged meanwhile.
 */
#include "chat/conversation/members.h"

#include <set>
#include <string>

#include "chat/conversation/conversation_fetch.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<Page<Member>>> request_member_page(ChatParts chat, const Uuid& conversation_id, std::string_view query,
                                               std::optional<std::string_view> cursor) {
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_conversation_members(chat.session.api, token, query, conversation_id, cursor);
  });
}

Task<Conversation> load_large_chat_members(ChatParts chat, Conversation conversation) {
  if (!conversation.large || !conversation.members.empty()) co_return conversation;
  std::optional<std::string> cursor;
  std::set<std::string> seen;
  // The cap is checked between pages, not within one, so the list can pass it: 990 members and a
  // page of 50 end at 1040.
  for (int asked = 0; asked < kLargeChatPageLimit && conversation.members.size() < kLargeChatMemberCap; ++asked) {
    auto page = co_await request_member_page(chat, conversation.id, "", cursor);
    if (!page) {
      logging::logger("murmelo_core::chat")
          ->info("could not load a large chat's members code={}", client_error_code(page.error()));
      break;
    }
    if (page->items.empty()) break;
    for (auto& m : page->items) conversation.members.push_back(std::move(m));
    // The set keeps its own copy, so the cursor can still be moved out below.
    if (!page->next_cursor || !seen.insert(*page->next_cursor).second) break;
    cursor = std::move(page->next_cursor);
  }
  co_return conversation;
}

void collect_attachment_ids(const HistoryWindow& window, std::unordered_set<Uuid>& ids) {
  for (const auto& [seq, message] : window.messages)
    for (const auto& a : message.attachments) ids.insert(a.id);
}

}  // namespace murmelo::core
