#include "chat/chat_list/list_fetch.h"

// g++ 12 takes the frame release of a small inlined Asio coroutine for a mismatched
// delete (a false positive of its inliner).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "api/send.h"
#include "logging/log.h"
#include "model/page_records.h"

namespace murmelo::core {
namespace {

// One chat the app cannot read is skipped: it must not cost the user the whole list.
Task<Result<std::vector<ConversationSummary>>> read_chat_list(HttpRequest request) {
  auto list = co_await send_json<Items<boost::json::value>>(std::move(request));
  if (!list) co_return std::unexpected(std::move(list.error()));
  std::vector<ConversationSummary> out;
  out.reserve(list->items.size());
  for (const auto& item : list->items) {
    auto summary = json::read_value<ConversationSummary>(item, json::Rules::service);
    if (!summary) {
      logging::logger("murmelo_core::chat")->warn("skipping a chat the app cannot read");
      continue;
    }
    out.push_back(std::move(*summary));
  }
  co_return out;
}

}  // namespace

Task<Result<std::vector<ConversationSummary>>> get_chat_list(const ApiContext& api, std::string_view token) {
  return read_chat_list(build_api_request(api, HttpMethod::get, "v1/conversations", token));
}

}  // namespace murmelo::core
