/*
 * Updates shared state first and delivers last. The typed emitters complete their messages through
 * the remember helpers, then give hand_off a record; ready-made events go through emit_event,
 * which picks the bookkeeping by the event's type. The typed emitters bypass emit_event, so those
 * for messages and chat-list entries call mark_dirty themselves. By the time an event is queued or
 * delivered, the flag and the bookkeeping already reflect it.
 */
#include "chat/state/emit.h"

#include <tuple>
#include <type_traits>
#include <variant>

#include "json/json.h"

namespace murmelo::core {
namespace {

// In the queue's order, or written and handed over at once without a queue.
void hand_off(const ChatOutlet& out, QueuedEvent&& event) {
  // Without a sink the event is dropped here, but the callers have already remembered its messages
  // and set the dirty flag.
  if (!out.sink) return;
  if (out.queue) return out.queue->push(out.sink, std::move(event));
  out.sink->handle_chat_event(written_event(std::move(event)));
}

// Completes the message in place before moving it into the view, so the view holds the completed
// form.
SharedMessageView remembered(const ChatOutlet& out, Message&& message) {
  remember_message(out.local_history, out.attachment_index, message);
  return std::make_shared<MessageView>(std::move(message));
}

// Moves the messages out one by one, keeping their order; the caller's vector holds moved-from
// messages afterwards and must not be read.
std::vector<SharedMessageView> remembered(const ChatOutlet& out, std::vector<Message>& messages) {
  std::vector<SharedMessageView> views;
  views.reserve(messages.size());
  for (auto& m : messages) views.push_back(remembered(out, std::move(m)));
  return views;
}

void remember_all(const ChatOutlet& out, std::vector<Message>& messages) {
  for (auto& m : messages) remember_message(out.local_history, out.attachment_index, m);
}

void remember_last_message(const ChatOutlet& out, ConversationSummary& summary) {
  if (summary.last_message) remember_message(out.local_history, out.attachment_index, *summary.last_message);
}

void mark_dirty(const ChatOutlet& out) { out.local_copy_dirty.store(true); }

// The entry's fields its JSON holds, one by one, but for its last message: the copy is
// only ever written, and the message is large to copy or to move aside and back.
ConversationSummary written_fields_but_last_message(const ConversationSummary& from) {
  using LastMessage = decltype(ConversationSummary::last_message);
  // Fields missing from the record spec keep their defaults here, as does the last message.
  ConversationSummary to;
  std::apply(
      [&](const auto&... field) {
        // Fields are told apart by type, not by name. A second field of the same type would be
        // skipped below without notice, so any count but one stops the build.
        static_assert((std::is_same_v<typename std::remove_cvref_t<decltype(field)>::member_type, LastMessage> + ...) == 1,
                      "the entry holds one last message");
        auto one = [&](const auto& f) {
          if constexpr (!std::is_same_v<typename std::remove_cvref_t<decltype(f)>::member_type, LastMessage>)
            to.*(f.member) = from.*(f.member);
        };
        (one(field), ...);
      },
      json::record_spec<ConversationSummary>.fields);
  return to;
}

}  // namespace

bool marks_local_copy_dirty(const ChatEvent& event) {
  return std::visit(
      [](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        // Decided by type alone: an empty list still marks the copy dirty, and a kind not listed
        // here does not.
        return std::is_same_v<E, events::Conversations> || std::is_same_v<E, events::ConversationEvent> ||
               std::is_same_v<E, events::ConversationRemoved> || std::is_same_v<E, events::Details> ||
               std::is_same_v<E, events::Messages>;
      },
      event);
}

void emit_event(const ChatOutlet& out, ChatEvent event) {
  // The pointers from get_if point into the event, so the bookkeeping has to finish before the
  // event is moved into hand_off.
  if (const auto* c = std::get_if<events::Connection>(&event)) {
    std::lock_guard lock(out.bookkeeping.mutex);
    out.bookkeeping.connection = c->status;
  } else if (const auto* p = std::get_if<events::Presence>(&event)) {
    std::lock_guard lock(out.bookkeeping.mutex);
    if (p->online)
      out.bookkeeping.online_users.insert(p->user_id);
    else
      out.bookkeeping.online_users.erase(p->user_id);
  } else if (const auto* o = std::get_if<events::Online>(&event)) {
    // Replaces the whole set: with A and B online, a list of B and C leaves B and C. It is built
    // before locking to keep the lock short, and duplicate ids collapse.
    std::unordered_set<Uuid> users(o->user_ids.begin(), o->user_ids.end());
    std::lock_guard lock(out.bookkeeping.mutex);
    out.bookkeeping.online_users = std::move(users);
  }
  if (marks_local_copy_dirty(event)) mark_dirty(out);
  hand_off(out, std::move(event));
}

void send_to_sink(const ChatOutlet& out, ChatEvent event) { hand_off(out, std::move(event)); }

void emit_messages(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items, bool reset,
                   bool has_more_before, bool has_more_after) {
  mark_dirty(out);
  hand_off(out, MessagesToWrite{conversation_id, remembered(out, items), reset, has_more_before, has_more_after});
}

void emit_message(const ChatOutlet& out, const Message& message, bool has_more_before, bool has_more_after) {
  emit_completed_message(out, remembered(out, Message(message)), has_more_before, has_more_after);
}

void emit_completed_message(const ChatOutlet& out, SharedMessageView completed, bool has_more_before,
                            bool has_more_after) {
  // The id is copied out first because the move below leaves the pointer null. The view must not
  // be null on entry.
  const Uuid conversation_id = completed->message().conversation_id;
  std::vector<SharedMessageView> items;
  items.push_back(std::move(completed));
  mark_dirty(out);
  hand_off(out, MessagesToWrite{conversation_id, std::move(items), false, has_more_before, has_more_after});
}

void emit_conversation(const ChatOutlet& out, const ConversationSummary& item) {
  ConversationSummary copy = item;
  remember_last_message(out, copy);
  mark_dirty(out);
  // A null view means the last message, if there is one, travels inside the copied entry.
  hand_off(out, ConversationToWrite{std::move(copy), nullptr});
}

void emit_conversation(const ChatOutlet& out, ConversationSummary& item, SharedMessageView last_message) {
  // Both must be present for the split form. Otherwise the whole entry is copied by the other
  // overload, and a view passed for an entry without a last message is ignored.
  if (!item.last_message || !last_message) return emit_conversation(out, item);
  // Copied without its last message, which the view stands for.
  mark_dirty(out);
  hand_off(out, ConversationToWrite{written_fields_but_last_message(item), std::move(last_message)});
}

void emit_conversations(const ChatOutlet& out, std::vector<ConversationSummary> items) {
  for (auto& s : items) remember_last_message(out, s);
  mark_dirty(out);
  hand_off(out, ConversationsToWrite{std::move(items)});
}

// Pins and threads do not set the dirty flag, matching marks_local_copy_dirty, which leaves their
// kinds out.
void emit_pins(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items) {
  remember_all(out, items);
  hand_off(out, PinsToWrite{conversation_id, std::move(items)});
}

void emit_thread(const ChatOutlet& out, ThreadUpdate update) {
  // The root is held apart from the replies, so it is completed on its own.
  remember_message(out.local_history, out.attachment_index, update.root);
  remember_all(out, update.messages);
  hand_off(out, ThreadToWrite{std::move(update)});
}

}  // namespace murmelo::core
