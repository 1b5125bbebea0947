// The kept histories brought up to date after a connect: the newest page of the most
// recently active stale chats replaces their windows (an own send a page shows is sent),
// and whatever is still stale afterwards (the open chat's aside) is dropped, to be
// loaded when it is opened.

#include <algorithm>

#include "chat/history/pages.h"
#include "chat/lookups/lookups.h"
#include "chat/realtime/session.h"
#include "chat/pending/unsent_sends.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

constexpr std::size_t kChatsPerRun = 30;

// Greatest last_message_at first; chats without one last.
std::vector<Uuid> select_stale(const ChatState& state) {
  std::vector<const ConversationSummary*> stale;
  for (const auto& [id, summary] : state.summaries)
    if (state.restored_windows.contains(id)) stale.push_back(&summary);
  std::ranges::sort(stale, [](const ConversationSummary* a, const ConversationSummary* b) {
    if (!a->last_message_at || !b->last_message_at) return a->last_message_at.has_value() && !b->last_message_at;
    return *a->last_message_at > *b->last_message_at;
  });
  std::vector<Uuid> out;
  for (std::size_t i = 0; i < stale.size() && i < kChatsPerRun; ++i) out.push_back(stale[i]->id);
  return out;
}

std::int64_t greatest_seq(const ChatState& state, const Uuid& id) {
  auto w = state.windows.find(id);
  if (w == state.windows.end() || w->second.messages.empty()) return 0;
  return w->second.messages.rbegin()->first;
}

// The page in place of the chat's window, keeping what realtime events added since
// `noted`; emits `messages` under the same lock.
void replace_window(ChatParts chat, ChatState& state, const Uuid& id, const MessagePage& page, std::int64_t noted) {
  HistoryWindow fresh;
  for (const auto& item : page.items) fresh.messages.insert_or_assign(item.seq, fill_editable_until(state, item));
  std::int64_t watermark = page.to_seq.value_or(0);
  for (const auto& [seq, m] : fresh.messages) watermark = std::max(watermark, seq);
  fresh.newest_seq = watermark;
  const std::int64_t top = fresh.messages.empty() ? 0 : fresh.messages.rbegin()->first;
  if (auto old = state.windows.find(id); old != state.windows.end())
    for (const auto& [seq, m] : old->second.messages)
      if (seq > top && seq > noted) fresh.messages.insert_or_assign(seq, m);
  fresh.has_more_before = page.has_more;
  // A send the page shows (taken before the last run ended, its answer lost) is sent:
  // opening the chat later reads no page of its own that would say so.
  resolve_shown_sends(chat.out, state, id, fresh.messages);
  std::vector<Message> items;
  items.reserve(fresh.messages.size());
  for (const auto& [seq, m] : fresh.messages) items.push_back(m);
  state.windows.insert_or_assign(id, std::move(fresh));
  emit_messages(chat.out, id, std::move(items), true, page.has_more, false);
}

}  // namespace

Task<void> refresh_kept_histories(std::shared_ptr<ChatCore> core) {
  co_await top_up_key_packages(*core);
  ChatParts chat = core->chat_parts();
  std::vector<Uuid> selected;
  {
    auto state = co_await chat.state.lock();
    selected = select_stale(*state);
  }
  for (const auto& id : selected) {
    std::int64_t noted = 0;
    {
      auto state = co_await chat.state.lock();
      noted = greatest_seq(*state, id);
    }
    auto page = co_await fetch_history_page(chat.session, id, MessagePageMode::newest, 0);
    if (!page) {
      logging::logger("murmelo_core::chat")
          ->info("stopped refreshing kept histories code={}", client_error_code(page.error()));
      co_await settle_unsent_sends(chat);
      co_return;
    }
    auto state = co_await chat.state.lock();
    // Opened, forgotten or dropped meanwhile: the page is not wanted.
    if (state->restored_windows.erase(id) == 0) continue;
    replace_window(chat, *state, id, *page, noted);
  }
  {
    auto state = co_await chat.state.lock();
    const auto open = state->open_conversation;
    for (auto it = state->restored_windows.begin(); it != state->restored_windows.end();) {
      if (open && *it == *open) {
        ++it;
        continue;
      }
      state->windows.erase(*it);
      it = state->restored_windows.erase(it);
    }
  }
  // The stored copies of the unsent sends the pages showed go.
  co_await settle_unsent_sends(chat);
}

}  // namespace murmelo::core
