#pragma once
// Keeping what the user composes on the service: the draft of a chat or of one of its
// threads. An encrypted chat's draft, or a direct chat's before it is encrypted, never
// leaves in clear; an empty draft always goes, so a stored copy is removed.
//
// Threading: a task on the runtime; the chat-state lock in short sections only.

#include <optional>
#include <string>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "json/json.h"

namespace murmelo::core {

// The `draft` argument and, normalised, the request body.
struct DraftRequest {
  std::optional<Uuid> thread_root_id;
  std::string text;
  std::optional<Uuid> reply_to_id;
  std::optional<std::string> reply_quote;
};
constexpr auto json_record(json::Tag<DraftRequest>) {
  return json::record("DraftRequest", json::optional("thread_root_id", &DraftRequest::thread_root_id),
                      json::required("text", &DraftRequest::text),
                      json::optional("reply_to_id", &DraftRequest::reply_to_id),
                      json::optional("reply_quote", &DraftRequest::reply_quote));
}

// The PUT body: thread_root_id and reply_quote only when present, reply_to_id always.
std::string draft_body_json(const DraftRequest& draft);

// PUT v1/conversations/{id}/draft; the answered draft (none for 204) becomes the
// summary's or the open thread's, unless a later save or a draft from elsewhere moved
// the chat's draft counter on meanwhile. A chat not known here is looked up first, so
// that a draft goes out only once the chat is known to be plain.
Task<Result<void>> chat_save_draft(ChatParts chat, const Uuid& conversation_id, DraftRequest draft);

}  // namespace murmelo::core
