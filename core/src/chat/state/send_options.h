#pragma once
// The options every send command takes ("options": reply, quote, silent, no preview,
// the composer's own link preview, a delivery time, thread), read once for all of them.
// Kept with the chat state: an encrypted file message carries them through the
// encryption port.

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

}  // namespace murmelo::core
