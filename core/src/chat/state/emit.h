#pragma once
// The one way chat-state changes leave the core: emit_event keeps the connection
// state and the users online, marks the local copy dirty when the chat list, a chat
// or a history window changed, and hands the event to the sink.
//
// Events carry their messages and chat-list entries as JSON, so the kinds that carry
// messages (messages, conversation, conversations, pins, thread) are built here from
// the typed records: each message is completed by remember_message first, then
// written. Callers hand over their own copies; nothing else is copied.
//
// Threading: any task, with or without the chat-state lock. The bookkeeping lock is
// held for a few set operations only, never while the sink runs. The sink never
// waits for the chat-state lock.

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "chat/state/remember.h"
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
  std::atomic<bool>& local_copy_dirty;  // cleared by the local-copy saver
  AttachmentIndex& attachment_index;
  LocalHistory* local_history = nullptr;  // none until the encrypted history is open
};

// The thread view's event before its messages are written.
struct ThreadUpdate {
  Uuid conversation_id;
  Message root;
  std::vector<Message> messages;
  bool reset = false;
  bool has_more_before = false;
  bool has_more_after = false;
  bool following = false;
  std::int64_t last_read_seq = 0;
};

// Whether an event of this kind marks the local copy dirty.
bool marks_local_copy_dirty(const ChatEvent& event);

void emit_event(const ChatOutlet& out, ChatEvent event);

void emit_messages(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items, bool reset,
                   bool has_more_before, bool has_more_after);
// `messages` with one message and reset off; the message is copied only when the
// local history has something to complete. Answers the message's view as written.
events::RecordJson emit_message(const ChatOutlet& out, const Message& message, bool has_more_before,
                                bool has_more_after);
// The same for a message remember_message has already completed (nothing copied).
events::RecordJson emit_completed_message(const ChatOutlet& out, const Message& completed, bool has_more_before,
                                          bool has_more_after);
void emit_conversation(const ChatOutlet& out, const ConversationSummary& item);
// The same, with the view of its last message already written (by emit_message, for
// the same message): the merge of a new message writes that message once, not twice.
void emit_conversation(const ChatOutlet& out, ConversationSummary& item, const events::RecordJson& last_message_view);
void emit_conversations(const ChatOutlet& out, std::vector<ConversationSummary> items);
void emit_pins(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items);
void emit_thread(const ChatOutlet& out, ThreadUpdate update);

// The message and chat-list forms the events carry.
events::RecordJson message_view_json(const Message& message);
events::RecordJson summary_json(const ConversationSummary& summary);

}  // namespace murmelo::core
