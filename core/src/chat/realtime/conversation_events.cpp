// The events that change one conversation's own state (read marks, threads, settings,
// hidden or cleared history, scheduled messages), applied through the features that
// own that state.
#include "chat/cleared/cleared.h"
#include "chat/read_marks/read_marks.h"
#include "chat/scheduled/scheduled.h"
#include "chat/threads/threads.h"
#include "chat/realtime/session.h"
#include "chat/folders/settings.h"

namespace murmelo::core {

Task<void> apply_conversation_event(ChatParts chat, const ConversationRead& e) {
  co_await apply_read_mark(chat, e.data.conversation_id, e.data.user_id, e.data.seq);
}

Task<void> apply_conversation_event(ChatParts chat, const ThreadRead& e) {
  co_await update_thread_root_state(chat, e.data.conversation_id, e.data.root_id, std::nullopt, e.data.seq);
}

Task<void> apply_conversation_event(ChatParts chat, const ThreadFollow& e) {
  co_await update_thread_root_state(chat, e.data.conversation_id, e.data.root_id, e.data.following, std::nullopt);
}

Task<void> apply_conversation_event(ChatParts chat, const ConversationSettings& e) {
  co_await apply_chat_settings(chat, e.data.conversation_id, e.data.settings);
}

Task<void> apply_conversation_event(ChatParts chat, const MessagesHidden& e) {
  co_await apply_hidden_messages(chat, e.data.conversation_id, e.data.message_ids);
}

Task<void> apply_conversation_event(ChatParts chat, const ConversationCleared& e) {
  // Cleared for one member only: it concerns this account only when it cleared it.
  bool mine = e.data.for_everyone;
  if (!mine) {
    auto state = co_await chat.state.lock();
    mine = state->is_own(e.data.by_user_id);
  }
  if (mine) co_await apply_history_cleared(chat, e.data.conversation_id, e.data.cleared_seq);
}

Task<void> apply_conversation_event(ChatParts chat, const ScheduledUpdated& e) {
  // A record about to be sent can no longer be changed: the merge takes it out of the
  // kept list, and the sent message follows. Its status is not news yet.
  if (!e.data.hold && e.data.status == ScheduledStatus::failed)
    emit_event(chat.out, events::ScheduledFailed{e.data.conversation_id, e.data.failure_code});
  co_await refresh_scheduled_messages(chat, e.data);
}

}  // namespace murmelo::core
