#include "e2e_engine/groups/api_groups.h"

#include "api/send.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

template <class T>
Task<Result<T>> post(const ApiContext& api, std::string path, std::string_view token, std::string body) {
  ApiCall call{HttpMethod::post, std::move(path), JsonBody(std::move(body))};
  co_return co_await send_read<T>(make_api_request(api, call, token), json::Rules::service);
}

void optional_bytes(json::Writer& w, std::string_view key, const std::optional<GroupBytes>& b) {
  if (!b) return;
  w.key(key);
  w.string(json::base64_encode(*b));
}

std::string conversation_path(const Uuid& id, std::string_view rest) {
  return "v1/conversations/" + id.to_string() + "/e2e/" + std::string(rest);
}

}  // namespace

std::string message_post_json(const MessagePost& p) {
  json::Writer w;
  w.begin_object();
  w.key("ciphertext");
  w.string(json::base64_encode(p.ciphertext));
  w.key("client_msg_id");
  w.string(p.client_msg_id.to_string());
  if (p.reply_to_id) {
    w.key("reply_to_id");
    w.string(p.reply_to_id->to_string());
  }
  if (p.control) {
    w.key("control");
    w.boolean(true);
  }
  if (!p.attachment_ids.empty()) {
    w.key("attachment_ids");
    w.begin_array();
    for (const auto& id : p.attachment_ids) w.string(id.to_string());
    w.end_array();
  }
  w.end_object();
  return w.take();
}

std::string start_request_json(const StartRequest& s) {
  json::Writer w;
  w.begin_object();
  w.key("group_id");
  w.string(json::base64_encode(s.group_id));
  w.key("suite");
  w.unsigned_integer(s.suite);
  optional_bytes(w, "commit", s.commit);
  optional_bytes(w, "welcome", s.welcome);
  optional_bytes(w, "group_info", s.group_info);
  w.end_object();
  return w.take();
}

std::string commit_request_json(const GroupBytes& commit, const std::optional<GroupBytes>& welcome,
                                const std::optional<GroupBytes>& group_info) {
  json::Writer w;
  w.begin_object();
  w.key("commit");
  w.string(json::base64_encode(commit));
  optional_bytes(w, "welcome", welcome);
  optional_bytes(w, "group_info", group_info);
  w.end_object();
  return w.take();
}

Task<Result<std::vector<ClaimedKeyPackage>>> claim_key_packages(const ApiContext& api, std::string_view token,
                                                                std::uint16_t suite, const std::vector<Uuid>& users) {
  json::Writer w;
  w.begin_object();
  w.key("suite");
  w.unsigned_integer(suite);
  w.key("user_ids");
  w.begin_array();
  for (const auto& u : users) w.string(u.to_string());
  w.end_array();
  w.end_object();
  auto claimed = co_await post<Claimed>(api, "v1/e2e/key-packages/claim", token, w.take());
  if (!claimed) co_return std::unexpected(std::move(claimed.error()));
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
