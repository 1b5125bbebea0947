#include "chat/changes/encrypted_pass.h"

#include <algorithm>

#include "chat/calls/calls.h"
#include "chat/changes/apply.h"
#include "chat/chat_list/refresh.h"
#include "chat/state/emit.h"
#include "logging/log.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kPassTarget = "murmelo_core::chat::e2e";

Task<void> show_joined(ChatParts chat, const std::vector<Uuid>& joined) {
  if (joined.empty()) co_return;
  bool missing = false;
  {
    auto state = co_await chat.state.lock();
    missing = std::ranges::any_of(joined, [&](const Uuid& id) {
      auto s = state->summaries.find(id);
      return s == state->summaries.end() || !s->second.encrypted;
    });
  }
  if (!missing) co_return;
  if (auto r = co_await refresh_chat_list(chat); !r)
    logging::logger(kPassTarget)->info("chat list not refreshed after a join code={}", client_error_code(r.error()));
}

}  // namespace

Task<void> apply_inbox_pass(ChatParts chat, CallState* calls, InboxPassResult pass) {
  if (!pass.changed.empty()) {
    std::vector<std::pair<Uuid, Uuid>> changes;
    for (const auto& [conversation, message] : pass.changed) changes.emplace_back(conversation.uuid(), message.uuid());
    co_await emit_message_change(chat, std::move(changes));
  }
  co_await show_joined(chat, pass.joined);
  if (calls && pass.call_keys) hand_over_call_keys(chat, *calls, *pass.call_keys);
  for (const auto& [conversation_id, code] : pass.held) emit_event(chat.out, events::EncryptionHeld{conversation_id, code});
}

}  // namespace murmelo::core
