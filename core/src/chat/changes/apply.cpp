/*
 * Carries a changed message into the chat state held in memory (open thread, pins, history window,
 * chat list) and emits the matching events. apply_changed_message works on state its caller has
 * locked and returns whether the unread counts must be fetched again; apply_message takes the lock
 * and does that refresh after letting it go. reapply_messages_by_id marks held copies as deleted
 * and sends them down the same path. emit_message_change only announces what is held, and
 * sent_encrypted_message_form works from the local history instead.
 */
#include "chat/changes/apply.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "chat/chat_list/refresh.h"
#include "chat/lookups/lookups.h"
#include "chat/pins/pins.h"
#include "chat/threads/open_thread.h"
#include "json/time.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kTarget = "murmelo_core::chat";

// None means the follow state is not known, which is different from a known false.
std::optional<bool> followed(const ChatState& state, const Uuid& root_id) {
  auto it = state.thread_follow.find(root_id);
  if (it == state.thread_follow.end()) return std::nullopt;
  return it->second;
}

// A change that arrives without the following flag keeps the one the chat knew.
void keep_thread_flag(const ChatState& state, Message& m) {
  // A flag that came with the message wins. Otherwise the history window is asked first, then the
  // open thread, and last the follow map.
  if (!m.thread || m.thread->following) return;
  if (auto w = state.windows.find(m.conversation_id); w != state.windows.end()) {
    if (auto held = w->second.messages.find(m.seq); held != w->second.messages.end()) {
      if (held->second.thread) {
        m.thread->following = held->second.thread->following;
        m.thread->last_read_seq = held->second.thread->last_read_seq;
      } else {
        // The held copy had no thread yet, so only the follow map can know the flag, and there is
        // no read position to carry over.
        m.thread->following = followed(state, m.id);
      }
      return;
    }
  }
  if (state.open_thread && state.open_thread->root.thread && state.open_thread->root.id == m.id) {
    m.thread->following = state.open_thread->root.thread->following;
    m.thread->last_read_seq = state.open_thread->root.thread->last_read_seq;
    return;
  }
  m.thread->following = followed(state, m.id);
}

// Collects, once per id, the newest held copy that is not deleted yet.
class HeldCopies {
 public:
  explicit HeldCopies(const std::vector<Uuid>& ids) : wanted_(ids.begin(), ids.end()) {}
  // Copies of one message may differ between window, pins and chat list. If revisions 3 and 5 are
  // offered, 5 takes the place of 3; on equal revisions the first stays.
  void offer(const Message& m) {
    if (m.deleted_at || !wanted_.contains(m.id)) return;
    auto [it, added] = at_.try_emplace(m.id, copies_.size());
    if (added)
      copies_.push_back(m);
    else if (copies_[it->second].rev < m.rev)
      copies_[it->second] = m;
  }
  // Empties the list while at_ keeps its indexes, so nothing may be offered afterwards.
  std::vector<Message> take() { return std::move(copies_); }

 private:
  std::unordered_set<Uuid> wanted_;
  // Message id to its index in copies_; the indexes hold because copies are replaced in place and
  // never removed one by one.
  std::unordered_map<Uuid, std::size_t> at_;
  std::vector<Message> copies_;
};

}  // namespace

bool apply_changed_message(const ChatOutlet& out, ChatState& state, Message message) {
  Message m = fill_editable_until(state, message);
  // Must come before the steps below, which would otherwise see a thread without its known follow
  // flag.
  keep_thread_flag(state, m);
  note_thread_follow_state(state, m);
  apply_to_open_thread(out, state, m);
  update_pinned_list(out, state, m);

  if (auto w = state.windows.find(m.conversation_id); w != state.windows.end()) {
    HistoryWindow& window = w->second;
    // Replaces a held message but never adds one. An equal revision is accepted because
    // reapply_messages_by_id changes a copy without raising its revision; an older one is ignored.
    if (auto held = window.messages.find(m.seq); held != window.messages.end() && m.rev >= held->second.rev) {
      held->second = m;
      emit_message(out, m, window.has_more_before, window.has_more_after);
    }
  }

  bool refresh = false;
  if (auto s = state.summaries.find(m.conversation_id); s != state.summaries.end()) {
    ConversationSummary& summary = s->second;
    // Deleting another person's unread message makes the unread count stale: with last_read_seq
    // 10, a deleted message at 12 asks for a refresh, one at 9 does not. Worked out here because m
    // may be moved away just below.
    refresh = m.deleted_at && !state.is_own(m.sender_id) && m.seq > summary.last_read_seq;
    if (summary.last_message && summary.last_message->id == m.id && summary.last_message->rev <= m.rev) {
      summary.last_message = std::move(m);
      emit_conversation(out, summary);
    }
  }
  return refresh;
}

