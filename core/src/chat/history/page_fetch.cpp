/*
 * Turns a mode and a seq into the query of one history request and leaves sending and decoding to
 * `send_json`.
 */
#include "chat/history/page_fetch.h"

#include <string>

#include "api/send.h"

namespace murmelo::core {
namespace {

std::string_view mode_key(MessagePageMode mode) {
  switch (mode) {
    case MessagePageMode::before_seq: return "before_seq";
    case MessagePageMode::after_seq: return "after_seq";
    case MessagePageMode::around_seq: return "around_seq";
    // Newest has no key and falls through to the empty one, which must not reach the query;
    // `get_message_page` skips the parameter for this mode.
    case MessagePageMode::newest: break;
  }
  return {};
}

HttpRequest history_request(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                            std::string_view what) {
  return build_api_request(api, HttpMethod::get, "v1/conversations/" + conversation_id.to_string() + "/" + std::string(what),
                           token);
}

}  // namespace

// A plain function, not a coroutine: `api` and `token` are read before it returns, so they may end
// while the task still runs.
Task<Result<MessagePage>> get_message_page(const ApiContext& api, std::string_view token,
                                           const Uuid& conversation_id, MessagePageMode mode, std::int64_t seq,
                                           std::uint32_t limit) {
  HttpRequest request = history_request(api, token, conversation_id, "messages");
  request.query("limit", std::to_string(limit));
  if (mode != MessagePageMode::newest) request.query(mode_key(mode), std::to_string(seq));
  return send_json<MessagePage>(std::move(request));
}

}  // namespace murmelo::core
