#include "e2e_engine/road/key_change.h"

#include "api/error_codes.h"
#include "chat/sending/send.h"
#include "runtime/runtime.h"

namespace murmelo::core {

namespace {

// `owner` keeps the chat core alive while the sends run.
Task<void> resend_task([[maybe_unused]] std::shared_ptr<void> owner, ChatParts chat) {
  co_await resend_after_key_change(chat);
}

}  // namespace

Task<void> resend_after_key_change(ChatParts chat) {
  std::vector<Uuid> stopped;
  {
    auto state = co_await chat.state.lock();
    for (const auto& p : state->pending)
      if (p.state.kind == PendingState::Kind::failed && p.state.code == codes::e2e_key_changed)
        stopped.push_back(p.client_msg_id);
  }
  for (const auto& id : stopped) co_await retry_pending(chat, MessageId::of(id));
}

Task<Result<std::optional<std::string>>> accept_key_change(CoreClient& client, ChatParts chat,
                                                           const Uuid& conversation,
                                                           std::optional<std::string> fingerprint,
                                                           std::optional<Uuid> person) {
  const bool accepting = fingerprint.has_value();
  auto answer = co_await e2e_accept_key_change(client, chat, conversation, std::move(fingerprint), person);
  if (answer && accepting)
    if (auto owner = chat.owner.lock())
      spawn(client.session.api.http->executor(), resend_task(std::move(owner), chat), "send after a key change");
  co_return answer;
}

}  // namespace murmelo::core
