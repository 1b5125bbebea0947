/*
 * Has the service set or drop the pin under a session token, then folds the message it answers
 * into the chat state; an error returns before any held copy changes.
 */
#include "chat/changes/pin.h"

#include "chat/changes/apply.h"
#include "chat/pins/pin_fetch.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<void>> pin_message(ChatParts chat, const Uuid& message_id, bool on) {
  auto changed = co_await with_session_token(chat.session, [&](std::string_view token) {
    return set_message_pin(clone_api_context(chat.session.api), token, message_id, on);
  });
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  co_await apply_message(chat, std::move(*changed));
  co_return Result<void>{};
}

}  // namespace murmelo::core
