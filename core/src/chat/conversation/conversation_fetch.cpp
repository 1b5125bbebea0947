/*
 * Builds the requests for a single conversation and for a page of its members, and returns the
 * task that sends and decodes them. None of these functions is a coroutine: the token, id and
 * query are read while the request is built, before the caller gets the task.
 */
#include "chat/conversation/conversation_fetch.h"

// g++ 12 takes the frame release of a small inlined Asio coroutine for a mismatched
// delete (a false positive of its inliner).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <string>

#include "api/address.h"
#include "api/send.h"

namespace murmelo::core {
namespace {

// `rest` is appended as it stands and so brings its own slash: "/members" gives
// v1/conversations/{id}/members, and the default gives the conversation itself.
std::string conversation_path(const Uuid& id, std::string_view rest = {}) {
  std::string path = "v1/conversations/" + id.to_string();
  path += rest;
  return path;
}

}  // namespace

// Takes a finished request, so any call answered with a conversation can share this decoding.
Task<Result<Conversation>> send_decode_conversation(HttpRequest request) {
  return send_json<Conversation>(std::move(request));
}

Task<Result<Conversation>> get_conversation(const ApiContext& api, std::string_view token,
                                            const Uuid& conversation_id) {
  return send_decode_conversation(build_api_request(api, HttpMethod::get, conversation_path(conversation_id), token));
}

Task<Result<Page<Member>>> get_conversation_members(const ApiContext& api, std::string_view token,
                                                    std::string_view query, const Uuid& conversation_id,
                                                    std::optional<std::string_view> cursor) {
  HttpRequest request = build_api_request(api, HttpMethod::get, conversation_path(conversation_id, "/members"), token);
  add_query(request, list_query_params(query, cursor));
  return send_json<Page<Member>>(std::move(request));
}

}  // namespace murmelo::core
