/*
 * Turns pin calls into requests with the caller's token and decodes the answers; no session or
 * chat state is touched, so storing the result is left to the caller.
 */
#include "chat/pins/pin_fetch.h"

#include <string>

#include "api/send.h"
#include "model/page_records.h"

namespace murmelo::core {
namespace {

// Takes the request by value so that the coroutine's frame owns it, and unwraps the {items}
// envelope into a plain list.
Task<Result<std::vector<Message>>> read_pins(HttpRequest request) {
  auto list = co_await send_json<Items<Message>>(std::move(request));
  if (!list) co_return std::unexpected(std::move(list.error()));
  co_return std::move(list->items);
}

}  // namespace

Task<Result<std::vector<Message>>> get_pinned_messages(const ApiContext& api, std::string_view token,
                                                       const Uuid& conversation_id) {
  return read_pins(
      build_api_request(api, HttpMethod::get, "v1/conversations/" + conversation_id.to_string() + "/pins", token));
}

Task<Result<Message>> set_message_pin(const ApiContext& api, std::string_view token, const Uuid& message_id,
                                      bool on) {
  return send_json<Message>(build_api_request(api, on ? HttpMethod::put : HttpMethod::del,
                                              "v1/messages/" + message_id.to_string() + "/pin", token));
}

}  // namespace murmelo::core
