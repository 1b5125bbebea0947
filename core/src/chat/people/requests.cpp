/*
 * Sends the answer to a message request first and touches the local chat only after the service
 * agreed, so a failed call returns early with nothing changed here.
 */
#include "chat/people/requests.h"

#include <optional>
#include <string>

#include "api/send.h"
#include "chat/forget/forget.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

// `verb` becomes the last path segment as it stands, so it must be one the service knows.
Task<Result<void>> answer(ChatParts chat, const Uuid& conversation_id, std::string_view verb) {
  const std::string path = "v1/conversations/" + conversation_id.to_string() + "/request/" + std::string(verb);
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_expect_success(build_api_request(clone_api_context(chat.session.api), HttpMethod::post, path, token));
  });
}

}  // namespace

Task<Result<void>> accept_request(ChatParts chat, const Uuid& conversation_id) {
  if (auto done = co_await answer(chat, conversation_id, "accept"); !done) co_return done;
  std::optional<ConversationSummary> updated;
  {
    auto state = co_await chat.state.lock();
    // Details and summary are separate maps and either may lack the chat, so each is looked up on
    // its own.
    if (auto d = state->details.find(conversation_id); d != state->details.end()) d->second.request.reset();
    if (auto s = state->summaries.find(conversation_id); s != state->summaries.end()) {
      s->second.request.reset();
      // Copied under the lock so that the event can go out after its release; without a summary
      // nothing is announced.
      updated = s->second;
    }
  }
  if (updated) emit_conversation(chat.out, *updated);
  co_return Result<void>{};
}

Task<Result<void>> decline_request(ChatParts chat, const Uuid& conversation_id) {
  if (auto done = co_await answer(chat, conversation_id, "decline"); !done) co_return done;
  co_await forget_conversation(chat, conversation_id);
  co_return Result<void>{};
}

}  // namespace murmelo::core
