/*
 * Looks up, removes and serialises entries of the chat state's pending list. The way out of the
 * list is leave_pending: under the chat-state lock it erases the entry, runs the caller's step and
 * emits what remains for that conversation, then lets go of the lock and has the stored rows
 * settled. The event carries the conversation's whole list, not a difference, so a receiver can
 * replace what it had.
 */
#include "chat/pending/pending.h"

#include <algorithm>

#include "chat/pending/unsent_sends.h"
#include "json/json.h"

namespace murmelo::core {
namespace {

const char* state_name(PendingState::Kind kind) {
  switch (kind) {
    case PendingState::Kind::uploading: return "uploading";
    case PendingState::Kind::sending: return "sending";
    case PendingState::Kind::waiting: return "waiting";
    case PendingState::Kind::failed: return "failed";
  }
  // Reached only by a value outside the enumerators; with no default label above, a compiler can
  // warn when a new kind lacks its name.
  return "sending";
}

// One member: a value as its codec writes it (an absent option as null).
template <class T>
void member(json::Writer& out, std::string_view key, const T& value) {
  out.key(key);
  json::write(out, value);
}

void write_attachment(json::Writer& out, const PendingAttachment& a) {
  out.begin_object();
  member(out, "kind", a.kind);
  member(out, "filename", a.filename);
  member(out, "content_type", a.content_type);
  member(out, "size_bytes", a.size_bytes);
  member(out, "duration_ms", a.duration_ms);
  member(out, "sent_bytes", a.sent_bytes);
  out.end_object();
}

}  // namespace

PendingMessage* find_pending(ChatState& state, const Uuid& client_msg_id) {
  // The result points into the vector, so it holds only until the list is changed or the lock is
  // released.
  auto it = std::ranges::find_if(state.pending, [&](const PendingMessage& p) { return p.client_msg_id == client_msg_id; });
  return it == state.pending.end() ? nullptr : &*it;
}

const PendingMessage* find_pending(const ChatState& state, const Uuid& client_msg_id) {
  // The cast is sound because the other overload only reads, and the result becomes const again on
  // return.
  return find_pending(const_cast<ChatState&>(state), client_msg_id);
}

Task<bool> leave_pending(ChatParts chat, const Uuid& client_msg_id,
                         const std::function<void(ChatState&, bool was_pending)>& in_pass) {
  bool left = false;
  {
    // The block ends this lock before settle_unsent_sends, which takes the unsent lock first and
    // then this one; still holding it there would make the two wait on each other.
    auto state = co_await chat.state.lock();
    std::optional<Uuid> conversation_id;
    if (const auto* entry = find_pending(*state, client_msg_id)) {
      // Copied before the erase, because `entry` points into the list and the event below still
      // needs the id.
      conversation_id = entry->conversation_id;
      std::erase_if(state->pending, [&](const PendingMessage& p) { return p.client_msg_id == client_msg_id; });
      left = true;
    }
    // Runs before the event is built, so changes it makes to the list show there. It also runs
    // when there was no entry, in which case no event follows.
    if (in_pass) in_pass(*state, left);
    if (conversation_id) emit_pending_messages(chat.out, state->pending, *conversation_id);
  }
  // Called even when nothing left the list, since rows of entries that went earlier may still be
  // stored.
  co_await settle_unsent_sends(chat);
  co_return left;
}

PendingMessage pending_message_view(const PendingMessage& entry) { return entry; }

void write_pending_message_json(const PendingMessage& e, json::Writer& out) {
  out.begin_object();
  member(out, "client_msg_id", e.client_msg_id);
  member(out, "conversation_id", e.conversation_id);
  member(out, "body", e.body);
  member(out, "reply_to_id", e.reply_to_id);
  member(out, "reply_quote", e.reply_quote);
  member(out, "silent", e.silent);
  member(out, "no_preview", e.no_preview);
  member(out, "send_at", e.send_at);
  member(out, "thread_root_id", e.thread_root_id);
  member(out, "also_in_chat", e.also_in_chat);
  out.key("state");
  out.begin_object();
  member(out, "kind", std::string(state_name(e.state.kind)));
  // Only a failed entry has the "code" key; the other states are an object with "kind" alone.
  if (e.state.kind == PendingState::Kind::failed) member(out, "code", e.state.code);
  out.end_object();
  out.key("attachment");
  if (e.attachment)
    write_attachment(out, *e.attachment);
  else
    out.null();
  out.key("attachments");
  out.begin_array();
  for (const auto& a : e.attachments) write_attachment(out, a);
  out.end_array();
  member(out, "sticker", e.sticker);
  out.end_object();
}

void emit_pending_messages(const ChatOutlet& out, const std::vector<PendingMessage>& pending,
                           const Uuid& conversation_id) {
  std::vector<events::RecordJson> items;
  for (const auto& entry : pending) {
    if (entry.conversation_id != conversation_id) continue;
    // A fresh writer for each entry, as each record holds a JSON text of its own.
    json::Writer w;
    write_pending_message_json(entry, w);
    items.push_back({w.take()});
  }
  emit_event(out, events::Pending{conversation_id, std::move(items)});
}

}  // namespace murmelo::core
