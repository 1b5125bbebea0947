/*
 * Moves a chat's window toward its newest message, by reloading the newest page or adding the page
 * after its highest seq. Both look at the window under the lock and release it for the request, so
 * the forward page is merged only if the window still ends where the request began.
 */
#include "chat/view/newer.h"

#include "chat/history/pages.h"
#include "chat/lookups/lookups.h"

namespace murmelo::core {

Task<Result<void>> load_latest(ChatParts chat, const Uuid& conversation_id) {
  // Stays true when the chat has no window.
  bool needs_load = true;
  {
    auto state = co_await chat.state.lock();
    if (auto w = state->windows.find(conversation_id); w != state->windows.end()) needs_load = w->second.has_more_after;
  }
  if (!needs_load) co_return Result<void>{};
  co_return co_await load_history_page(chat, conversation_id);
}

Task<Result<void>> load_newer(ChatParts chat, const Uuid& conversation_id) {
  std::optional<std::int64_t> last;
  {
    auto state = co_await chat.state.lock();
    auto w = state->windows.find(conversation_id);
    if (w == state->windows.end() || !w->second.has_more_after) co_return Result<void>{};
    if (!w->second.messages.empty()) last = w->second.messages.rbegin()->first;
  }
  // An empty window has no seq to page after, so the newest page is loaded.
  if (!last) co_return co_await load_history_page(chat, conversation_id);

  auto page = co_await fetch_history_page(chat.session, conversation_id, MessagePageMode::after_seq, *last);
  if (!page) co_return std::unexpected(std::move(page.error()));

  auto state = co_await chat.state.lock();
  // Runs before the check below, so a dropped page still updates the follow flags.
  note_thread_follow_states(*state, page->items);
  auto w = state->windows.find(conversation_id);
  // A page asked for after 200 is dropped if the window now ends at 230.
  if (w == state->windows.end() || !w->second.has_more_after || w->second.messages.empty() ||
      w->second.messages.rbegin()->first != *last)
    co_return Result<void>{};  // the window moved on while the page was on its way
  HistoryWindow& window = w->second;
  window.has_more_after = page->has_more;
  raise_newest_seq(window, *page);
  std::vector<Message> items;
  items.reserve(page->items.size());
  for (const auto& item : page->items) {
    Message m = fill_editable_until(*state, item);
    window.messages.insert_or_assign(m.seq, m);
    items.push_back(std::move(m));
  }
  emit_messages(chat.out, conversation_id, std::move(items), false, window.has_more_before, window.has_more_after);
  co_return Result<void>{};
}

}  // namespace murmelo::core
