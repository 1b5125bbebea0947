#pragma once
// The chat state's events on their way to the sink, in the order their changes were
// made. A locked pass only queues them, carrying their messages and chat-list entries
// as typed records; the JSON the web view reads is written, and the sink called, once
// the pass has released the chat-state lock. One delivery runs at a time and takes
// the events strictly in queue order, so the events of several tasks merging at once
// still reach the sink in the order of their changes, and the events of one locked
// pass stay together.
//
// Threading: any thread. The queue's mutex is held only to append or to take what is
// queued; the delivery mutex while events are written and handed over. Whoever ends
// a locked pass, or emits outside one, returns only once its events have reached the
// sink. The sink must never wait for the chat-state lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "events/chat_event.h"
#include "model/conversation.h"
#include "model/message.h"

namespace murmelo::core {

// A message and its view JSON, written at most once however many events carry it
// (the merge's `messages` and `conversation` carry the same one).
class MessageView {
 public:
  explicit MessageView(Message&& message) : message_(std::move(message)) {}
  explicit MessageView(const Message& message) : message_(message) {}
  // A copy of `message` that `complete` completes in place before anything reads it.
  template <class Complete>
  MessageView(const Message& message, Complete&& complete) : message_(message) {
    complete(message_);
  }
  [[nodiscard]] const Message& message() const { return message_; }
  // Written at first use; only a delivery calls it.
  const std::string& json();
  // The JSON handed over, for the view's last holder: written now unless written before.
  std::string take_json();

 private:
  Message message_;
  std::optional<std::string> json_;
};
using SharedMessageView = std::shared_ptr<MessageView>;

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

// The events whose records are written at delivery.
struct MessagesToWrite {
  Uuid conversation_id;
  std::vector<SharedMessageView> items;
  bool reset = false;
  bool has_more_before = false;
  bool has_more_after = false;
};
// With `last_message` set, the entry's own last message is left empty and the view
// takes its place.
struct ConversationToWrite {
  ConversationSummary item;
  SharedMessageView last_message;
};
struct ConversationsToWrite {
  std::vector<ConversationSummary> items;
};
struct PinsToWrite {
  Uuid conversation_id;
  std::vector<Message> items;
};
struct ThreadToWrite {
  ThreadUpdate update;
};

using QueuedEvent =
    std::variant<ChatEvent, MessagesToWrite, ConversationToWrite, ConversationsToWrite, PinsToWrite, ThreadToWrite>;

// The event as the sink takes it, its records written.
ChatEvent written_event(QueuedEvent&& event);

// The message and chat-list forms the events carry.
std::string message_view_json(const Message& message);
std::string summary_json(const ConversationSummary& summary);
// The entry written with `last_message_view` in place of its last message.
std::string summary_json(const ConversationSummary& summary, const std::string& last_message_view);

class EventQueue {
 public:
  // Queues the event for `sink` (none: it goes nowhere); delivers at once unless a
  // locked pass is running, whose end delivers it.
  void push(EventSink* sink, QueuedEvent&& event);

  // A locked pass begins and ends (the chat-state lock's guard); the end delivers.
  void hold() noexcept { holds_.fetch_add(1); }
  void release() noexcept;

 private:
  void deliver();
  // Writes in place, ahead of its turn, a later event of the batch that carries one of
  // the views of the `messages` event at `at`, so that the views' last holder can take
  // their JSON rather than copy it. What is written, and its order, stay the same.
  void write_ahead(std::size_t at);

  struct Queued {
    EventSink* sink;
    QueuedEvent event;
  };
  std::atomic<int> holds_{0};
  std::mutex queue_mutex_;
  std::vector<Queued> queued_;  // under queue_mutex_
  std::mutex delivery_mutex_;
  // The batch being delivered, swapped with queued_: both keep their room from one
  // delivery to the next (under delivery_mutex_).
  std::vector<Queued> batch_;
};

}  // namespace murmelo::core
