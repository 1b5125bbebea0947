/*
 * Carries out membership commands and brings the chat state in line with the service's answer.
 * change_and_apply sends a command and hands the returned conversation to apply_conversation,
 * which stores it, announces it and reloads the chat list. leave_chat goes through remove_member,
 * where the own id leads to forgetting the chat instead of refreshing it. The state lock is held
 * only for short reads and writes, never across a request.
 */
#include "chat/members/apply.h"

#include "chat/chat_list/refresh.h"
#include "chat/conversation/conversation_fetch.h"
#include "chat/members/encryption_tasks.h"
#include "json/json.h"
#include "logging/log.h"
#include "result/try.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

std::string members_path(const Uuid& conversation_id, const Uuid& user_id) {
  return "v1/conversations/" + conversation_id.to_string() + "/members/" + user_id.to_string();
}

}  // namespace

Task<Result<Uuid>> apply_conversation(ChatParts chat, Conversation conversation) {
  auto loaded = co_await load_large_chat_members(chat, std::move(conversation));
  const Uuid id = loaded.id;
  // The id and the JSON are taken before the move into the map empties `loaded`.
  std::string view = json::write_text(loaded);
  {
    auto state = co_await chat.state.lock();
    state->details.insert_or_assign(id, std::move(loaded));
  }
  emit_event(chat.out, events::Details{{std::move(view)}});
  VY_CO_TRY_VOID(co_await refresh_chat_list(chat));
  co_return id;
}

Task<Result<void>> change_and_apply(ChatParts chat, HttpMethod method, std::string path,
                                    std::optional<std::string> body) {
  ApiCall call{method, std::move(path), std::nullopt};
  if (body) call.body.emplace(std::move(*body));
  // The request is built inside the callback from the token it is given; `call` lives in this
  // coroutine, so the reference stays valid across the wait.
  auto conversation = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_decode_conversation(make_api_request(chat.session.api, call, token));
  });
  if (!conversation) co_return std::unexpected(std::move(conversation.error()));
  VY_CO_TRY_VOID(co_await apply_conversation(chat, std::move(*conversation)));
  co_return Result<void>{};
}

Task<Result<void>> remove_member(ChatParts chat, const Uuid& conversation_id, const Uuid& user_id) {
  auto removed = co_await authorized_send(chat.session, ApiCall{HttpMethod::del, members_path(conversation_id, user_id),
                                                                std::nullopt});
  // A failed removal returns here, before anything local changes.
  if (!removed) co_return removed;
  bool own = false;
  {
    auto state = co_await chat.state.lock();
    own = state->is_own(user_id);
  }
  // After leaving, the chat is dropped locally, with no encryption task and no reload of its
  // details.
  if (own) {
    co_await forget_conversation(chat, conversation_id);
    co_return Result<void>{};
  }
  // The member is gone on the service: the group's devices follow even when the
  // reload of the details fails.
  spawn_chat_e2e_task(chat, conversation_id, EncryptionPort::ChatTaskCause::member_removed);
  co_return co_await refresh_conversation(chat, conversation_id);
}

Task<Result<void>> leave_chat(ChatParts chat, const Uuid& conversation_id) {
  std::optional<Uuid> own;
  {
    auto state = co_await chat.state.lock();
    // Copied out so that the lock is released before remove_member, which takes the same lock.
    own = state->own_user_id;
  }
  if (!own) co_return std::unexpected(ClientError::wrong_state());
  co_return co_await remove_member(chat, conversation_id, *own);
}

}  // namespace murmelo::core
