/*
 * Builds the HTTP requests for calls and reads their answers. Each request function puts together
 * a path and, where one is needed, a JSON body, and passes them to authorized_read with the type
 * expected back. The answers are all read under the same JSON rules. Nothing is kept between
 * requests, and errors reach the caller unchanged.
 */
#include "chat/calls/requests.h"

#include "model/call_requests.gen.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

// Call answers come in the object or the array form, as the realtime records do.
constexpr auto kCallRules = json::Rules::stored;

// The rest brings its own leading slash: "/join" gives v1/calls/{id}/join.
std::string calls_path(const Uuid& call_id, std::string_view rest) {
  return "v1/calls/" + call_id.to_string() + std::string(rest);
}

// The body is set only when one is given, so a request such as leave carries none at all rather
// than an empty text.
ApiCall post(std::string path, std::optional<std::string> body = std::nullopt) {
  ApiCall c{HttpMethod::post, std::move(path), std::nullopt};
  if (body) c.body.emplace(std::move(*body));
  return c;
}

}  // namespace

std::string start_call_body(const Uuid& conversation_id, bool video, bool group) {
  // The record takes group before video, the reverse of the parameters. Both are bool, so a swap
  // would compile without an error and start the wrong kind of call.
  return json::write_text(CallStartRequest{conversation_id, group, video});
}

std::string mute_body(const std::vector<MuteSource>& sources) { return json::write_text(CallMuteRequest{sources}); }

Task<Result<CallJoined>> start_call_request(SessionCore& session, const Uuid& conversation_id, bool video) {
  co_return co_await authorized_read<CallJoined>(
      session, post("v1/calls", start_call_body(conversation_id, video, false)), kCallRules);
}

// Differs from start_call_request only in the group flag of the body.
Task<Result<CallJoined>> start_group_call(SessionCore& session, const Uuid& conversation_id, bool video) {
  co_return co_await authorized_read<CallJoined>(
      session, post("v1/calls", start_call_body(conversation_id, video, true)), kCallRules);
}

Task<Result<CallJoined>> join_call_request(SessionCore& session, const Uuid& call_id) {
  co_return co_await authorized_read<CallJoined>(session, post(calls_path(call_id, "/join")), kCallRules);
}

// The same path as join_call_request; the flag in the body is what marks a group join.
Task<Result<CallJoined>> join_group_call(SessionCore& session, const Uuid& call_id) {
  co_return co_await authorized_read<CallJoined>(session, post(calls_path(call_id, "/join"), json::write_text(GroupCallJoinRequest{true})),
                                                 kCallRules);
}

// The path names the participant, the body the sources to mute.
Task<Result<Call>> mute_participant_request(SessionCore& session, const Uuid& call_id, const Uuid& user_id,
                                            const std::vector<MuteSource>& sources) {
  co_return co_await authorized_read<Call>(
      session, post(calls_path(call_id, "/participants/" + user_id.to_string() + "/mute"), mute_body(sources)),
      kCallRules);
}

Task<Result<Call>> remove_participant_request(SessionCore& session, const Uuid& call_id, const Uuid& user_id) {
  co_return co_await authorized_read<Call>(
      session, post(calls_path(call_id, "/participants/" + user_id.to_string() + "/remove")), kCallRules);
}

Task<Result<Call>> decline_call_request(SessionCore& session, const Uuid& call_id) {
  co_return co_await authorized_read<Call>(session, post(calls_path(call_id, "/decline")), kCallRules);
}

Task<Result<Call>> leave_call_request(SessionCore& session, const Uuid& call_id) {
  co_return co_await authorized_read<Call>(session, post(calls_path(call_id, "/leave")), kCallRules);
}

// The call is optional in the answer's record, so a chat without a live call reads as an empty
// LiveCall, not as an error.
Task<Result<LiveCall>> live_call_request(SessionCore& session, const Uuid& conversation_id) {
  co_return co_await authorized_read<LiveCall>(
      session, ApiCall{HttpMethod::get, "v1/conversations/" + conversation_id.to_string() + "/call", std::nullopt},
      kCallRules);
}

}  // namespace murmelo::core
