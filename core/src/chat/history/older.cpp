/*
 * Chooses under the lock whether to do nothing, load the newest page or ask for the page below the
 * oldest held message. The lock is free during the request, so the window is looked up again
 * before the page is merged.
 */
#include "chat/history/older.h"

#include "chat/history/pages.h"
#include "chat/lookups/lookups.h"

namespace murmelo::core {

Task<Result<void>> load_older(ChatParts chat, const Uuid& conversation_id) {
  enum class Next { nothing, first_page, older_page };
  Next next = Next::nothing;
  std::int64_t oldest = 0;
  {
    auto state = co_await chat.state.lock();
    auto w = state->windows.find(conversation_id);
    if (w == state->windows.end()) {
      next = Next::first_page;
    } else if (w->second.has_more_before) {
      next = w->second.messages.empty() ? Next::first_page : Next::older_page;
      // The map is ordered by seq, so its first key is the oldest: a window holding 121 to 170
      // asks for before_seq=121.
      if (next == Next::older_page) oldest = w->second.messages.begin()->first;
    }
  }
  if (next == Next::nothing) co_return Result<void>{};
  if (next == Next::first_page) co_return co_await load_history_page(chat, conversation_id);

  auto page = co_await fetch_history_page(chat.session, conversation_id, MessagePageMode::before_seq, oldest);
  if (!page) co_return std::unexpected(std::move(page.error()));

  auto state = co_await chat.state.lock();
  // Noted before the window is looked up, so the follow states are kept even when the page is
  // dropped.
  note_thread_follow_states(*state, page->items);
  auto w = state->windows.find(conversation_id);
  if (w == state->windows.end()) co_return Result<void>{};
  HistoryWindow& window = w->second;
  window.has_more_before = page->has_more;
  std::vector<Message> merged;
  merged.reserve(page->items.size());
  for (const auto& item : page->items) {
    Message m = fill_editable_until(*state, item);
    auto [at, added] = window.messages.try_emplace(m.seq, m);
    // At a seq already held, the page's copy wins on an equal rev; `merged` then takes whichever
    // copy stayed.
    if (!added && !held_is_newer(at->second, m)) at->second = m;
    merged.push_back(at->second);
  }
  emit_messages(chat.out, conversation_id, std::move(merged), false, page->has_more, window.has_more_after);
  co_return Result<void>{};
}

}  // namespace murmelo::core
