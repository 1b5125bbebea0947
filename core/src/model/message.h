#pragma once
// A chat message and the records nested in it: the quoted reply, the forward origin,
// reactions, a poll, the link preview, the thread summary, a sticker and attachments,
// declared in contract/contract.json (model/message.gen.h). One JSON form everywhere:
// service answers and realtime data are read, the snapshot body and the user
// interface's events are written, byte for byte the same.
//
// Times stay the text the service sent; code that computes with one parses it there.
// A message kind of `encrypted` carries none of its readable content, which the local
// encrypted history holds. No enumeration has a catch-all: an unknown text fails the
// record holding it. Only an attachment's `ready` lets the file be downloaded;
// uploading and scanning are still in work.

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/message.gen.h"

namespace murmelo::core {

// The kind of a text; the error names the text and the five accepted ones.
json::Result<MessageKind> parse_message_kind(std::string_view text);
// A `kind` value at the reader's position: a string, or under the stored rules also
// the one-member form {"voice":null}.
json::Result<MessageKind> read_message_kind_json(json::TextReader& src);
json::Result<MessageKind> read_message_kind_value(const boost::json::value& value);
// Appends the member "kind" with the value's text to the object being written.
void write_message_kind(json::Writer& out, MessageKind kind);

// The readers below take the stored rules (snapshot text, realtime values), which
// also accept a record as the array of its values and an enumeration in the one-key
// form. A service answer is read by the strict rules instead, straight from the record
// declarations: json::read_text<Message>(body, json::Rules::service), as send_json does.

// Sticker and attachment records on their own (file records, attachment.updated); the
// same rules as inside a message.
json::Result<Sticker> read_sticker_json(std::string_view text);
void write_sticker_json(const Sticker& sticker, json::Writer& out);
json::Result<Attachment> read_attachment_json(std::string_view text);
json::Result<Attachment> read_attachment_value(const boost::json::value& value);
void write_attachment_json(const Attachment& attachment, json::Writer& out);

// JSON text (snapshot body) and parsed values (realtime data) are read by the same
// rules; a parsed value already holds each key once.
json::Result<Message> read_message_json(std::string_view text);
json::Result<Message> read_message_value(const boost::json::value& value);
json::Result<std::vector<Message>> read_message_list_json(std::string_view text);
void write_message_json(const Message& message, json::Writer& out);
void write_message_list_json(const std::vector<Message>& messages, json::Writer& out);

}  // namespace murmelo::core
