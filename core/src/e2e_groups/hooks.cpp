#include "e2e_groups/hooks.h"

#include "history/apply.h"
#include "session/authorized.h"

namespace murmelo::core {

Task<Result<void>> read_e2e_inbox(SessionCore&, EngineGuard&, std::string_view) { co_return Result<void>{}; }

Task<Result<void>> store_decrypted_body(SessionCore& core, EngineGuard& guard, const Uuid& chat_id,
                                        const Uuid& message_id, std::int64_t message_seq, std::int64_t seq,
                                        const std::string& sender, const std::string& created_at,
                                        const e2e::payload::Body& body) {
  OpenEngine* engine = guard.engine();
  if (!engine) {
    Result<void> gone = std::unexpected(ClientError::code("e2e.local"));
    co_return gone;
  }
  Result<bool> stored = store_decrypted_body(core, engine->user, chat_id, message_id, message_seq, seq, sender,
                                             created_at, body);
  if (!stored) {
    Result<void> failed = std::unexpected(std::move(stored.error()));
    co_return failed;
  }
  co_return Result<void>{};
}

}  // namespace murmelo::core
