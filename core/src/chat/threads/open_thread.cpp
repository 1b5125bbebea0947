/*
 * Folds one message into the thread state and emits the open view's new form. An own reply first
 * updates the follow mark and read position wherever its root is held; then the message is tried
 * as the open root or as one of its replies. The event is built last, so it carries the flags
 * changed before.
 */
#include "chat/threads/open_thread.h"

#include <algorithm>

namespace murmelo::core {
namespace {

// The position never moves back, and a missing one counts as 0: 12 after 15 leaves 15.
void mark_read_to(ThreadSummary& thread, std::int64_t seq) {
  thread.following = true;
  thread.last_read_seq = std::max(thread.last_read_seq.value_or(0), seq);
}

}  // namespace

ThreadUpdate thread_loaded_update(const OpenThread& thread, std::vector<Message> replies, bool reset) {
  return ThreadUpdate{.conversation_id = thread.root.conversation_id,
                      .root = thread.root,
                      .messages = std::move(replies),
                      .reset = reset,
                      .has_more_before = thread.has_more_before,
                      .has_more_after = thread.has_more_after,
                      .following = thread.following,
                      .last_read_seq = thread.last_read_seq};
}

Message* find_in_window(HistoryWindow& window, const Uuid& message_id) {
  for (auto& [seq, m] : window.messages)
    if (m.id == message_id) return &m;
  return nullptr;
}

void apply_to_open_thread(const ChatOutlet& out, ChatState& state, const Message& m) {
  if (m.thread_root_id && state.is_own(m.sender_id)) {
    const Uuid& root_id = *m.thread_root_id;
    state.thread_follow[root_id] = true;
    if (auto w = state.windows.find(m.conversation_id); w != state.windows.end()) {
      if (Message* root = find_in_window(w->second, root_id); root && root->thread) mark_read_to(*root->thread, m.seq);
    }
    if (state.open_thread && state.open_thread->root.id == root_id) {
      OpenThread& t = *state.open_thread;
      t.following = true;
      t.last_read_seq = std::max(t.last_read_seq, m.seq);
      if (t.root.thread) mark_read_to(*t.root.thread, m.seq);
    }
  }
  if (!state.open_thread) return;
  OpenThread& t = *state.open_thread;
  std::vector<Message> replies;
  if (m.id == t.root.id) {
    // An equal rev passes, so a copy of the same revision replaces the root and is emitted again.
    if (t.root.rev > m.rev) return;
    t.root = m;
  } else if (m.thread_root_id && *m.thread_root_id == t.root.id) {
    if (auto held = t.replies.find(m.seq); held != t.replies.end()) {
      if (m.rev < held->second.rev) return;
      held->second = m;
    } else {
      // The view stops short of the newest replies; adding this one would leave a gap before it.
      if (t.has_more_after) return;
      t.replies.emplace(m.seq, m);
    }
    replies.push_back(m);
  } else {
    return;
  }
  // Carries just the changed reply, or none when the root changed.
  emit_thread(out, thread_loaded_update(t, std::move(replies), false));
}

}  // namespace murmelo::core
