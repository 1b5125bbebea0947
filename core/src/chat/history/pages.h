#pragma once
// History pages: the one page request with the session's rule after the answer, and
// the load that replaces a chat's window with its newest page.

#include <cstdint>
#include <map>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "chat/history/page_fetch.h"
#include "model/page_records.h"

namespace murmelo::core {

inline constexpr std::uint32_t kHistoryPageSize = 50;

// get_message_page with the current token: "client.wrong_state" without one; a 401
// that ends the session ends it; any other answer records the time of the answer.
Task<Result<MessagePage>> fetch_history_page(SessionCore& session, const Uuid& conversation_id,
                                             MessagePageMode mode, std::int64_t seq,
                                             std::uint32_t limit = kHistoryPageSize);

// Replaces the chat's window with its newest page (creating it when there was none)
// and emits `messages` with reset. A held copy of the same message with a higher rev
// stays in place of the page's older one. On failure the window stays as it was.
// With_pending emits the chat's `pending` just before, in the same step.
Task<Result<void>> load_history_page(ChatParts chat, const Uuid& conversation_id, bool with_pending = false);

// Resolves the pending entries of own sends whose copies are among `messages` (the
// service took them, but their copies were never shown), emitting `pending` once when
// any went. Called with the chat-state lock held.
void resolve_shown_sends(const ChatOutlet& out, ChatState& state, const Uuid& conversation_id,
                         const std::map<std::int64_t, Message>& messages);

// Whether a held copy outranks a page's copy: the same message with a higher rev.
bool held_is_newer(const Message& held, const Message& incoming);

}  // namespace murmelo::core
