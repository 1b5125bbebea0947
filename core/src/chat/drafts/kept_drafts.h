#pragma once
// The drafts of chats that count as encrypted: they never go to the service, so they are
// kept in the account's encrypted database (state.db), beside the chats' decrypted
// history, and come back at the next start. A chat's own draft only; one a chat.
//
// Threading: tasks on the runtime; the database work runs on the blocking pool, the
// chat-state lock only inside the encryption checks.

#include <optional>
#include <string>
#include <vector>

#include "chat/drafts/drafts.h"

namespace murmelo::core {

struct KeptDraft {
  Uuid conversation_id;
  std::string text;
  std::optional<Uuid> reply_to_id;
  std::optional<std::string> reply_quote;
};
constexpr auto json_record(json::Tag<KeptDraft>) {
  return json::record("KeptDraft", json::required("conversation_id", &KeptDraft::conversation_id),
                      json::required("text", &KeptDraft::text), json::optional("reply_to_id", &KeptDraft::reply_to_id),
                      json::optional("reply_quote", &KeptDraft::reply_quote));
}

// Keeps the chat's draft here; an empty one (blank text, no reply target) forgets the
// kept one. A chat that does not count as encrypted keeps nothing (its draft goes to the
// service); a thread's draft is refused. Fails with "client.storage" when the encrypted
// database is not open or does not take it.
Task<Result<void>> chat_keep_draft(ChatParts chat, const Uuid& conversation_id, DraftRequest draft);

// The kept drafts of the signed-in account; a row that does not read is left out (and
// left on disk). None kept without an open encrypted database.
Task<Result<std::vector<KeptDraft>>> chat_kept_drafts(ChatParts chat);

}  // namespace murmelo::core
