#pragma once
// A chat message and the records nested in it: the quoted reply, the forward origin,
// reactions, a poll, the link preview, the thread summary, a sticker and attachments.
// One JSON form everywhere: service answers and realtime data are read, the snapshot
// body and the user interface's events are written, byte for byte the same.
//
// Times stay the text the service sent; code that computes with one parses it there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/untrusted_text.h"

namespace murmelo::core {

using json::Uuid;

// What a message is; `encrypted` carries none of its readable content, which the local
// encrypted history holds. No catch-all: an unknown text fails the record holding it.
enum class MessageKind { text, file, voice, system, encrypted };
constexpr auto json_enum(json::Tag<MessageKind>) {
  return json::enumeration<MessageKind>("MessageKind", {{MessageKind::text, "text"},
                                                        {MessageKind::file, "file"},
                                                        {MessageKind::voice, "voice"},
                                                        {MessageKind::system, "system"},
                                                        {MessageKind::encrypted, "encrypted"}});
}

// The kind of a text; the error names the text and the five accepted ones.
json::Result<MessageKind> parse_message_kind(std::string_view text);
// A `kind` value at the reader's position: a string, or under the stored rules also
// the one-member form {"voice":null}.
json::Result<MessageKind> read_message_kind_json(json::TextReader& src);
json::Result<MessageKind> read_message_kind_value(const boost::json::value& value);
// Appends the member "kind" with the value's text to the object being written.
void write_message_kind(json::Writer& out, MessageKind kind);

// The message that this one answers.
struct ReplyPreview {
  Uuid id;
  std::int64_t seq = 0;
  Uuid sender_id;
  MessageKind kind = MessageKind::text;
  std::optional<std::string> snippet;
  bool deleted = false;
  friend bool operator==(const ReplyPreview&, const ReplyPreview&) = default;
};
constexpr auto json_record(json::Tag<ReplyPreview>) {
  return json::record("ReplyPreview", json::required("id", &ReplyPreview::id),
                      json::required("seq", &ReplyPreview::seq),
                      json::required("sender_id", &ReplyPreview::sender_id),
                      json::required("kind", &ReplyPreview::kind),
                      json::optional("snippet", &ReplyPreview::snippet),
                      json::required("deleted", &ReplyPreview::deleted));
}

struct ForwardInfo {
  Uuid sender_id;
  std::optional<Uuid> message_id;
  std::string sent_at;
  friend bool operator==(const ForwardInfo&, const ForwardInfo&) = default;
};
constexpr auto json_record(json::Tag<ForwardInfo>) {
  return json::record("ForwardInfo", json::required("sender_id", &ForwardInfo::sender_id),
                      json::optional("message_id", &ForwardInfo::message_id),
                      json::required("sent_at", &ForwardInfo::sent_at));
}

// One emoji with the users who gave it; count and the list are kept as received.
struct Reaction {
  std::string emoji;
  std::int64_t count = 0;
  std::vector<Uuid> user_ids;
  friend bool operator==(const Reaction&, const Reaction&) = default;
};
constexpr auto json_record(json::Tag<Reaction>) {
  return json::record("Reaction", json::required("emoji", &Reaction::emoji),
                      json::required("count", &Reaction::count),
                      json::required("user_ids", &Reaction::user_ids));
}

struct PollOption {
  std::string text;
  std::vector<Uuid> voters;
  friend bool operator==(const PollOption&, const PollOption&) = default;
};
constexpr auto json_record(json::Tag<PollOption>) {
  return json::record("PollOption", json::required("text", &PollOption::text),
                      json::required("voters", &PollOption::voters));
}

// `voters` here counts users; in an option it lists them. Nothing is cross-checked.
struct Poll {
  std::string question;
  std::vector<PollOption> options;
  bool multi = false;
  std::vector<std::uint8_t> my_choices;
  std::uint32_t voters = 0;
  friend bool operator==(const Poll&, const Poll&) = default;
};
constexpr auto json_record(json::Tag<Poll>) {
  return json::record("Poll", json::required("question", &Poll::question),
                      json::required("options", &Poll::options),
                      json::required("multi", &Poll::multi),
                      json::required("my_choices", &Poll::my_choices),
                      json::required("voters", &Poll::voters));
}

struct LinkPreview {
  Uuid id;
  std::string url;
  std::optional<std::string> site_name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  bool has_image = false;
  std::optional<std::int32_t> image_width;
  std::optional<std::int32_t> image_height;
  std::optional<std::string> image_preview;  // base64 JPEG, shown blurred while loading
  friend bool operator==(const LinkPreview&, const LinkPreview&) = default;
};
constexpr auto json_record(json::Tag<LinkPreview>) {
  return json::record("LinkPreview", json::required("id", &LinkPreview::id),
                      json::required("url", &LinkPreview::url),
                      json::optional("site_name", &LinkPreview::site_name),
                      json::optional("title", &LinkPreview::title),
                      json::optional("description", &LinkPreview::description),
                      json::required("has_image", &LinkPreview::has_image),
                      json::optional("image_width", &LinkPreview::image_width),
                      json::optional("image_height", &LinkPreview::image_height),
                      json::optional("image_preview", &LinkPreview::image_preview));
}

struct ThreadSummary {
  std::uint32_t reply_count = 0;
  std::optional<std::string> last_reply_at;
  std::optional<std::int64_t> last_reply_seq;
  std::vector<Uuid> repliers;
  std::optional<bool> following;  // none: the service did not say
  std::optional<std::int64_t> last_read_seq;
  friend bool operator==(const ThreadSummary&, const ThreadSummary&) = default;
};
constexpr auto json_record(json::Tag<ThreadSummary>) {
  return json::record("ThreadSummary", json::required("reply_count", &ThreadSummary::reply_count),
                      json::optional("last_reply_at", &ThreadSummary::last_reply_at),
                      json::optional("last_reply_seq", &ThreadSummary::last_reply_seq),
                      json::defaulted("repliers", &ThreadSummary::repliers),
                      json::optional("following", &ThreadSummary::following),
                      json::optional("last_read_seq", &ThreadSummary::last_read_seq));
}

enum class StickerFormat { static_image, webp_anim, lottie, webm };
constexpr auto json_enum(json::Tag<StickerFormat>) {
  return json::enumeration<StickerFormat>("StickerFormat", {{StickerFormat::static_image, "static"},
                                                            {StickerFormat::webp_anim, "webp_anim"},
                                                            {StickerFormat::lottie, "lottie"},
                                                            {StickerFormat::webm, "webm"}});
}

struct Sticker {
  Uuid id;
  Uuid pack_id;
  std::string emoji;  // shown in place of a sticker that cannot be displayed
  StickerFormat format = StickerFormat::static_image;
  std::string content_type;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t size_bytes = 0;
  std::string sha256;
  friend bool operator==(const Sticker&, const Sticker&) = default;
};
constexpr auto json_record(json::Tag<Sticker>) {
  return json::record("Sticker", json::required("id", &Sticker::id),
                      json::required("pack_id", &Sticker::pack_id),
                      json::defaulted("emoji", &Sticker::emoji),
                      json::required("format", &Sticker::format),
                      json::required("content_type", &Sticker::content_type),
                      json::required("width", &Sticker::width),
                      json::required("height", &Sticker::height),
                      json::required("size_bytes", &Sticker::size_bytes),
                      json::required("sha256", &Sticker::sha256));
}

enum class AttachmentKind { file, voice };
constexpr auto json_enum(json::Tag<AttachmentKind>) {
  return json::enumeration<AttachmentKind>("AttachmentKind",
                                           {{AttachmentKind::file, "file"}, {AttachmentKind::voice, "voice"}});
}

// Only `ready` lets the file be downloaded; uploading and scanning are still in work.
enum class AttachmentStatus { uploading, scanning, ready, infected, rejected, deleted };
constexpr auto json_enum(json::Tag<AttachmentStatus>) {
  return json::enumeration<AttachmentStatus>("AttachmentStatus",
                                             {{AttachmentStatus::uploading, "uploading"},
                                              {AttachmentStatus::scanning, "scanning"},
                                              {AttachmentStatus::ready, "ready"},
                                              {AttachmentStatus::infected, "infected"},
                                              {AttachmentStatus::rejected, "rejected"},
                                              {AttachmentStatus::deleted, "deleted"}});
}

// `filename` and `content_type` are what the sender declared: shown, never trusted.
struct Attachment {
  Uuid id;
  AttachmentKind kind = AttachmentKind::file;
  UntrustedText filename;
  std::optional<UntrustedText> content_type;
  std::int64_t size_bytes = 0;  // may be negative; downloads count that as 0
  std::optional<std::int32_t> duration_ms;
  AttachmentStatus status = AttachmentStatus::uploading;
  bool encrypted = false;
  std::optional<std::string> rejected_reason;
  std::optional<std::string> sha256;  // hexadecimal
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;
  bool has_thumb = false;
  std::optional<std::string> preview;  // base64 JPEG placeholder
  std::string created_at;
  friend bool operator==(const Attachment&, const Attachment&) = default;
};
constexpr auto json_record(json::Tag<Attachment>) {
  return json::record("Attachment", json::required("id", &Attachment::id),
                      json::required("kind", &Attachment::kind),
                      json::required("filename", &Attachment::filename),
                      json::optional("content_type", &Attachment::content_type),
                      json::required("size_bytes", &Attachment::size_bytes),
                      json::optional("duration_ms", &Attachment::duration_ms),
                      json::required("status", &Attachment::status),
                      json::defaulted("encrypted", &Attachment::encrypted),
                      json::optional("rejected_reason", &Attachment::rejected_reason),
                      json::optional("sha256", &Attachment::sha256),
                      json::optional("width", &Attachment::width),
                      json::optional("height", &Attachment::height),
                      json::defaulted("has_thumb", &Attachment::has_thumb),
                      json::optional("preview", &Attachment::preview),
                      json::required("created_at", &Attachment::created_at));
}

struct Message {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::int64_t rev = 0;
  Uuid sender_id;
  Uuid client_msg_id;  // the id the sending client chose; pending sends are known by it
  MessageKind kind = MessageKind::text;
  std::optional<std::string> body;
  std::optional<Uuid> reply_to_id;
  std::optional<ReplyPreview> reply_to;
  std::optional<std::string> reply_quote;
  std::optional<ForwardInfo> forwarded_from;
  bool silent = false;
  std::vector<Reaction> reactions;
  std::optional<Poll> poll;  // the one key left out when none
  std::optional<std::string> pinned_at;
  std::optional<Uuid> pinned_by;
  std::vector<Uuid> mentions;
  std::optional<std::string> edited_at;
  std::optional<std::string> deleted_at;
  std::optional<Uuid> deleted_by;
  std::string created_at;
  std::optional<std::string> editable_until;
  std::optional<Attachment> attachment;
  std::vector<Attachment> attachments;
  std::vector<std::string> links;
  std::optional<LinkPreview> link_preview;
  std::optional<Uuid> thread_root_id;
  bool also_in_chat = false;
  std::optional<ThreadSummary> thread;
  std::optional<Sticker> sticker;
  friend bool operator==(const Message&, const Message&) = default;
};
constexpr auto json_record(json::Tag<Message>) {
  return json::record("Message", json::required("id", &Message::id),
                      json::required("conversation_id", &Message::conversation_id),
                      json::required("seq", &Message::seq), json::defaulted("rev", &Message::rev),
                      json::required("sender_id", &Message::sender_id),
                      json::required("client_msg_id", &Message::client_msg_id),
                      json::required("kind", &Message::kind), json::optional("body", &Message::body),
                      json::optional("reply_to_id", &Message::reply_to_id),
                      json::optional("reply_to", &Message::reply_to),
                      json::optional("reply_quote", &Message::reply_quote),
                      json::optional("forwarded_from", &Message::forwarded_from),
                      json::defaulted("silent", &Message::silent),
                      json::defaulted("reactions", &Message::reactions),
                      json::optional("poll", &Message::poll).omit_when_none(),
                      json::optional("pinned_at", &Message::pinned_at),
                      json::optional("pinned_by", &Message::pinned_by),
                      json::defaulted("mentions", &Message::mentions),
                      json::optional("edited_at", &Message::edited_at),
                      json::optional("deleted_at", &Message::deleted_at),
                      json::optional("deleted_by", &Message::deleted_by),
                      json::required("created_at", &Message::created_at),
                      json::optional("editable_until", &Message::editable_until),
                      json::optional("attachment", &Message::attachment),
                      json::defaulted("attachments", &Message::attachments),
                      json::defaulted("links", &Message::links),
                      json::optional("link_preview", &Message::link_preview),
                      json::optional("thread_root_id", &Message::thread_root_id),
                      json::defaulted("also_in_chat", &Message::also_in_chat),
                      json::optional("thread", &Message::thread),
                      json::optional("sticker", &Message::sticker));
}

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
