/*
 * Lets the local encrypted history be read or written only while the caller's guard still holds an
 * open engine; otherwise the answer is codes::e2e_local. A write passes on to the overload that
 * takes a user id, with the engine's own user. A lookup goes from row to summary to the payload
 * library's target type.
 */
#include "e2e_engine/groups/stored_messages.h"

#include "history_store/apply.h"
#include "history_store/errors.h"
#include "history_store/rows.h"
#include "session/authorized.h"

namespace murmelo::core {

Task<Result<bool>> store_decrypted_body(SessionCore& core, EngineGuard& guard, const Uuid& chat_id,
                                        const Uuid& message_id, std::int64_t message_seq, std::int64_t seq,
                                        const std::string& sender, const std::string& created_at,
                                        const e2e::payload::Body& body) {
  OpenEngine* engine = guard.engine();
  if (!engine) {
    Result<bool> gone = std::unexpected(ClientError::code(codes::e2e_local));
    co_return gone;
  }
  co_return store_decrypted_body(core, engine->user, chat_id, message_id, message_seq, seq, sender, created_at, body);
}

Task<Result<std::optional<e2e::payload::LocalTarget>>> describe_stored_target(SessionCore& core, EngineGuard& guard,
                                                                              const Uuid& chat_id,
                                                                              const Uuid& message_id) {
  using Out = std::optional<e2e::payload::LocalTarget>;
  OpenEngine* engine = guard.engine();
  auto account = history_account(core);
  // Only the history of the account whose engine is open answers for its messages.
  if (!engine || !account || account->account.user != engine->user) {
    Result<Out> gone = std::unexpected(ClientError::code(codes::e2e_local));
    co_return gone;
  }
  auto row = local_message_by_id(*account, message_id);
  if (!row) {
    Result<Out> failed = std::unexpected(e2e_local_error(row.error()));
    co_return failed;
  }
  // No such message is a success holding an empty optional, kept apart from the failed read above,
  // so a caller can tell an unknown target from a broken history.
  if (!*row) co_return Out{};
  const LocalTarget stored = describe_local_target(**row, chat_id);
  e2e::payload::LocalTarget t;
  t.sender = stored.sender;
  if (stored.poll) {
    t.poll_options = static_cast<std::uint32_t>(stored.poll->first);
    t.poll_multi = stored.poll->second;
  }
  // The target's time is unsigned: a stored -1 cast as it stands would become
  // 18446744073709551615, so every negative time turns into 0.
  t.created_at_ms = stored.created_at_ms < 0 ? 0 : static_cast<std::uint64_t>(stored.created_at_ms);
  t.deleted = stored.deleted;
  t.same_chat = stored.same_chat;
  co_return Out{std::move(t)};
}

}  // namespace murmelo::core
