#pragma once
// The one way chat-state changes leave the core: emit_event keeps the connection
// state and the users online, marks the local copy dirty when the chat list, a chat
// or a history window changed, and hands the event to the sink.
//
// Events carry their messages and chat-list entries as JSON, so the kinds that carry
// messages (messages, conversation, conversations, pins, thread) are built here from
// the typed records: each message is completed by remember_message at once, and
// written when the event is delivered (through the core's event queue, after the
// locked pass). Callers hand over their own copies; nothing else is copied.
//
// Threading: any task, with or without the chat-state lock. The bookkeeping lock is
// held for a few set operations only, never while the sink runs. The sink never
// waits for the chat-state lock.

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "chat/state/event_queue.h"
#include "chat/state/remember.h"
#include "runtime/dirty_flag.h"
#include "events/chat_event.h"
#include "model/connection_state.h"
#include "model/conversation.h"

namespace murmelo::core {

// The last connection state and the users online, as the events reported them.
struct EventBookkeeping {
  std::mutex mutex;
  ConnectionState connection = ConnectionState::connecting;
  std::unordered_set<Uuid> online_users;
};

// Where the chat features send their events, and what emit_event keeps on the way.
struct ChatOutlet {
  EventSink* sink = nullptr;  // none: events go nowhere
  EventBookkeeping& bookkeeping;
  DirtyFlag& local_copy_dirty;  // cleared by the local-copy saver
  AttachmentIndex& attachment_index;
  LocalHistory* local_history = nullptr;  // none until the encrypted history is open
  // The ordered hand-off to the sink (the core's, shared with the chat-state lock);
  // none: each event is written and handed to the sink at once.
  EventQueue* queue = nullptr;
};

// Whether an event of this kind marks the local copy dirty.
bool marks_local_copy_dirty(const ChatEvent& event);

void emit_event(const ChatOutlet& out, ChatEvent event);
// Straight to the sink, skipping the bookkeeping and the dirty mark, in its place in
// the order of events.
void send_to_sink(const ChatOutlet& out, ChatEvent event);

void emit_messages(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items, bool reset,
                   bool has_more_before, bool has_more_after);
// `messages` with one message (copied) and reset off.
void emit_message(const ChatOutlet& out, const Message& message, bool has_more_before, bool has_more_after);
// The same for a message remember_message has already completed; the view may go on
// to carry the chat-list entry's last message too.
void emit_completed_message(const ChatOutlet& out, SharedMessageView completed, bool has_more_before,
                            bool has_more_after);
void emit_conversation(const ChatOutlet& out, const ConversationSummary& item);
// The same, with `last_message` (completed, the entry's own last message) in place of
// the entry's copy: the merge of a new message writes that message once, not twice.
void emit_conversation(const ChatOutlet& out, ConversationSummary& item, SharedMessageView last_message);
void emit_conversations(const ChatOutlet& out, std::vector<ConversationSummary> items);
void emit_pins(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items);
void emit_thread(const ChatOutlet& out, ThreadUpdate update);

}  // namespace murmelo::core
