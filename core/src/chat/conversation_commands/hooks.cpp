/*
 * Applies conversation changes to the shared chat state and tells the user interface about them:
 * new details, a forgotten chat, cleared history, hidden messages. A change and its event happen
 * under one hold of the chat-state lock, while requests and calls that lock again come outside it.
 * Clearing history can end in forgetting the chat. The remaining functions answer questions about
 * encryption and loaded messages from summaries, details and windows, or give a fixed answer.
 */
#include "chat/conversation_commands/hooks.h"

#include <algorithm>

#include "api/error_codes.h"
#include "chat/chat_list/refresh.h"
#include "chat_api/conversations.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

void emit_details(const ChatOutlet& out, const Conversation& conversation) {
  emit_event(out, events::Details{{json::write_text(conversation)}});
}

// Only these kinds leave the list once emptied; a cleared chat of another kind stays listed.
bool forgettable_when_cleared(ConversationKind kind) {
  return kind == ConversationKind::dm || kind == ConversationKind::saved;
}

}  // namespace

Task<Result<Uuid>> apply_conversation(ChatParts chat, Conversation conversation) {
  const Uuid id = conversation.id;
  {
    auto state = co_await chat.state.lock();
    state->details.insert_or_assign(id, conversation);
    emit_details(chat.out, conversation);
  }
  if (auto reloaded = co_await refresh_chat_list(chat); !reloaded) co_return std::unexpected(std::move(reloaded.error()));
  co_return id;
}

Task<Result<void>> refresh_conversation(ChatParts chat, const Uuid& conversation_id) {
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_conversation(clone_api_context(chat.session.api), token, conversation_id);
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  auto state = co_await chat.state.lock();
  state->details.insert_or_assign(conversation_id, *conversation);
  emit_details(chat.out, *conversation);
  co_return Result<void>{};
}

// The cleared_through entry is left alone, so a repeat of an already applied clear is still
// ignored afterwards. The event is sent even when nothing was stored.
Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id) {
  auto state = co_await chat.state.lock();
  state->summaries.erase(conversation_id);
  state->details.erase(conversation_id);
  state->windows.erase(conversation_id);
  emit_event(chat.out, events::ConversationRemoved{conversation_id});
}

Task<void> apply_history_cleared(ChatParts chat, const Uuid& conversation_id, std::int64_t cleared_seq) {
  if (cleared_seq < 1) co_return;
  bool forget = false;
  {
    auto state = co_await chat.state.lock();
    auto recorded = state->cleared_through.find(conversation_id);
    // Positions only move forward: after 10 was applied, another 10 or an 8 ends here and no event
    // is repeated.
    if (recorded != state->cleared_through.end() && recorded->second >= cleared_seq) co_return;
    state->cleared_through[conversation_id] = cleared_seq;
    if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
      auto& messages = w->second.messages;
      // Messages are ordered by seq and upper_bound makes the cut inclusive: clearing through 10
      // removes 10 and keeps 11.
      messages.erase(messages.begin(), messages.upper_bound(cleared_seq));
    }
    emit_event(chat.out, events::HistoryCleared{conversation_id, cleared_seq});
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end()) {
      auto& summary = s->second;
      summary.cleared_seq = std::max(summary.cleared_seq, cleared_seq);
      if (summary.last_read_seq < cleared_seq) {
        summary.last_read_seq = cleared_seq;
        // Cleared messages count as read, and the rest is worked out from positions: last_seq 12
        // cleared through 10 leaves 2. The floor of 0 covers a clear past last_seq.
        summary.unread_count = std::max<std::int64_t>(0, summary.last_seq - cleared_seq);
      }
      forget = forgettable_when_cleared(summary.kind) && summary.last_seq <= cleared_seq;
      if (!forget) emit_conversation(chat.out, summary);
    }
  }
  // Both calls wait until the lock is released, as forget_conversation takes it again.
  co_await clear_local_history(chat, conversation_id, cleared_seq);
  if (forget) co_await forget_conversation(chat, conversation_id);
}

