/*
 * Passes a key change request on to the engine and, once a code was accepted, lets the chat's
 * outcomes react.
 */
#include "e2e_engine/road/key_change.h"

#include "chat/state/encrypted_outcomes.h"

namespace murmelo::core {

Task<Result<std::optional<std::string>>> accept_key_change(CoreClient& client, ChatParts chat,
                                                           const Uuid& conversation,
                                                           std::optional<std::string> fingerprint,
                                                           std::optional<Uuid> person) {
  // Noted before the fingerprint is moved into the call; a successful call without one tells the
  // outcomes nothing.
  const bool accepting = fingerprint.has_value();
  auto answer = co_await e2e_accept_key_change(client, chat, conversation, std::move(fingerprint), person);
  if (answer && accepting && chat.outcomes) chat.outcomes->key_change_accepted(chat);
  co_return answer;
}

}  // namespace murmelo::core
