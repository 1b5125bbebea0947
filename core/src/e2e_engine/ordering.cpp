/*
 * Gathers the encrypted chats of the chat list and has maintain_encrypted_chats work through them
 * in one authenticated call. A success sets chats_maintained, which start_ordering_if_needed reads
 * before it spawns another run.
 */
#include "e2e_engine/ordering.h"

#include "e2e_engine/maintenance.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {
constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";
}  // namespace

Task<void> order_encrypted_chats(std::shared_ptr<ChatCore> core) {
  SessionCore& session = core->client->session;
  auto slot = co_await open_engine(session);
  if (!slot) co_return;
  std::vector<Uuid> chats;
  {
    // The ids are copied out in this scope so that the chat-state lock is released before the
    // maintenance call is awaited.
    auto state = co_await core->chat_state.lock();
    for (const auto& [id, summary] : state->summaries)
      if (summary.encrypted) chats.push_back(id);
  }
  // Stays wrong_state when there is no token, and is then reported by the log line at the end.
  Result<std::vector<Uuid>> outcome = std::unexpected(ClientError::wrong_state());
  if (auto token = co_await current_token(session)) {
    const ApiContext api = clone_api_context(session.api);
    outcome = co_await maintain_encrypted_chats(api, token->view(), *slot, chats);
    co_await after_session_answer(session, token->view(), outcome ? nullptr : &outcome.error());
  }
  if (outcome) {
    core->e2e_worker.chats_maintained.exchange(true);
    co_return;
  }
  logging::logger(kChatTarget)->info("encrypted chats not put in order code={}", client_error_code(outcome.error()));
}

Task<void> order_encrypted_chats_task(std::shared_ptr<ChatCore> core) { co_await order_encrypted_chats(std::move(core)); }

Task<void> start_ordering_if_needed(std::shared_ptr<ChatCore> core) {
  if (!core || core->e2e_worker.chats_maintained.load()) co_return;
  bool any = false;
  {
    auto state = co_await core->chat_state.lock();
    any = !state->summaries.empty();
  }
  // An empty list leaves the flag clear, so a later call can still start the run once chats are
  // there.
  if (!any) co_return;
  spawn(core->client->session.api.http->executor(), order_encrypted_chats_task(core), "order encrypted chats");
}

}  // namespace murmelo::core
