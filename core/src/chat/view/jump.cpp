/*
 * Brings a seq into a chat's window. The window is judged against the target under the lock, and
 * the verdict either ends the jump, loads an older page and judges again, or fetches one page
 * around the target. The lock is free during requests, so each pass judges the window afresh.
 */
#include "chat/view/jump.h"

#include "chat/history/older.h"
#include "chat/history/pages.h"
#include "chat/lookups/lookups.h"
#include "result/try.h"

namespace murmelo::core {

namespace {

enum class Verdict { inside, missing, near, around };

Verdict judge(const ChatState& state, const Uuid& conversation_id, std::int64_t target) {
  auto w = state.windows.find(conversation_id);
  if (w == state.windows.end() || w->second.messages.empty()) return Verdict::around;
  const HistoryWindow& window = w->second;
  const std::int64_t first = window.messages.begin()->first;
  const std::int64_t last = window.messages.rbegin()->first;
  // With the window starting at 500, target 350 is 150 below and near, while 349 gets a page
  // around it.
  if (target < first) {
    if (!window.has_more_before) return Verdict::missing;
    // Compared as a difference of two int64 seqs that cannot overflow here: first > target.
    return static_cast<std::uint64_t>(first) - static_cast<std::uint64_t>(target) <=
                   static_cast<std::uint64_t>(kJumpNearDistance)
               ? Verdict::near
               : Verdict::around;
  }
  // Only the range is checked: a seq missing between first and last, or one past the newest end,
  // also counts as inside.
  if (target <= last || !window.has_more_after) return Verdict::inside;
  return Verdict::around;
}

Task<Result<bool>> around_page(ChatParts chat, const Uuid& conversation_id, std::int64_t target) {
  VY_CO_TRY(auto page, co_await fetch_history_page(chat.session, conversation_id, MessagePageMode::around_seq, target));

  auto state = co_await chat.state.lock();
  // Set only by an exact seq match; the window is replaced and emitted even when the target is not
  // in the page.
  bool found = false;
  HistoryWindow fresh;
  fresh.has_more_before = page.has_more;
  fresh.has_more_after = page.has_more_after.value_or(false);
  const std::int64_t top = page_top(page).value_or(0);
  fresh.newest_seq = top < 1 ? 0 : top;
  note_thread_follow_states(*state, page.items);
  // Points into the state's windows, so it must not be used once the window is replaced below.
  const HistoryWindow* held = nullptr;
  if (auto w = state->windows.find(conversation_id); w != state->windows.end()) held = &w->second;
  for (const auto& item : page.items) {
    if (item.seq == target) found = true;
    Message m = fill_editable_until(*state, item);
    // The page may be older than what realtime already gave: the higher revision stays.
    if (held) {
      if (auto h = held->messages.find(m.seq); h != held->messages.end() && held_is_newer(h->second, m)) m = h->second;
    }
    fresh.messages.insert_or_assign(m.seq, std::move(m));
  }
  // Keep the newer end the old window held when both reach the newest message.
  if (auto old = state->windows.find(conversation_id);
      old != state->windows.end() && !fresh.has_more_after && !fresh.messages.empty() &&
      !old->second.has_more_after) {
    // If the page ends at 120 and the old window at 123, messages 121 to 123 are carried over, so
    // replacing the window does not lose them.
    const std::int64_t highest = fresh.messages.rbegin()->first;
    for (auto it = old->second.messages.upper_bound(highest); it != old->second.messages.end(); ++it)
      fresh.messages.insert_or_assign(it->first, it->second);
    fresh.newest_seq = std::max(fresh.newest_seq, old->second.newest_seq);
  }
  std::vector<Message> items;
  items.reserve(fresh.messages.size());
  for (const auto& [seq, m] : fresh.messages) items.push_back(m);
  // Read before `fresh` is moved into the state.
  const bool before = fresh.has_more_before, after = fresh.has_more_after;
  state->windows.insert_or_assign(conversation_id, std::move(fresh));
  emit_messages(chat.out, conversation_id, std::move(items), true, before, after);
  co_return found;
}

}  // namespace

Task<Result<bool>> jump_to(ChatParts chat, const Uuid& conversation_id, std::int64_t seq) {
  // The bound ends the paging even if older pages never reach the target; the page around it is
  // then fetched instead.
  for (int pass = 0; pass < kJumpPasses; ++pass) {
    Verdict verdict;
    {
      auto state = co_await chat.state.lock();
      verdict = judge(*state, conversation_id, seq);
    }
    if (verdict == Verdict::inside) co_return true;
    if (verdict == Verdict::missing) co_return false;
    if (verdict == Verdict::around) break;
    VY_CO_TRY_VOID(co_await load_older(chat, conversation_id));
  }
  co_return co_await around_page(chat, conversation_id, seq);
}

}  // namespace murmelo::core
