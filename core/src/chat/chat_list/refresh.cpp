#include "chat/chat_list/refresh.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "chat/cleared/change_feed.h"
#include "chat/cleared/cleared.h"
#include "chat/chat_list/list_fetch.h"
#include "chat/forget/forget.h"
#include "history_store/clear.h"
#include "json/time.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

void keep_newer_pins(std::vector<ConversationSummary>& list, const std::vector<Uuid>& wanted) {
  const std::string now = json::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now()));
  for (auto& summary : list) {
    auto& s = summary.settings;
    const auto it = std::ranges::find(wanted, summary.id);
    if (it == wanted.end()) {
      s.pinned_at.reset();
      s.pinned_position.reset();
    } else {
      if (!s.pinned_at) s.pinned_at = now;
      s.pinned_position = static_cast<std::int32_t>(it - wanted.begin());
    }
  }
}

}  // namespace

Task<Result<void>> refresh_chat_list(ChatParts chat) {
  std::unordered_set<Uuid> known;
  std::unordered_map<Uuid, std::int64_t> previous_rev;
  ChangeClock::Ticket pins_answered_before = 0;
  ChangeClock::Ticket settings_before = 0;
  {
    auto state = co_await chat.state.lock();
    settings_before = state->changes.ticket();
    if (auto p = state->pin_queues.find(std::nullopt); p != state->pin_queues.end())
      pins_answered_before = p->second.answered;
    for (const auto& [id, s] : state->summaries) {
      known.insert(id);
      // A feed that stopped short left its chat's applied revision behind the list's.
      auto applied = state->applied_rev.find(id);
      previous_rev.emplace(id, applied != state->applied_rev.end() ? applied->second : s.last_rev);
    }
    for (const auto& [id, w] : state->windows) known.insert(id);
  }

  auto list = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_chat_list(clone_api_context(chat.session.api), token);
  });
  if (!list) co_return std::unexpected(std::move(list.error()));

  std::vector<Uuid> vanished;
  const bool truncated = list->size() >= kForgetBelowCount;
  {
    auto state = co_await chat.state.lock();
    // Settings answered while the list was on its way may be newer than the list's (the
    // service can read the list before it takes the change): the chat keeps them.
    for (auto& summary : *list) {
      if (!state->changes.changed_since(settings_before, ChangeKind::settings, summary.id)) continue;
      if (const auto shown = state->summaries.find(summary.id); shown != state->summaries.end()) {
        summary.settings = shown->second.settings;
        summary.muted = shown->second.muted;
      }
    }
    // A pin order the service had not answered when the list was asked for may be newer
    // than the list (the service can read the list before it takes the order, even one
    // sent first): the list shows it, and the service has it or gets it next.
    const auto queue = state->pin_queues.find(std::nullopt);
    if (queue != state->pin_queues.end() &&
        state->changes.changed_since(pins_answered_before, ChangeKind::pins, std::nullopt))
      keep_newer_pins(*list, queue->second.wanted);
    state->summaries.clear();
    state->summaries.reserve(list->size());
    for (const auto& s : *list) state->summaries.insert_or_assign(s.id, s);
    if (!truncated)
      for (const auto& id : known)
        if (!state->summaries.contains(id)) vanished.push_back(id);
  }

  std::vector<std::pair<Uuid, std::int64_t>> cleared;
  std::vector<HeldChat> held;
  held.reserve(list->size());
  ChangedRevisions changed;
  for (const auto& s : *list) {
    held.push_back({s.id, s.cleared_seq});
    if (s.cleared_seq > 0) cleared.emplace_back(s.id, s.cleared_seq);
    if (auto p = previous_rev.find(s.id); p != previous_rev.end() && s.last_rev > p->second)
      changed.emplace_back(s.id, p->second);
  }
  if (!changed.empty()) {
    // The feed starts from here; until its pages are applied the chat stays behind.
    auto state = co_await chat.state.lock();
    for (const auto& [id, rev] : changed) state->applied_rev.try_emplace(id, rev);
  }
  // Before anything of theirs is read again: the chats held take what comes from now on,
  // where an earlier build kept it out for ever. A cut or empty list finishes nothing.
  repair_cleared_for_ever(chat.session, held, !truncated && !list->empty());
  const bool emptied = list->empty();
  emit_conversations(chat.out, std::move(*list));

  // A chat the list lacks leaves the chat list, but its decrypted copies stay: the
  // service cannot give them back, and an answer that comes short (an empty one, say)
  // is no word that the chat was deleted. Only that word clears them.
  for (const auto& id : vanished) co_await forget_conversation(chat, id);
  for (const auto& [id, seq] : cleared) co_await apply_history_cleared(chat, id, seq);
  if (emptied && vanished.empty()) {
    // The saver never writes an empty list, so an old copy would bring its chats back
    // at the next start.
    auto sources = local_copy_of(chat);
    if (auto snapshot = co_await take_snapshot(sources))
      co_await write_local_copy(chat.session, std::move(*snapshot));
  }

  if (!changed.empty()) {
    if (auto owner = chat.owner.lock()) {
      auto executor = co_await boost::asio::this_coro::executor;
      spawn(
          executor,
          // The core's owner rides in the frame, so the core outlives the feed.
          [](ChatParts feed_chat, ChangedRevisions feed_changed,
             [[maybe_unused]] std::shared_ptr<void> keep_alive) -> Task<void> {
            co_await run_change_feed(feed_chat, std::move(feed_changed));
          }(chat, std::move(changed), std::move(owner)),
          "change feed");
    }
  }
  co_return Result<void>{};
}

}  // namespace murmelo::core
