#include "e2e_engine/install.h"

#include <spdlog/spdlog.h>

#include "e2e_engine/worker.h"
#include "e2e_groups/groups.h"
#include "membership/hooks.h"
#include "sending/encrypted_road.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";

Task<void> run_chat_e2e_task(std::shared_ptr<ChatCore> core, Uuid conversation_id, std::uint8_t) {
  ChatParts chat = core->chat_parts();
  {
    auto state = co_await chat.state.lock();
    if (!chat_is_encrypted(*state, conversation_id)) co_return;
  }
  auto slot = co_await open_engine(*core->client);
  if (!slot) co_return;
  // The pass reads the inbox, so a group change of another member is applied, and
  // posts what this device journaled for the chat's group.
  co_await run_e2e_wake(core);
}

void start_chat_e2e_task(ChatParts chat, const Uuid& conversation_id, std::uint8_t flag) {
  auto owner = chat.owner.lock();
  if (!owner) return;
  auto core = std::static_pointer_cast<ChatCore>(owner);
  spawn(chat.session.api.http->executor(), run_chat_e2e_task(core, conversation_id, flag), "chat e2e");
}

Task<void> try_encrypting_new_group(ChatParts chat, const Uuid& conversation_id) {
  auto started = co_await start_chat_encryption(chat, conversation_id);
  if (!started)
    spdlog::info("[{}] a new group stays unencrypted code={}", kChatTarget, client_error_code(started.error()));
}

}  // namespace

void install_membership_engine() {
  MembershipE2e hooks;
  hooks.spawn_chat_e2e_task = start_chat_e2e_task;
  hooks.encrypt_new_group = try_encrypting_new_group;
  install_membership_e2e(std::move(hooks));
}

}  // namespace murmelo::core
