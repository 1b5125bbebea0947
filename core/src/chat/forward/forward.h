#pragma once
// Forwarding up to 100 messages into one chat with a single request; the service makes
// the copies and they are merged like the answer to an own send.

#include <vector>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "json/record.h"

namespace murmelo::core {

inline constexpr std::size_t kMaxForwarded = 100;

struct ForwardItem {
  Uuid message_id;
  Uuid client_msg_id;
};
constexpr auto json_record(json::Tag<ForwardItem>) {
  return json::record("ForwardItem", json::required("message_id", &ForwardItem::message_id),
                      json::required("client_msg_id", &ForwardItem::client_msg_id));
}

// "forward.invalid" for 0 or more than 100 items; "e2e.not_allowed" into an encrypted
// or direct chat, or for a loaded message of an encrypted chat; answers `to`.
Task<Result<Uuid>> forward_messages(ChatParts chat, const Uuid& to, std::vector<ForwardItem> items, bool silent);

}  // namespace murmelo::core
