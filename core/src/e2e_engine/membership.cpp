#include "e2e_engine/port.h"

#include <chrono>
#include <random>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "e2e_engine/maintenance.h"
#include "chat/local_history/encrypted_check.h"
#include "logging/log.h"
#include "session/session_end.h"

#include "e2e_engine/worker.h"
#include "e2e_engine/groups/groups.h"
#include "chat/members/hooks.h"
#include "chat/sending/encrypted_road.h"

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

// This device into the chat's group, as one authenticated call.
Task<void> join_chat_group(ChatCore& core, const std::shared_ptr<EngineSlot>& slot, const Uuid& conversation_id) {
  SessionCore& session = core.client->session;
  Result<std::vector<Uuid>> joined = std::unexpected(ClientError::wrong_state());
  if (auto token = co_await current_token(session)) {
    const ApiContext api = clone_api_context(session.api);
    std::vector<Uuid> chats{conversation_id};
    joined = co_await maintain_encrypted_chats(api, token->view(), slot, chats);
    co_await after_session_answer(session, token->view(), joined ? nullptr : &joined.error());
  }
  if (!joined)
    logging::logger(kChatTarget)->info("an encrypted group not joined yet code={}", client_error_code(joined.error()));
}

Task<void> run_chat_e2e_task(std::shared_ptr<ChatCore> core, Uuid conversation_id, bool force) {
  ChatParts chat = core->chat_parts();
  // A new group whose start failed: its members changed, so it may succeed now.
  if (auto* port = dynamic_cast<EnginePort*>(core->e2e.get()); port && port->awaits_encryption(conversation_id)) {
    if (auto started = co_await port->start_awaited_group(chat, conversation_id); !started)
      log_not_encrypted(started.error());
  }
  auto encrypted = co_await chat_encryption_for_send(chat, conversation_id);
  if (!encrypted || !*encrypted) co_return;
  auto slot = co_await open_engine(*core->client);
  if (!slot) co_return;
  co_await join_chat_group(*core, *slot, conversation_id);
  auto first = co_await sync_group_members(*core, *slot, conversation_id, force);
  if (!first) {
    logging::logger(kChatTarget)->info("former members' devices not taken out code={}", client_error_code(first.error()));
    co_return;
  }
  if (first->kind != MemberSync::Kind::Wait) departure_settled(**slot, conversation_id);
  if (first->kind != MemberSync::Kind::Wait) co_return;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, turn_delay(first->position));
  co_await timer.async_wait(boost::asio::use_awaitable);
  // The pass reads the inbox, and with it a removal the first device made meanwhile.
  co_await run_e2e_wake(core);
  auto second = co_await sync_group_members(*core, *slot, conversation_id, true);
  if (!second)
    logging::logger(kChatTarget)->info("former members' devices not taken out code={}", client_error_code(second.error()));
  else if (second->kind != MemberSync::Kind::Wait)
    departure_settled(**slot, conversation_id);
  if (second && second->kind == MemberSync::Kind::Removed)
    logging::logger(kChatTarget)->info("former members' devices taken out after waiting a turn n={}", second->count);
}

void start_chat_e2e_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag) {
  auto owner = chat.owner.lock();
  if (!owner) return;
  auto core = std::static_pointer_cast<ChatCore>(owner);
  spawn(chat.session.api.http->executor(), run_chat_e2e_task(core, conversation_id, flag != 0), "chat e2e");
}

// The start of a new group, tried again while it may still succeed: 2 s, then twice as
// long each time up to about four minutes; later only a send or the chat's task tries.
constexpr std::uint32_t kStartTries = 8;

Task<void> retry_new_group(std::shared_ptr<ChatCore> core, Uuid conversation_id) {
  for (std::uint32_t n = 0; n < kStartTries; ++n) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::seconds(2u << n));
    co_await timer.async_wait(boost::asio::use_awaitable);
    auto* port = dynamic_cast<EnginePort*>(core->e2e.get());
    if (!port || !port->awaits_encryption(conversation_id)) co_return;
    auto started = co_await port->start_awaited_group(core->chat_parts(), conversation_id);
    if (started) co_return;
    log_not_encrypted(started.error());
  }
}

}  // namespace

bool EnginePort::awaits_encryption(const Uuid& conversation_id) {
  std::lock_guard lock(awaited_mutex_);
  return awaited_.contains(conversation_id);
}

Task<Result<void>> EnginePort::start_awaited_group(ChatParts chat, const Uuid& conversation_id) {
  auto lock = co_await start_lock_.lock();
  if (!awaits_encryption(conversation_id)) co_return Result<void>{};
  auto started = co_await core::start_chat_encryption(chat, conversation_id);
  const std::string code = started ? std::string() : client_error_code(started.error());
  // Answers a later try would meet again: the group stays as the service made it, or
  // someone else's start is joined by the worker.
  const bool settled = started || code == codes::e2e_not_allowed || code == codes::e2e_not_found ||
                       code == codes::e2e_needs_setup || code == codes::e2e_already_started;
  if (!settled) co_return started;
  {
    std::lock_guard guard(awaited_mutex_);
    awaited_.erase(conversation_id);
  }
  if (code == codes::e2e_already_started)
    if (auto owner = chat.owner.lock()) wake_e2e_worker(static_cast<ChatCore*>(owner.get()));
  co_return Result<void>{};
}

void EnginePort::spawn_chat_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag) {
  // Flag 1: this device removed a member; until their devices are out, sends wait for it.
  if (flag != 0)
    if (auto slot = engine_slot(chat.session)) note_departure(*slot, conversation_id);
  start_chat_e2e_task(chat, conversation_id, flag);
}
Task<void> EnginePort::encrypt_new_group(ChatParts chat, const Uuid& conversation_id) {
  auto slot = co_await open_engine(chat.session);
  // No engine here, or new groups are not encrypted under the service's mode: silently plain.
  if (!slot || !(*slot)->e2e_mode_all) co_return;
  {
    std::lock_guard lock(awaited_mutex_);
    awaited_.insert(conversation_id);
  }
  auto started = co_await start_awaited_group(chat, conversation_id);
  if (started) co_return;
  log_not_encrypted(started.error());
  auto owner = chat.owner.lock();
  if (!owner) co_return;
  spawn(chat.session.api.http->executor(), retry_new_group(std::static_pointer_cast<ChatCore>(owner), conversation_id),
        "new group encryption");
}

}  // namespace murmelo::core
