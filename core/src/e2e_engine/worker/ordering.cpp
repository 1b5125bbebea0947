/*
 * Collects the chat list's encrypted chats, has their groups maintained under one hold of the
 * engine lock, and passes on what the inbox reads stored. The worker's step only decides whether a
 * run is due and spawns it. The run itself sets `chats_maintained`, so a failed one leaves the
 * flag clear for a later step.
 */
#include "e2e_engine/worker/ordering.h"

#include "chat/state/encrypted_outcomes.h"
#include "e2e_engine/worker/maintenance.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {
constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";
}  // namespace

Task<void> order_encrypted_chats(WorkerState& worker, ChatParts chat) {
  SessionCore& session = chat.session;
  auto slot = co_await open_engine(session);
  if (!slot) co_return;
  std::vector<Uuid> chats;
  {
    auto state = co_await chat.state.lock();
    for (const auto& [id, summary] : state->summaries)
      if (summary.encrypted) chats.push_back(id);
  }
  // Stays wrong_state when the session gives no token, which then ends in the log line below.
  Result<std::vector<Uuid>> outcome = std::unexpected(ClientError::wrong_state());
  InboxPassResult read;
  if (auto token = co_await current_token(session)) {
    const ApiContext api = clone_api_context(session.api);
    outcome = co_await maintain_encrypted_chats(session, api, token->view(), *slot, chats, read);
    co_await after_session_answer(session, token->view(), outcome ? nullptr : &outcome.error());
  }
  // What the run's inbox reads stored and acknowledged: no later pass reads it again.
  if (chat.outcomes) co_await chat.outcomes->inbox_read(chat, nullptr, std::move(read));
  if (outcome) {
    // Chats left unjoined are no failure: with 2 of 5 left over, the outcome still holds a value.
    worker.chats_maintained.exchange(true);
    co_return;
  }
  logging::logger(kChatTarget)->info("encrypted chats not put in order code={}", client_error_code(outcome.error()));
}

namespace {
Task<void> order_encrypted_chats_task([[maybe_unused]] std::shared_ptr<void> owner, WorkerState& worker,
                                      ChatParts chat) {
  co_await order_encrypted_chats(worker, chat);
}
}  // namespace

Task<void> start_ordering_if_needed(Worker& worker, ChatParts chat) {
  auto owner = chat.owner.lock();
  if (!owner || worker.state.chats_maintained.load()) co_return;
  bool any = false;
  {
    auto state = co_await chat.state.lock();
    any = !state->summaries.empty();
  }
  // A run over an empty list would succeed and set the flag, and chats arriving later would get no
  // run from this step.
  if (!any) co_return;
  spawn(chat.session.api.http->executor(), order_encrypted_chats_task(std::move(owner), worker.state, chat),
        "order encrypted chats");
}

}  // namespace murmelo::core
