/*
 * Puts a returned conversation into the chat state and announces it. The chat-list reload comes
 * last, so its error reaches the caller when the details are already stored and emitted.
 */
#include "chat/spaces/hooks.h"

#include "chat/chat_list/refresh.h"
#include "chat/spaces/members.h"

namespace murmelo::core::spaces_hooks {

Task<Result<void>> refresh_chat_list(ChatParts chat) { co_return co_await core::refresh_chat_list(chat); }

Task<Result<Uuid>> apply_conversation(ChatParts chat, Conversation conversation) {
  conversation = co_await load_large_chat_members(chat, std::move(conversation));
  // The id and the JSON text are taken now because the conversation is moved into the map below.
  const Uuid id = conversation.id;
  std::string written = json::write_text(conversation);
  {
    auto state = co_await chat.state.lock();
    state->details.insert_or_assign(id, std::move(conversation));
  }
  emit_event(chat.out, events::Details{events::RecordJson{std::move(written)}});
  if (auto list = co_await core::refresh_chat_list(chat); !list) co_return std::unexpected(std::move(list.error()));
  co_return id;
}

}  // namespace murmelo::core::spaces_hooks
