#include "chat/pending/pending.h"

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
  return "sending";
}

template <class T>
void optional_member(json::Writer& out, std::string_view key, const std::optional<T>& value) {
  out.key(key);
  if (value)
    json::write(out, *value);
  else
    out.null();
}

void write_attachment(json::Writer& out, const PendingAttachment& a) {
  out.begin_object();
  out.key("kind");
  out.string(a.kind == AttachmentKind::voice ? "voice" : "file");
  out.key("filename");
  out.string(a.filename);
  out.key("content_type");
  out.string(a.content_type);
  out.key("size_bytes");
  out.unsigned_integer(a.size_bytes);
  optional_member(out, "duration_ms", a.duration_ms);
  out.key("sent_bytes");
  out.unsigned_integer(a.sent_bytes);
  out.end_object();
}

}  // namespace

PendingMessage pending_message_view(const PendingMessage& entry) { return entry; }

void write_pending_message_json(const PendingMessage& e, json::Writer& out) {
  out.begin_object();
  out.key("client_msg_id");
  json::write(out, e.client_msg_id);
  out.key("conversation_id");
  json::write(out, e.conversation_id);
  out.key("body");
  out.string(e.body);
  optional_member(out, "reply_to_id", e.reply_to_id);
  optional_member(out, "reply_quote", e.reply_quote);
  out.key("silent");
  out.boolean(e.silent);
  out.key("no_preview");
  out.boolean(e.no_preview);
  optional_member(out, "send_at", e.send_at);
  optional_member(out, "thread_root_id", e.thread_root_id);
  out.key("also_in_chat");
  out.boolean(e.also_in_chat);
  out.key("state");
  out.begin_object();
  out.key("kind");
  out.string(state_name(e.state.kind));
  if (e.state.kind == PendingState::Kind::failed) {
    out.key("code");
    out.string(e.state.code);
  }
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
  out.key("sticker");
  if (e.sticker)
    write_sticker_json(*e.sticker, out);
  else
    out.null();
  out.end_object();
}

void emit_pending_messages(const ChatOutlet& out, const std::vector<PendingMessage>& pending,
                           const Uuid& conversation_id) {
  std::vector<events::RecordJson> items;
  for (const auto& entry : pending) {
    if (entry.conversation_id != conversation_id) continue;
    json::Writer w;
    write_pending_message_json(entry, w);
    items.push_back({w.take()});
  }
  emit_event(out, events::Pending{conversation_id, std::move(items)});
}

}  // namespace murmelo::core
