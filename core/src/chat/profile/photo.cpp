/*
 * Changes a photo in stages: check the staged picture, upload it, wait until the service has
 * processed it, name it as the target's photo, then bring local state up to date. Removal joins at
 * the last two stages, with a DELETE in place of the PUT. Both end in apply_photo_change, which
 * refetches chats or spaces, or stores the account record that the answer carries. A failed stage
 * ends the task with its error, so later stages can rely on the earlier ones.
 */
#include "chat/profile/photo.h"

#include "api/send.h"
#include "chat/chat_list/refresh.h"
#include "chat/conversation/refresh.h"
#include "chat/sending/file_send.h"
#include "chat/spaces/spaces.h"
#include "chat/profile/account.h"
#include "result/try.h"
#include "session/session_end.h"
#include "chat/files/tus.h"
#include "chat/files/checks.h"

namespace murmelo::core {

namespace {

ClientError photo_error(std::string code) { return ClientError::server(std::move(code), std::nullopt, 400); }

// A transfer request's failure, mapped, after the session-gone rule.
template <class T>
Task<Result<T>> after_transfer(SessionCore& core, std::string_view token, TransferResult<T> result) {
  // after_session_answer hears of both outcomes: null for a success, the mapped error otherwise.
  // It runs before the result is returned, while the caller still holds the token that `token`
  // views.
  if (result) {
    co_await after_session_answer(core, token, nullptr);
    co_return std::move(*result);
  }
  ClientError error = transfer_error_to_api(result.error());
  co_await after_session_answer(core, token, &error);
  co_return std::unexpected(std::move(error));
}

// The photo request on the current token, with the session-gone rule.
Task<Result<boost::json::value>> photo_request(SessionCore& core, const PhotoTarget& target,
                                               std::optional<json::Uuid> attachment_id) {
  // Kept in this coroutine's frame because send_photo_request takes a view of it and suspends.
  const std::string segment = target.segment();
  co_return co_await with_session_token(core, [&](std::string_view token) {
    return send_photo_request(core.api, token, segment, attachment_id);
  });
}

}  // namespace

std::string PhotoTarget::segment() const {
  switch (kind) {
    case PhotoKind::chat:
      return "conversations/" + id.to_string();
    case PhotoKind::space:
      return "spaces/" + id.to_string();
    case PhotoKind::me:
      break;
  }
  return "me";
}

std::optional<PhotoTarget> parse_photo_target(std::string_view kind, const json::Uuid& id) {
  if (kind == "chat") return PhotoTarget{PhotoKind::chat, id};
  if (kind == "space") return PhotoTarget{PhotoKind::space, id};
  if (kind == "me") return PhotoTarget{PhotoKind::me, id};
  return std::nullopt;
}

Result<std::string> check_photo(std::string_view name, std::uint64_t size) {
  // The name decides first, so an empty file with an unsupported name is reported as a wrong type,
  // not as unreadable.
  std::string type = guess_content_type(name);
  if (type != "image/png" && type != "image/jpeg" && type != "image/webp")
    return std::unexpected(photo_error(codes::photo_type_invalid));
  if (size == 0) return std::unexpected(photo_error(codes::photo_unreadable));
  // The limit is 5,242,880 bytes: a file of exactly that size passes, one byte more does not.
  if (size > kMaxPhotoBytes) return std::unexpected(photo_error(codes::photo_too_large));
  return type;
}

Task<Result<boost::json::value>> send_photo_request(const ApiContext& api, std::string_view token,
                                                    std::string_view segment,
                                                    std::optional<json::Uuid> attachment_id) {
  const std::string path = "v1/" + std::string(segment) + "/photo";
  HttpRequest request =
      build_api_request(clone_api_context(api), attachment_id ? HttpMethod::put : HttpMethod::del, path, token);
  if (attachment_id) {
    json::Writer w;
    w.begin_object();
    w.key("attachment_id");
    w.string(attachment_id->to_string());
    w.end_object();
    request.body(w.take(), "application/json");
  }
  co_return co_await send_decode_json_value(std::move(request));
}

Task<Result<void>> set_photo(ChatParts chat, PhotoTarget target, std::string name, StagedSource source,
                             WaitClock clock) {
  SessionCore& core = chat.session;
  VY_CO_TRY(auto size, staged_file_size(source));
  VY_CO_TRY(auto type, check_photo(name, size));
  // Reading the whole file at once is bounded by check_photo, which has refused a size of 0 and
  // sizes above kMaxPhotoBytes.
  VY_CO_TRY(auto bytes, read_staged_chunk(source, 0, size));
  auto content = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));

  UploadMeta meta;
  meta.name = name;
  meta.content_type = type;
  meta.size = size;
  auto token = co_await current_token(core);
  if (!token) co_return std::unexpected(ClientError::wrong_state());
  auto created_try = co_await create_upload(core.api.transfer, meta, token->view());
  VY_CO_TRY(auto created, co_await after_transfer(core, token->view(), std::move(created_try)));
  // The whole picture is one chunk from offset 0, so no resume position has to be tracked; the
  // progress callback does nothing.
  auto sent_try = co_await send_upload_chunk(core.api.transfer, created, 0, content, [](std::uint64_t) {}, token->view());
  auto sent = co_await after_transfer(core, token->view(), std::move(sent_try));
  // Both transfer requests used this one token. It is cleared before the result is looked at, and
  // the later requests get theirs through with_session_token.
  token->clear();
  if (!sent) co_return std::unexpected(std::move(sent.error()));

  VY_CO_TRY_VOID(co_await await_attachment_ready(core, created.attachment_id, clock));

  // The service may still be finishing the picture when it names it.
  std::chrono::milliseconds delay{400};
  // With `attempt` running from 0 to 4 there are at most five requests and four waits between
  // them: 400, 800, 1600 and 3200 ms, 6 s in sum. An error other than file_not_ready returns at
  // once.
  for (int attempt = 0;; ++attempt) {
    auto answer = co_await photo_request(core, target, created.attachment_id);
    if (answer) co_return co_await apply_photo_change(chat, target, *answer);
    if (client_error_code(answer.error()) != codes::file_not_ready || attempt >= 4)
      co_return std::unexpected(std::move(answer.error()));
    co_await wait_with(clock, delay);
    delay *= 2;
  }
}

