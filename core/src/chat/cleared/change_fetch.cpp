/*
 * Builds the request for one page of a chat's changes and passes it on to be sent and decoded.
 * Being no coroutine, it reads its reference arguments before returning, so they need not outlive
 * the call.
 */
#include "chat/cleared/change_fetch.h"

#include <string>

#include "api/send.h"

namespace murmelo::core {

Task<Result<MessageChanges>> get_message_changes(const ApiContext& api, std::string_view token,
                                                 const Uuid& conversation_id, std::int64_t after_rev,
                                                 std::uint32_t limit) {
  HttpRequest request =
      build_api_request(api, HttpMethod::get, "v1/conversations/" + conversation_id.to_string() + "/changes", token);
  request.query("after_rev", std::to_string(after_rev));
  request.query("limit", std::to_string(limit));
  return send_json<MessageChanges>(std::move(request));
}

}  // namespace murmelo::core
