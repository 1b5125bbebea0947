/*
 * Removes messages and whole chats through the service and then brings local state into line with
 * its answer. Each command sends its request with the session's token, returns the failure if
 * there is one, and touches the chat's local data only afterwards. Lists of ids go out one batch
 * at a time through post_batch, and answered ids count only if they were asked for. Messages of
 * encrypted chats take a second route: load_local_encrypted_copy tells others' messages from the
 * rest, and the rest go out as encrypted deletions instead of service calls.
 */
#include "chat/deletion/deletion.h"

#include <algorithm>
#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "api/send.h"
#include "chat/changes/apply.h"
#include "chat/cleared/cleared.h"
#include "chat/deletion/encrypted_delete.h"
#include "chat/forget/forget.h"
#include "chat/state/encrypted_check.h"
#include "chat/sending/encrypted_road.h"
#include "model/page_records.h"
#include "result/try.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

// Upper bound of ids in one request; 250 ids go out as 100, 100 and 50.
constexpr std::size_t kBatch = 100;

struct Cleared {
  std::int64_t cleared_seq = 0;
};
constexpr auto json_record(json::Tag<Cleared>) {
  return json::record("Cleared", json::required("cleared_seq", &Cleared::cleared_seq));
}

struct Hidden {
  std::vector<Uuid> hidden_ids;
};
constexpr auto json_record(json::Tag<Hidden>) {
  return json::record("Hidden", json::required("hidden_ids", &Hidden::hidden_ids));
}

std::string conversation_path(const Uuid& id, std::string_view tail = {}) {
  return "v1/conversations/" + id.to_string() + std::string(tail);
}

// The body {"ids": [...]} of one batch.
boost::json::object ids_body(std::span<const Uuid> ids) {
  boost::json::array list;
  list.reserve(ids.size());
  for (const auto& id : ids) list.emplace_back(id.to_string());
  boost::json::object body;
  body["ids"] = std::move(list);
  return body;
}

// A linear search, cheap enough because the lists compared stay around one batch in length.
bool listed(std::span<const Uuid> ids, const Uuid& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Sends a batch of ids to a list endpoint and reads its answer as T.
template <class T>
Task<Result<T>> post_batch(ChatParts chat, std::string path, std::span<const Uuid> batch) {
  // Awaited here rather than returned: the lambda refers to path and batch, which live in this
  // coroutine's frame and must outlast the request.
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request = build_api_request(chat.session.api, HttpMethod::post, path, token);
    set_json_body(request, ids_body(batch));
    return send_json<T>(std::move(request));
  });
}

}  // namespace

Task<Result<void>> chat_delete_group(ChatParts chat, const Uuid& conversation_id) {
  auto deleted = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_expect_success(
        build_api_request(chat.session.api, HttpMethod::del, conversation_path(conversation_id), token));
  });
  // A refused or failed deletion leaves the local chat untouched.
  if (!deleted) co_return deleted;
  co_await clear_deleted_chat_data(chat, conversation_id);
  co_await forget_conversation(chat, conversation_id);
  co_return Result<void>{};
}

Task<Result<void>> chat_clear(ChatParts chat, const Uuid& conversation_id, bool for_both) {
  auto cleared = co_await with_session_token(chat.session, [&](std::string_view token) {
    auto request =
        build_api_request(chat.session.api, HttpMethod::post, conversation_path(conversation_id, "/clear"), token);
    boost::json::object body;
    body["for_both"] = for_both;
    set_json_body(request, body);
    return send_json<Cleared>(std::move(request));
  });
  if (!cleared) co_return std::unexpected(std::move(cleared.error()));
  // The service decides how far the clearing reaches, so its number is applied, not one worked out
  // from local messages.
  co_await apply_history_cleared(chat, conversation_id, cleared->cleared_seq);
  co_return Result<void>{};
}

Task<void> clear_deleted_chat_data(ChatParts chat, const Uuid& conversation_id) {
  // The largest sequence number lies at or above every message's, so the clearing covers messages
  // that arrive late as well.
  co_await clear_local_history(chat, conversation_id, std::numeric_limits<std::int64_t>::max());
}

Task<Result<void>> chat_hide_messages(ChatParts chat, const Uuid& conversation_id, std::vector<Uuid> ids) {
  const std::string path = conversation_path(conversation_id, "/messages/hide");
  for (std::size_t at = 0; at < ids.size(); at += kBatch) {
    // The span points into ids, which stays unchanged in this frame until the batch is answered.
    const std::span<const Uuid> batch(ids.data() + at, std::min(kBatch, ids.size() - at));
    VY_CO_TRY(auto hidden, co_await post_batch<Hidden>(chat, path, batch));
    // Only what the service hid, and only of what was asked.
    std::vector<Uuid> gone;
    // Walking the batch keeps the asked order and drops repeats: asked a, a, b and answered a, b,
    // c gives a, b.
    for (const auto& id : batch)
      if (listed(hidden.hidden_ids, id) && !listed(gone, id)) gone.push_back(id);
    co_await apply_hidden_messages(chat, conversation_id, std::move(gone));
  }
  co_return Result<void>{};
}

