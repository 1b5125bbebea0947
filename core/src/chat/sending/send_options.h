#pragma once
// The options every send command takes ("options": reply, quote, silent, no preview,
// the composer's own link preview, a delivery time, thread), read once for all of them,
// and the two rules applied to them: the normalisation before an entry is made, and
// whether the prepared preview still goes with the text being sent.

#include <optional>
#include <string>

#include "chat/state/pending_message.h"
#include "json/record.h"
#include "model/ids.h"

namespace murmelo::core {

struct SendOptions {
  std::optional<Uuid> reply_to_id;
  std::optional<std::string> reply_quote;
  bool silent = false;
  bool no_preview = false;
  std::optional<LinkPreviewDraft> link_preview;
  std::optional<std::string> send_at;
  std::optional<Uuid> thread_root_id;
  bool also_in_chat = false;
  friend bool operator==(const SendOptions&, const SendOptions&) = default;
};

// Seven keys, all written (none as null); read from an object or an array of the seven.
constexpr auto json_record(json::Tag<LinkPreviewDraft>) {
  using D = LinkPreviewDraft;
  return json::record("LinkPreviewDraft", json::required("url", &D::url), json::optional("title", &D::title),
                      json::optional("description", &D::description), json::optional("site_name", &D::site_name),
                      json::optional("image", &D::image), json::optional("image_width", &D::image_width),
                      json::optional("image_height", &D::image_height));
}

// Unknown keys are ignored; a flag given as null fails, the optional members take null.
constexpr auto json_record(json::Tag<SendOptions>) {
  using O = SendOptions;
  return json::record("SendOptions", json::optional("reply_to_id", &O::reply_to_id),
                      json::optional("reply_quote", &O::reply_quote), json::defaulted("silent", &O::silent),
                      json::defaulted("no_preview", &O::no_preview), json::optional("link_preview", &O::link_preview),
                      json::optional("send_at", &O::send_at), json::optional("thread_root_id", &O::thread_root_id),
                      json::defaulted("also_in_chat", &O::also_in_chat))
      .object_only();
}

inline constexpr std::size_t kReplyQuoteChars = 1024;

// A quote only with a reply target and when not blank (cut to 1024 characters, not
// trimmed); also_in_chat only with a thread root; the rest unchanged.
SendOptions normalize_send_options(SendOptions options);

// The entry's prepared preview when it still belongs to the body's first link, the
// sender wants previews, there is no sticker or attachment, and it shows something.
std::optional<LinkPreviewDraft> link_preview_for_send(const PendingMessage& entry);

// The entry a text send makes: trimmed body, the normalised options, state sending.
PendingMessage text_entry(ChatId conversation_id, MessageId client_msg_id, std::string body,
                          const SendOptions& options);

}  // namespace murmelo::core
