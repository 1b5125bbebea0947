#pragma once
// The in-memory chat state: one record of parts (the chat list, details, history
// windows, the open chat and thread, pending sends, pins, the panels' lists and the
// bookkeeping that keeps messages from being announced twice). The behaviour lives in
// the feature folders beside this one (chat/history, chat/pending, chat/pins, ...),
// each changing its own parts.
//
// Threading: behind the chat-state lock, an AsyncMutex; hold a ChatStateGuard to read
// or change it, never across a network request. Lock order: this lock first, then
// the attachment index, the local history's lock or the event bookkeeping lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chat/state/change_clock.h"
#include "chat/state/pending_message.h"
#include "chat/state/unsent_file_send.h"
#include "events/chat_event.h"
#include "model/conversation.h"
#include "model/folder_records.h"
#include "model/message.h"
#include "model/people.h"
#include "model/space_records.h"
#include "model/stickers.h"
#include "realtime/scheduled_message.h"
#include "runtime/async_mutex.h"
#include "runtime/runtime.h"
#include "chat/state/upload_records.h"

namespace murmelo::core {

struct HistoryWindow {
  std::map<std::int64_t, Message> messages;  // one per seq, in seq order
  std::int64_t newest_seq = 0;               // may lie above the newest kept message
  bool has_more_before = false;
  bool has_more_after = false;  // not at the newest end: such a window is not kept locally

  // The larger of the highest kept seq and newest_seq.
  std::int64_t top() const {
    return messages.empty() ? newest_seq : std::max(newest_seq, messages.rbegin()->first);
  }
};

// The thread view the user has open.
struct OpenThread {
  Message root;
  std::map<std::int64_t, Message> replies;  // by seq
  std::optional<Draft> draft;
  std::int64_t last_read_seq = 0;  // as the view shows it; raised by own replies
  bool has_more_before = false;
  bool has_more_after = false;  // the view shows an older part of the thread
  bool following = false;
};

// The pending-upload entry of a plain file send: one slot per file, the upload task
// started last (none once it has ended its run), and the two marks the sender reads.
struct UploadBatch {
  TaskHandle task;
  // Deletes an upload the service holds for this send (set by the upload task, which
  // knows how): what a forgotten chat's unsent files leave on the service goes too.
  std::function<void(UploadTarget)> cancel_on_service;
  std::vector<UploadSlot> slots;
  bool uploaded = false;  // every file is on the service
  bool sending = false;   // the message is being posted
};

// The pin orders of one list, in the order they go to the service (behind the
// pins lock): the latest asked for, and the clock's stamps of the latest sent and
// of the latest the service answered.
struct PinQueue {
  std::vector<Uuid> wanted;
  ChangeClock::Ticket sent = 0;
  ChangeClock::Ticket answered = 0;
};

// The drafts' stamps of a state's clock by chat, read and written as a map. It stays
// with the state that holds it: a state assigned anew keeps its own.
class DraftStamps {
 public:
  explicit DraftStamps(ChangeClock& clock) : clock_(&clock) {}
  DraftStamps(const DraftStamps&) = delete;
  DraftStamps& operator=(const DraftStamps&) { return *this; }

  ChangeClock::Ticket& operator[](const Uuid& chat) { return clock_->of(ChangeKind::draft)[chat]; }
  ChangeClock::Ticket at(const Uuid& chat) const { return clock_->of(ChangeKind::draft).at(chat); }
  bool contains(const Uuid& chat) const { return clock_->of(ChangeKind::draft).contains(chat); }