// Splits the ids by route first, then sends the service's share in batches. Outcomes therefore
// come in the order they were reached, not in the order of ids, and callers must match them by id.
Task<Result<std::vector<DeleteOutcome>>> chat_delete_many(ChatParts chat, const Uuid& conversation_id,
                                                          std::vector<Uuid> ids) {
  std::vector<DeleteOutcome> outcomes;
  outcomes.reserve(ids.size());
  std::vector<Uuid> to_send;
  bool encrypted = false;
  if (!ids.empty()) {
    // If the chat's encryption cannot be determined, the command ends here before anything is
    // deleted. An empty list skips the question and returns an empty answer.
    VY_CO_TRY(auto known, co_await chat_encryption_for_send(chat, conversation_id));
    encrypted = known;
  }
  if (encrypted) {
    for (const auto& id : ids) {
      // True means another user's message, which goes to the service. Own messages, and ids not
      // held in any window, fall through to the encrypted deletion.
      if (co_await load_local_encrypted_copy(chat, id)) {
        to_send.push_back(id);
        continue;
      }
      // A failed encrypted deletion becomes that message's outcome and does not stop the ones
      // after it.
      auto sent = co_await send_encrypted_delete(chat, ChatId::of(conversation_id), MessageId::of(id));
      outcomes.push_back(sent ? DeleteOutcome{id, true, std::nullopt}
                              : DeleteOutcome{id, false, client_error_code(sent.error())});
    }
  } else {
    to_send = std::move(ids);
  }
  const std::string path = conversation_path(conversation_id, "/messages/delete");
  for (std::size_t at = 0; at < to_send.size(); at += kBatch) {
    const std::span<const Uuid> batch(to_send.data() + at, std::min(kBatch, to_send.size() - at));
    auto answered = co_await post_batch<Items<DeleteOutcome>>(chat, path, batch);
    if (!answered) {
      // Nothing has been reported yet, so the failure can be the command's own error without
      // hiding a deletion that went through.
      if (outcomes.empty() && at == 0) co_return std::unexpected(std::move(answered.error()));
      // What was done stays answered; what was not carries the failure.
      const std::string code = client_error_code(answered.error());
      // Covers the failed batch and those never sent: with 250 ids and a failure at the second
      // batch, at is 100 and the last 150 ids get the code.
      for (auto it = to_send.begin() + static_cast<std::ptrdiff_t>(at); it != to_send.end(); ++it)
        outcomes.push_back({*it, false, code});
      co_return outcomes;
    }
    std::vector<Uuid> deleted;
    for (auto& outcome : answered->items) {
      if (!listed(batch, outcome.id)) continue;
      // The id is taken before the outcome is moved into the answer on the next line.
      if (outcome.deleted) deleted.push_back(outcome.id);
      outcomes.push_back(std::move(outcome));
    }
    co_await reapply_messages_by_id(chat, std::move(deleted));
  }
  co_return outcomes;
}

Task<Result<void>> chat_delete(ChatParts chat, const Uuid& message_id) {
  const MessageId id = MessageId::of(message_id);
  VY_CO_TRY(auto found, co_await find_loaded_message(chat, id));
  // A value here is the id of the encrypted chat the message belongs to; without one the plain
  // request below is used.
  if (auto encrypted_chat = found) {
    if (!co_await load_local_encrypted_copy(chat, message_id))
      co_return co_await send_encrypted_delete(chat, *encrypted_chat, id);
  }
  auto deleted = co_await with_session_token(chat.session, [&](std::string_view token) {
    return delete_message_api(chat.session.api, token, message_id);
  });
  if (!deleted) co_return deleted;
  std::vector<Uuid> marked{message_id};
  // Reached only after the service accepted the deletion, so a failure leaves the message as it
  // was.
  co_await reapply_messages_by_id(chat, std::move(marked));
  co_return Result<void>{};
}

Task<Result<void>> delete_message_api(const ApiContext& api, std::string_view token, const Uuid& message_id) {
  // Not a coroutine: the request is built during the call, while token is still valid, not when
  // the task is awaited.
  return send_expect_success(build_api_request(api, HttpMethod::del, "v1/messages/" + message_id.to_string(), token));
}

}  // namespace murmelo::core
