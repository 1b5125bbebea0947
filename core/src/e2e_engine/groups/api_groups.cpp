/*
 * Turns the group calls into JSON posts and their answers into typed results. The public calls
 * build a path and a body and hand both to the post template, which sends them with the session
 * token and reads the answer as the requested type. Errors go back to the caller, which decides
 * what they mean for its group; nothing is retried or stored here.
 */
#include "e2e_engine/groups/api_groups.h"

#include "api/send.h"
#include "model/group_requests.gen.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

// T is the answer's type and is named by the caller. The context and the token are only borrowed,
// so both must outlive the awaited call.
template <class T>
Task<Result<T>> post(const ApiContext& api, std::string path, std::string_view token, std::string body) {
  ApiCall call{HttpMethod::post, std::move(path), JsonBody(std::move(body))};
  co_return co_await send_read<T>(make_api_request(api, call, token), json::Rules::service);
}

// Absent stays absent: a missing welcome is not turned into empty bytes, which would be a
// different request.
std::optional<json::Base64Bytes> optional_bytes(const std::optional<GroupBytes>& b) {
  if (!b) return std::nullopt;
  return json::Base64Bytes{*b};
}

// For an id X and the rest "commit" this gives "v1/conversations/X/e2e/commit". There is no
// leading slash.
std::string conversation_path(const Uuid& id, std::string_view rest) {
  return "v1/conversations/" + id.to_string() + "/e2e/" + std::string(rest);
}

}  // namespace

std::string message_post_json(const MessagePost& p) {
  // The request structs are filled by position here and below, so the order of values has to
  // follow the order of their fields.
  return json::write_text(
      GroupMessageRequest{{p.ciphertext}, p.client_msg_id, p.reply_to_id, p.control, p.attachment_ids});
}

std::string start_request_json(const StartRequest& s) {
  return json::write_text(GroupStartRequest{{s.group_id}, s.suite, optional_bytes(s.commit), optional_bytes(s.welcome),
                                            optional_bytes(s.group_info)});
}

std::string commit_request_json(const GroupBytes& commit, const std::optional<GroupBytes>& welcome,
                                const std::optional<GroupBytes>& group_info) {
  return json::write_text(GroupCommitRequest{{commit}, optional_bytes(welcome), optional_bytes(group_info)});
}

Task<Result<std::vector<ClaimedKeyPackage>>> claim_key_packages(const ApiContext& api, std::string_view token,
                                                                std::uint16_t suite, const std::vector<Uuid>& users) {
  auto claimed = co_await post<Claimed>(api, "v1/e2e/key-packages/claim", token,
                                        json::write_text(KeyPackageClaim{suite, users}));
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
  // Unwraps the list, so callers do not see the Claimed envelope.
  co_return std::move(claimed->items);
}

Task<Result<Accepted>> send_e2e_start(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                                      const StartRequest& start) {
  co_return co_await post<Accepted>(api, conversation_path(conversation_id, "start"), token, start_request_json(start));
}

Task<Result<Accepted>> send_commit(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                                   const GroupBytes& commit, const std::optional<GroupBytes>& welcome,
                                   const std::optional<GroupBytes>& group_info) {
  co_return co_await post<Accepted>(api, conversation_path(conversation_id, "commit"), token,
                                    commit_request_json(commit, welcome, group_info));
}

Task<Result<Posted>> send_e2e_message(const ApiContext& api, std::string_view token, const Uuid& conversation_id,
                                      const MessagePost& post_body) {
  co_return co_await post<Posted>(api, conversation_path(conversation_id, "messages"), token,
                                  message_post_json(post_body));
}

}  // namespace murmelo::core
