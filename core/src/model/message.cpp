/*
 * Binds the generic json readers and writers to stickers, attachments, messages and message kinds.
 * Text goes through read_text, parsed values through read_value, and output straight into the
 * caller's writer. The readers name the stored rules, except parse_message_kind, which names the
 * service rules, and read_message_kind_json, which names none and works by those of the reader it
 * is given.
 */
#include "model/message.h"

namespace murmelo::core {

json::Result<Sticker> read_sticker_json(std::string_view text) {
  return json::read_text<Sticker>(text, json::Rules::stored);
}

void write_sticker_json(const Sticker& sticker, json::Writer& out) { json::write(out, sticker); }

json::Result<Attachment> read_attachment_json(std::string_view text) {
  return json::read_text<Attachment>(text, json::Rules::stored);
}

json::Result<Attachment> read_attachment_value(const boost::json::value& value) {
  return json::read_value<Attachment>(value, json::Rules::stored);
}

void write_attachment_json(const Attachment& attachment, json::Writer& out) { json::write(out, attachment); }

json::Result<Message> read_message_json(std::string_view text) {
  return json::read_text<Message>(text, json::Rules::stored);
}

json::Result<Message> read_message_value(const boost::json::value& value) {
  return json::read_value<Message>(value, json::Rules::stored);
}

// Gives the whole list or an error, never the messages read before a failure.
json::Result<std::vector<Message>> read_message_list_json(std::string_view text) {
  return json::read_text<std::vector<Message>>(text, json::Rules::stored);
}

void write_message_json(const Message& message, json::Writer& out) { json::write(out, message); }

void write_message_list_json(const std::vector<Message>& messages, json::Writer& out) {
  json::write(out, messages);
}

json::Result<MessageKind> parse_message_kind(std::string_view text) {
  // Read from a lone string, so that the error is the reader's own: it names the
  // text and lists the accepted ones.
  return json::read_value<MessageKind>(boost::json::value(boost::json::string_view(text.data(), text.size())),
                                       json::Rules::service);
}

// Reads at the reader's current position, so the caller must have brought it to the value. On
// failure only the error is returned; the zero-initialised kind never gets out.
json::Result<MessageKind> read_message_kind_json(json::TextReader& src) {
  MessageKind kind{};
  if (auto r = json::read(src, kind); !r) return std::unexpected(std::move(r.error()));
  return kind;
}

json::Result<MessageKind> read_message_kind_value(const boost::json::value& value) {
  return json::read_value<MessageKind>(value, json::Rules::stored);
}

// The key has to go out before its value, and the caller must have an object open to take the
// member.
void write_message_kind(json::Writer& out, MessageKind kind) {
  out.key("kind");
  json::write(out, kind);
}

}  // namespace murmelo::core
