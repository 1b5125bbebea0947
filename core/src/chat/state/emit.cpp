#include "chat/state/emit.h"

#include "json/json.h"

namespace murmelo::core {
namespace {

events::RecordJson remembered(const ChatOutlet& out, Message& message) {
  remember_message(out.local_history, out.attachment_index, message);
  return message_view_json(message);
}

std::vector<events::RecordJson> remembered(const ChatOutlet& out, std::vector<Message>& messages) {
  std::vector<events::RecordJson> views;
  views.reserve(messages.size());
  for (auto& m : messages) views.push_back(remembered(out, m));
  return views;
}

void remember_last_message(const ChatOutlet& out, ConversationSummary& summary) {
  if (summary.last_message) remember_message(out.local_history, out.attachment_index, *summary.last_message);
}

}  // namespace

events::RecordJson message_view_json(const Message& message) {
  // Messages are alike in size: the last one's saves the buffer's regrowth.
  thread_local std::size_t last_size = 1024;
  json::Writer w;
  w.reserve(last_size + last_size / 4);
  write_message_json(message, w);
  last_size = w.text().size();
  return {w.take()};
}

events::RecordJson summary_json(const ConversationSummary& summary) { return {json::write_text(summary)}; }

bool marks_local_copy_dirty(const ChatEvent& event) {
  return std::holds_alternative<events::Conversations>(event) ||
         std::holds_alternative<events::ConversationEvent>(event) ||
         std::holds_alternative<events::ConversationRemoved>(event) ||
         std::holds_alternative<events::Details>(event) || std::holds_alternative<events::Messages>(event);
}

void emit_event(const ChatOutlet& out, ChatEvent event) {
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
    std::unordered_set<Uuid> users(o->user_ids.begin(), o->user_ids.end());
    std::lock_guard lock(out.bookkeeping.mutex);
    out.bookkeeping.online_users = std::move(users);
  }
  if (marks_local_copy_dirty(event)) out.local_copy_dirty.store(true);
  if (out.sink) out.sink->handle_chat_event(std::move(event));
}

void emit_messages(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items, bool reset,
                   bool has_more_before, bool has_more_after) {
  emit_event(out, events::Messages{conversation_id, remembered(out, items), reset, has_more_before, has_more_after});
}

events::RecordJson emit_message(const ChatOutlet& out, const Message& message, bool has_more_before,
                                bool has_more_after) {
  if (!out.local_history) return emit_completed_message(out, message, has_more_before, has_more_after);
  Message copy = message;
  remember_message(out.local_history, out.attachment_index, copy);
  return emit_completed_message(out, copy, has_more_before, has_more_after);
}

events::RecordJson emit_completed_message(const ChatOutlet& out, const Message& completed, bool has_more_before,
                                          bool has_more_after) {
  std::vector<events::RecordJson> items;
  items.push_back(message_view_json(completed));
  events::RecordJson view = items.front();
  emit_event(out, events::Messages{completed.conversation_id, std::move(items), false, has_more_before, has_more_after});
  return view;
}

void emit_conversation(const ChatOutlet& out, const ConversationSummary& item) {
  if (out.local_history && item.last_message) {
    ConversationSummary copy = item;
    remember_last_message(out, copy);
    emit_event(out, events::ConversationEvent{summary_json(copy)});
    return;
  }
  emit_event(out, events::ConversationEvent{summary_json(item)});
}

void emit_conversation(const ChatOutlet& out, ConversationSummary& item, const events::RecordJson& last_message_view) {
  if (!item.last_message) return emit_conversation(out, item);
  // Written without the last message, whose place is then taken by the view. In the
  // written text a quote inside a string always follows a backslash, so the pattern
  // can only be the entry's own key.
  std::optional<Message> last = std::move(item.last_message);
  item.last_message.reset();
  std::string text = json::write_text(item);
  item.last_message = std::move(last);
  constexpr std::string_view key = "\"last_message\":";
  const auto at = text.find("\"last_message\":null");
  if (at == std::string::npos) return emit_conversation(out, item);
  text.replace(at + key.size(), 4, last_message_view.json);
  emit_event(out, events::ConversationEvent{{std::move(text)}});
}

void emit_conversations(const ChatOutlet& out, std::vector<ConversationSummary> items) {
  std::vector<events::RecordJson> views;
  views.reserve(items.size());
  for (auto& s : items) {
    remember_last_message(out, s);
    views.push_back(summary_json(s));
  }
  emit_event(out, events::Conversations{std::move(views)});
}

void emit_pins(const ChatOutlet& out, const Uuid& conversation_id, std::vector<Message> items) {
  emit_event(out, events::Pins{conversation_id, remembered(out, items)});
}

void emit_thread(const ChatOutlet& out, ThreadUpdate update) {
  auto root = remembered(out, update.root);
  auto messages = remembered(out, update.messages);
  emit_event(out, events::Thread{update.conversation_id, std::move(root), std::move(messages), update.reset,
                                 update.has_more_before, update.has_more_after, update.following,
                                 update.last_read_seq});
}

}  // namespace murmelo::core
