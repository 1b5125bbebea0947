/*
 * Connects encrypted sending to an inbox pass installed at run time and to the local history. The
 * pass sits in one atomic pointer shared by the whole process, and reading without one gives an
 * empty result.
 */
#include "e2e_groups/hooks.h"

#include <atomic>

#include "history/apply.h"
#include "session/authorized.h"

namespace murmelo::core {

namespace {
std::atomic<InboxPassFn> installed_pass{nullptr};
}  // namespace

void install_inbox_pass(InboxPassFn pass) { installed_pass = pass; }

Task<InboxPass> read_e2e_inbox(SessionCore& core, EngineGuard& guard, std::string_view token) {
  // The pointer is loaded once, so the test and the call use the same function even if another is
  // installed meanwhile.
  if (const InboxPassFn pass = installed_pass.load()) co_return co_await pass(core, guard, token);
  co_return InboxPass{};
}

Task<Result<void>> store_decrypted_body(SessionCore& core, EngineGuard& guard, const Uuid& chat_id,
                                        const Uuid& message_id, std::int64_t message_seq, std::int64_t seq,
                                        const std::string& sender, const std::string& created_at,
                                        const e2e::payload::Body& body) {
  OpenEngine* engine = guard.engine();
  if (!engine) {
    Result<void> gone = std::unexpected(ClientError::code("e2e.local"));
    co_return gone;
  }
  // This picks the overload that takes the engine's user instead of the guard, so it is no
  // recursion. Its bool is dropped: callers learn only of failure.
  Result<bool> stored = store_decrypted_body(core, engine->user, chat_id, message_id, message_seq, seq, sender,
                                             created_at, body);
  if (!stored) {
    Result<void> failed = std::unexpected(std::move(stored.error()));
    co_return failed;
  }
  co_return Result<void>{};
}

Task<Result<std::optional<e2e::payload::LocalTarget>>> describe_stored_target(SessionCore&, EngineGuard&,
                                                                              const Uuid&, const Uuid&) {
  // An empty optional is a success: no target was found, and no error arose.
  co_return std::optional<e2e::payload::LocalTarget>{};
}

}  // namespace murmelo::core