Task<Result<void>> remove_photo(ChatParts chat, PhotoTarget target) {
  VY_CO_TRY(auto answer, co_await photo_request(chat.session, target, std::nullopt));
  co_return co_await apply_photo_change(chat, target, answer);
}

Task<Result<void>> apply_photo_change(ChatParts chat, const PhotoTarget& target, const boost::json::value& answer) {
  switch (target.kind) {
    case PhotoKind::chat: {
      auto listed = co_await refresh_chat_list(chat);
      if (!listed) co_return listed;
      bool held = false;
      {
        // The lock ends with this inner block, so it is not held across the refresh that follows.
        auto state = co_await chat.state.lock();
        held = state->details.contains(target.id);
      }
      if (held) co_return co_await refresh_conversation(chat, target.id);
      co_return Result<void>{};
    }
    case PhotoKind::space:
      co_return co_await refresh_spaces_and_chats(chat);
    case PhotoKind::me:
      break;
  }
  auto me = read_me_value(answer);
  if (!me) co_return std::unexpected(ClientError::protocol("photo answer: " + me.error().describe()));
  auto guard = co_await lock_session(chat.session);
  const AuthState& state = guard->state;
  // The session may have changed while the request ran, so the record is stored when the account
  // signed in now is the one the answer describes. Otherwise the answer is dropped and the change
  // still counts as a success.
  const bool holds_me = (state.kind == AuthKind::signed_in || state.kind == AuthKind::must_change_password) &&
                        state.me && state.me->id == me->id;
  if (holds_me) (void)store_session_me(*guard, std::move(*me));
  guard.release();
  co_return Result<void>{};
}

}  // namespace murmelo::core
