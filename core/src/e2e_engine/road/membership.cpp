#include "e2e_engine/road/membership.h"

#include "chat/state/encrypted_outcomes.h"
#include "e2e_engine/road/awaited_groups.h"

#include <chrono>
#include <random>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "e2e_engine/worker/maintenance.h"
#include "chat/state/encrypted_check.h"
#include "logging/log.h"
#include "session/session_end.h"

#include "e2e_engine/worker/worker.h"
#include "e2e_engine/groups/groups.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";

void log_not_encrypted(const ClientError& error) {
  logging::logger(kChatTarget)->info("a new group was not encrypted code={}", client_error_code(error));
}

// A turn of `position` places: 2 s each, and up to a second more so that devices at
// one place do not act at the same instant.
std::chrono::milliseconds turn_delay(std::uint64_t position) {
  static thread_local std::mt19937_64 dice{std::random_device{}()};
  return std::chrono::milliseconds(position * 2000 + dice() % 1000);
}

// This device into the chat's group, as one authenticated call; what its inbox read
// stored is shown.
Task<void> join_chat_group(ChatParts chat, const std::shared_ptr<EngineSlot>& slot, const Uuid& conversation_id) {
  SessionCore& session = chat.session;
  Result<std::vector<Uuid>> joined = std::unexpected(ClientError::wrong_state());
  InboxPassResult read;
  if (auto token = co_await current_token(session)) {
    const ApiContext api = clone_api_context(session.api);
    std::vector<Uuid> chats{conversation_id};
    joined = co_await maintain_encrypted_chats(session, api, token->view(), slot, chats, read);
    co_await after_session_answer(session, token->view(), joined ? nullptr : &joined.error());
  }
  if (chat.outcomes) co_await chat.outcomes->inbox_read(chat, nullptr, std::move(read));
  if (!joined)
    logging::logger(kChatTarget)->info("an encrypted group not joined yet code={}", client_error_code(joined.error()));
}

// `owner` keeps the chat core, and with it the port, alive while the task runs.
Task<void> run_chat_e2e_task([[maybe_unused]] std::shared_ptr<void> owner, AwaitedGroups& awaited, Worker& worker,
                             ChatParts chat, Uuid conversation_id, bool force) {
  // A new group whose start failed: its members changed, so it may succeed now.
  if (awaited.awaits(conversation_id)) {
    if (auto started = co_await awaited.start(chat, conversation_id); !started)
      log_not_encrypted(started.error());
  }
  auto encrypted = co_await chat_encryption_for_send(chat, conversation_id);
  if (!encrypted || !*encrypted) co_return;
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return;
  co_await join_chat_group(chat, *slot, conversation_id);
  auto first = co_await sync_group_members(chat.session, *slot, conversation_id, force);
  if (!first) {
    logging::logger(kChatTarget)->info("former members' devices not taken out code={}", client_error_code(first.error()));
    co_return;
  }
  if (first->kind != MemberSync::Kind::Wait) departure_settled(**slot, conversation_id);
  if (first->kind != MemberSync::Kind::Wait) co_return;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, turn_delay(first->position));
  co_await timer.async_wait(boost::asio::use_awaitable);
  // The pass reads the inbox, and with it a removal the first device made meanwhile.
  co_await run_e2e_wake(worker, chat);
  auto second = co_await sync_group_members(chat.session, *slot, conversation_id, true);
  if (!second)
    logging::logger(kChatTarget)->info("former members' devices not taken out code={}", client_error_code(second.error()));
  else if (second->kind != MemberSync::Kind::Wait)
    departure_settled(**slot, conversation_id);
  if (second && second->kind == MemberSync::Kind::Removed)
    logging::logger(kChatTarget)->info("former members' devices taken out after waiting a turn n={}", second->count);
}


// The start of a new group, tried again while it may still succeed: 2 s, then twice as
// long each time up to about four minutes; later only a send or the chat's task tries.
constexpr std::uint32_t kStartTries = 8;

Task<void> retry_new_group([[maybe_unused]] std::shared_ptr<void> owner, AwaitedGroups& awaited, ChatParts chat,
                           Uuid conversation_id) {
  for (std::uint32_t n = 0; n < kStartTries; ++n) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::seconds(2u << n));
    co_await timer.async_wait(boost::asio::use_awaitable);
    if (!awaited.awaits(conversation_id)) co_return;
    auto started = co_await awaited.start(chat, conversation_id);
    if (started) co_return;
    log_not_encrypted(started.error());
  }
}

}  // namespace

void start_chat_e2e_task(AwaitedGroups& awaited, Worker& worker, ChatParts chat, const Uuid& conversation_id,
                         bool force) {
  auto owner = chat.owner.lock();
  if (!owner) return;
  spawn(chat.session.api.http->executor(),
        run_chat_e2e_task(std::move(owner), awaited, worker, chat, conversation_id, force), "chat e2e");
}

Task<void> encrypt_new_group(AwaitedGroups& awaited, ChatParts chat, const Uuid& conversation_id) {
  auto slot = co_await open_engine(chat.session);
  // No engine here, or new groups are not encrypted under the service's mode: silently plain.
  if (!slot || !(*slot)->e2e_mode_all) co_return;
  awaited.add(conversation_id);
  auto started = co_await awaited.start(chat, conversation_id);
  if (started) co_return;
  log_not_encrypted(started.error());
  auto owner = chat.owner.lock();
  if (!owner) co_return;
  spawn(chat.session.api.http->executor(), retry_new_group(std::move(owner), awaited, chat, conversation_id),
        "new group encryption");
}


}  // namespace murmelo::core
