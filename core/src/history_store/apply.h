#pragma once
// Every decrypted body of an encrypted chat reaches the local history here: a text,
// files or poll becomes a new row; an edit, delete, reaction, vote or link preview
// changes the row of the message it names. Who may change what was checked before
// (the payload's reference checks); this guards the stored row's state: stored once,
// never into a cleared chat, changed only while live, only in increasing changed_seq,
// and only within the chat the change came in.
//
// Threading: synchronous; callers hold the engine lock. Each statement takes the
// store's lock on its own.

#include <optional>
#include <string>
#include <utility>

#include "history_store/rows.h"
#include "model/stored_content.h"
#include "payload/payload.h"

namespace murmelo::core {

// What the payload reference checks read of a stored message.
struct LocalTarget {
  std::string sender;
  std::optional<std::pair<std::size_t, bool>> poll;  // (options, multi)
  std::int64_t created_at_ms = 0;
  bool deleted = false;
  bool same_chat = false;
  friend bool operator==(const LocalTarget&, const LocalTarget&) = default;
};

LocalTarget describe_local_target(const LocalMessageRow& row, const Uuid& chat);

StoredFile stored_file_from_ref(const e2e::payload::FileRef& ref);

// The stored row with its content; none for no row, no body or a body that does not
// read (logged).
Result<std::optional<std::pair<LocalMessageRow, Content>>> load_stored_content(const HistoryAccount& account,
                                                                               const Uuid& message_id);

bool apply_stored_reaction(Content& content, const Uuid& user, const std::string& emoji, bool on);
bool apply_stored_vote(StoredPoll& poll, const Uuid& user, const std::vector<std::uint8_t>& choices);

// True when the local history changed. `message_id` is the new message's id, or the
// changed message's (the payload's target).
Result<bool> store_decrypted_body(const HistoryAccount& account, const Uuid& chat, const Uuid& message_id,
                                  std::int64_t seq, std::int64_t changed_seq, const std::string& sender,
                                  const std::string& created_at, const e2e::payload::Body& body);
// The same for the signed-in account of `session`, whose open engine belongs to
// `engine_user`; "e2e.local" when that is not the signed-in account or its key is not held.
Result<bool> store_decrypted_body(SessionCore& session, const Uuid& engine_user, const Uuid& chat,
                                  const Uuid& message_id, std::int64_t seq, std::int64_t changed_seq,
                                  const std::string& sender, const std::string& created_at,
                                  const e2e::payload::Body& body);

}  // namespace murmelo::core