Task<void> apply_message(ChatParts chat, Message message) {
  bool refresh = false;
  {
    // The inner scope drops the lock before the chat list is refreshed, so the state is not held
    // during that wait.
    auto state = co_await chat.state.lock();
    refresh = apply_changed_message(chat.out, *state, std::move(message));
  }
  if (!refresh) co_return;
  // The message is already applied, so a failed refresh is only logged.
  if (auto r = co_await refresh_chat_list(chat); !r)
    logging::logger(kTarget)->info("could not refresh unread counts code={}", client_error_code(r.error()));
}

Task<void> reapply_messages_by_id(ChatParts chat, std::vector<Uuid> ids) {
  if (ids.empty()) co_return;
  HeldCopies held(ids);
  {
    // Copies are gathered under the lock and applied after its release, since apply_message takes
    // the same lock for each of them.
    auto state = co_await chat.state.lock();
    for (const auto& [id, window] : state->windows)
      for (const auto& [seq, m] : window.messages) held.offer(m);
    for (const auto& [id, list] : state->pins)
      for (const auto& m : list) held.offer(m);
    for (const auto& [id, summary] : state->summaries)
      if (summary.last_message) held.offer(*summary.last_message);
    if (state->open_thread) {
      held.offer(state->open_thread->root);
      for (const auto& [seq, m] : state->open_thread->replies) held.offer(m);
    }
  }
  for (auto& copy : held.take()) {
    copy.body.reset();
    copy.mentions.clear();
    // The deletion time comes from this computer's clock.
    copy.deleted_at = json::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now()));
    co_await apply_message(chat, std::move(copy));
  }
}

// Each pair is a chat id and a message id. The state is not altered; window, chat list and pins
// are checked separately, so one message may cause up to three events.
Task<void> emit_message_change(ChatParts chat, std::vector<std::pair<Uuid, Uuid>> changes) {
  auto state = co_await chat.state.lock();
  for (const auto& [conversation, message_id] : changes) {
    if (auto w = state->windows.find(conversation); w != state->windows.end()) {
      if (const Message* held = find_in_window(w->second, message_id))
        emit_message(chat.out, *held, w->second.has_more_before, w->second.has_more_after);
    }
    if (auto s = state->summaries.find(conversation);
        s != state->summaries.end() && s->second.last_message && s->second.last_message->id == message_id)
      emit_conversation(chat.out, s->second);
    if (auto p = state->pins.find(conversation); p != state->pins.end()) {
      const auto& list = p->second;
      if (std::any_of(list.begin(), list.end(), [&](const Message& m) { return m.id == message_id; }))
        emit_pins(chat.out, conversation, list);
    }
  }
}

Result<Message> sent_encrypted_message_form(LocalHistory* history, const Uuid& message_id,
                                            const Uuid& client_msg_id) {
  // A null or closed history and a message that is not found all end in this one error.
  auto failed = [] { return std::unexpected(ClientError::protocol("sent message not stored")); };
  if (!history || !history->is_open()) return failed();
  auto stored = history->message_by_id(message_id);
  if (!stored) return failed();
  Message m = std::move(*stored);
  // Runs while the message still has its content, which is removed below.
  history->check_local_consistency(m);
  m.kind = MessageKind::encrypted;
  m.body.reset();
  m.attachments.clear();
  m.attachment.reset();
  m.reactions.clear();
  m.poll.reset();
  m.mentions.clear();
  m.editable_until.reset();
  // The caller's id replaces the stored one; fields not touched here keep what the history
  // returned.
  m.client_msg_id = client_msg_id;
  return m;
}

}  // namespace murmelo::core