 private:
  ChangeClock* clock_;
};

struct ChatState {
  // What was applied when, for the answers of reads begun before (chat/state/change_clock.h).
  ChangeClock changes;
  std::unordered_map<Uuid, ConversationSummary> summaries;  // the chat list; key = id
  std::unordered_map<Uuid, HistoryWindow> windows;
  std::unordered_map<Uuid, Conversation> details;
  // Loaded pinned lists; a chat without an entry has never been loaded.
  std::unordered_map<Uuid, std::vector<Message>> pins;
  std::unordered_map<Uuid, std::vector<ScheduledMessage>> scheduled_messages;  // loaded lists only
  std::vector<PendingMessage> pending;  // in the order added; one per client id
  std::map<std::pair<Uuid, events::TypingAction>, std::chrono::steady_clock::time_point> typing_sent;
  std::unordered_map<Uuid, UploadBatch> upload_batches;  // by client message id
  // The unsent file sends stored in state.db whose entries have been shown
  // (chat/pending/unsent_sends.h).
  std::unordered_set<Uuid> unsent_sends;
  // The unsent sends of an earlier run, shown as not sent, with what a retry sends again.
  std::unordered_map<Uuid, UnsentFileSend> restored_unsent;
  bool unsent_read = false;  // the earlier run's unsent sends are in the pending list
  // The stamp of each chat's last draft change: a save answered after a later one stores nothing.
  DraftStamps draft_generations{changes};
  std::unordered_set<Uuid> restored_windows;  // built from the local copy, not reloaded yet
  std::optional<FolderList> folders;
  std::optional<MyStickers> stickers;
  std::optional<std::vector<Contact>> contacts;
  std::optional<std::vector<BlockedPerson>> blocks;
  std::optional<OpenThread> open_thread;
  std::unordered_map<Uuid, bool> thread_follow;     // by root message id
  std::unordered_map<Uuid, std::int64_t> cleared_through;  // only grows
  std::unordered_map<Uuid, std::int64_t> live_seq;  // highest seq announced; only grows
  std::optional<std::vector<Space>> spaces;  // in display order
  std::unordered_map<Uuid, Uuid> attachment_conversations;
  std::optional<std::int64_t> edit_window_seconds;
  std::optional<Uuid> own_user_id;
  std::optional<Uuid> realtime_session_id;
  std::optional<Uuid> open_conversation;
  // The oldest seq the page shows of a chat it has scrolled back in; none: the page is
  // at the newest messages. The window's bound never trims from there on.
  std::unordered_map<Uuid, std::int64_t> view_floors;
  // Per pinned list (none: the main chat list).
  std::map<std::optional<Uuid>, PinQueue> pin_queues;
  // The change-feed revision applied per chat; advances only once a page is applied.
  std::unordered_map<Uuid, std::int64_t> applied_rev;
  // The chats whose encrypted items the inbox holds back for keys, as its reads told:
  // a whole read that lists one no more has read, or let go of, what waited there.
  std::unordered_set<Uuid> held_chats;
  // Per chat, the runs of message seqs (first, last) the engine gave up by joining the
  // chat's group again, as its reads told: told again to a page that loads later.
  std::unordered_map<Uuid, std::vector<std::pair<std::int64_t, std::int64_t>>> missed_runs;

  bool is_own(const Uuid& user) const { return own_user_id && *own_user_id == user; }
};

// Raises a counter that only grows; a lower value is ignored.
void raise_to(std::unordered_map<Uuid, std::int64_t>& counters, const Uuid& key, std::int64_t value);

class ChatStateCell;
class EventQueue;

// A locked pass. Its events reach the sink once the lock is released: the guard
// releases the lock, then delivers what the pass queued.
class [[nodiscard]] ChatStateGuard {
 public:
  ChatStateGuard(ChatStateGuard&& other) noexcept
      : guard_(std::move(other.guard_)), state_(other.state_), queue_(std::exchange(other.queue_, nullptr)) {}
  ChatStateGuard& operator=(ChatStateGuard&&) = delete;
  ~ChatStateGuard();

  ChatState& operator*() { return *state_; }
  ChatState* operator->() { return state_; }

 private:
  friend class ChatStateCell;
  ChatStateGuard(AsyncMutex::Guard guard, ChatState* state, EventQueue* queue);
  AsyncMutex::Guard guard_;
  ChatState* state_;
  EventQueue* queue_;
};

// The chat state with its lock.
class ChatStateCell {
 public:
  Task<ChatStateGuard> lock();
  // The queue the events of a locked pass wait in until the pass ends (the outlet's);
  // set once, before the first lock. None: the events leave as they are emitted.
  void deliver_through(EventQueue* queue) { queue_ = queue; }
  // Held by a write of a pinned list to the service and its reload: one at a time, so
  // that the service gets the orders as they were asked.
  AsyncMutex& pins_lock() { return pins_lock_; }
  // Held by a write of an unsent file send and by the removal of those that are settled,
  // so that a send stored again (a retry) is never removed by a removal begun before.
  AsyncMutex& unsent_lock() { return unsent_lock_; }

 private:
  AsyncMutex mutex_;
  AsyncMutex pins_lock_;
  AsyncMutex unsent_lock_;
  ChatState state_;
  EventQueue* queue_ = nullptr;
};

}  // namespace murmelo::core
