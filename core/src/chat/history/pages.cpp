/*
 * Fetches history pages with the session's token and rebuilds a chat's window from the newest one.
 * The request runs without the chat-state lock; building the new window, settling pending sends,
 * swapping the window in and emitting then happen under a single lock, so no other holder of it
 * sees a half-replaced window.
 */
#include "chat/history/pages.h"

#include <algorithm>

#include "chat/lookups/lookups.h"
#include "chat/pending/pending.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<MessagePage>> fetch_history_page(SessionCore& session, const Uuid& conversation_id,
                                             MessagePageMode mode, std::int64_t seq, std::uint32_t limit) {
  co_return co_await with_session_token(session, [&](std::string_view token) {
    // The cloned context is a temporary that ends with this statement, which works because the
    // request is built during the call.
    return get_message_page(clone_api_context(session.api), token, conversation_id, mode, seq, limit);
  });
}

// Equal revs do not count as newer, so the page's copy wins then. Nor does another message at the
// same seq, whatever its rev.
bool held_is_newer(const Message& held, const Message& incoming) {
  return held.id == incoming.id && held.rev > incoming.rev;
}

void resolve_shown_sends(const ChatOutlet& out, ChatState& state, const Uuid& conversation_id,
                         const std::map<std::int64_t, Message>& messages) {
  bool resolved = false;
  for (const auto& [seq, m] : messages) {
    if (!state.is_own(m.sender_id)) continue;
    auto entry = std::find_if(state.pending.begin(), state.pending.end(), [&](const PendingMessage& p) {
      return p.client_msg_id == m.client_msg_id && p.conversation_id == conversation_id;
    });
    if (entry == state.pending.end()) continue;
    state.pending.erase(entry);
    state.upload_batches.erase(m.client_msg_id);
    resolved = true;
  }
  if (resolved) emit_pending_messages(out, state.pending, conversation_id);
}

Task<Result<void>> load_history_page(ChatParts chat, const Uuid& conversation_id, bool with_pending) {
  auto page = co_await fetch_history_page(chat.session, conversation_id, MessagePageMode::newest, 0);
  if (!page) co_return std::unexpected(std::move(page.error()));

  auto state = co_await chat.state.lock();
  HistoryWindow fresh;
  // Without a top, or with a negative one, this is 0; while the window is also empty,
  // `merge_new_message` then reports no gap before the next message.
  fresh.newest_seq = std::max<std::int64_t>(page_top(*page).value_or(0), 0);
  fresh.has_more_before = page->has_more;
  note_thread_follow_states(*state, page->items);
  HistoryWindow* old = nullptr;
  if (auto w = state->windows.find(conversation_id); w != state->windows.end()) old = &w->second;
  // Only the page's seqs enter the new window: if 1 to 100 were held and the page brings 51 to
  // 100, then 1 to 50 go and are paged back in later.
  for (auto& item : page->items) {
    Message m = fill_editable_until(*state, item);
    if (old) {
      if (auto held = old->messages.find(m.seq); held != old->messages.end() && held_is_newer(held->second, m))
        m = held->second;
    }
    fresh.messages.insert_or_assign(m.seq, std::move(m));
  }
  std::vector<Message> items;
  items.reserve(fresh.messages.size());
  for (const auto& [seq, m] : fresh.messages) items.push_back(m);
  const bool before = fresh.has_more_before;
  if (with_pending) emit_pending_messages(chat.out, state->pending, conversation_id);
  // An own send accepted without a shown copy waited as being sent: here is its copy.
  resolve_shown_sends(chat.out, *state, conversation_id, fresh.messages);
  // This moves `fresh` away and overwrites the window `old` points to, so everything read from
  // either comes before it.
  state->windows.insert_or_assign(conversation_id, std::move(fresh));
  emit_messages(chat.out, conversation_id, std::move(items), true, before, false);
  co_return Result<void>{};
}

}  // namespace murmelo::core