Task<void> apply_hidden_messages(ChatParts chat, const Uuid& conversation_id, std::vector<Uuid> ids) {
  if (ids.empty()) co_return;
  auto listed = [&](const Uuid& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  auto state = co_await chat.state.lock();
  HistoryWindow* window = nullptr;
  if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
    window = &w->second;
    std::erase_if(window->messages, [&](const auto& entry) { return listed(entry.second.id); });
  }
  if (auto p = state->pins.find(conversation_id); p != state->pins.end())
    std::erase_if(p->second, [&](const Message& m) { return listed(m.id); });
  if (auto& thread = state->open_thread; thread && thread->root.conversation_id == conversation_id) {
    std::erase_if(thread->replies, [&](const auto& entry) { return listed(entry.second.id); });
    // Hiding the root closes the whole thread; the replies are filtered first because thread is
    // empty after this.
    if (listed(thread->root.id)) thread.reset();
  }
  emit_event(chat.out, events::MessagesHidden{conversation_id, ids});
  auto s = state->summaries.find(conversation_id);
  if (s == state->summaries.end() || !s->second.last_message || !listed(s->second.last_message->id)) co_return;
  auto& summary = s->second;
  summary.last_message.reset();
  if (window) {
    // Hidden messages have already left the window, so the newest undeleted one is taken: with 7
    // hidden and 6 deleted, 5 becomes the last. With no candidate, last_message stays empty and
    // last_message_at keeps its value.
    for (auto it = window->messages.rbegin(); it != window->messages.rend(); ++it) {
      if (it->second.deleted_at) continue;
      summary.last_message = it->second;
      summary.last_message_at = it->second.created_at;
      break;
    }
  }
  emit_conversation(chat.out, summary);
}

// Either record is enough: a summary without the flag does not settle it, and the details are
// still asked.
Task<bool> chat_is_encrypted(ChatParts chat, const Uuid& conversation_id) {
  auto state = co_await chat.state.lock();
  if (auto s = state->summaries.find(conversation_id); s != state->summaries.end() && s->second.encrypted) co_return true;
  auto d = state->details.find(conversation_id);
  co_return d != state->details.end() && d->second.encrypted;
}

// True for a dm that is not encrypted, false for other kinds and unknown chats. When there is a
// summary it decides alone; details are asked only without one.
Task<bool> check_chat_encryption(ChatParts chat, const Uuid& conversation_id) {
  auto state = co_await chat.state.lock();
  if (auto s = state->summaries.find(conversation_id); s != state->summaries.end())
    co_return s->second.kind == ConversationKind::dm && !s->second.encrypted;
  if (auto d = state->details.find(conversation_id); d != state->details.end())
    co_return d->second.kind == ConversationKind::dm && !d->second.encrypted;
  co_return false;
}

Task<std::optional<Uuid>> find_loaded_message(ChatParts chat, const Uuid& message_id) {
  std::optional<Uuid> found;
  {
    auto state = co_await chat.state.lock();
    for (const auto& [id, window] : state->windows) {
      for (const auto& [seq, m] : window.messages) {
        if (m.id != message_id) continue;
        if (m.kind == MessageKind::encrypted) co_return id;
        found = id;
      }
    }
  }
  // The lock is released first, because chat_is_encrypted takes it. A message of another kind
  // counts only if its chat is encrypted.
  if (found && co_await chat_is_encrypted(chat, *found)) co_return found;
  co_return std::nullopt;
}

// Reads the loaded windows alone and tells whether the message came from another user; a message
// that is not loaded, or an unknown own id, gives false.
Task<bool> load_local_encrypted_copy(ChatParts chat, const Uuid& message_id) {
  auto state = co_await chat.state.lock();
  if (!state->own_user_id) co_return false;
  for (const auto& [id, window] : state->windows)
    for (const auto& [seq, m] : window.messages)
      if (m.id == message_id) co_return m.sender_id != *state->own_user_id;
  co_return false;
}

Task<Result<void>> send_encrypted_delete(ChatParts, const Uuid&, const Uuid&) {
  co_return std::unexpected(err_e2e_not_allowed());
}

Task<void> clear_local_history(ChatParts, const Uuid&, std::int64_t) { co_return; }

}  // namespace murmelo::core
