#pragma once
// The service's call requests under v1/calls and v1/conversations/{id}/call, each sent
// with the session's token (authorized_read), and the records only their answers carry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "realtime/calls.h"
#include "session/session_state.h"

namespace murmelo::core {

// This device's entry into the call on the media server.
struct CallJoin {
  std::string url;
  std::string token;
  std::string identity;  // user id ":" device id
  std::string expires_at;
  std::int64_t epoch = 0;  // the call's key epoch at the service
  friend bool operator==(const CallJoin&, const CallJoin&) = default;
};
constexpr auto json_record(json::Tag<CallJoin>) {
  return json::record("CallJoin", json::required("url", &CallJoin::url), json::required("token", &CallJoin::token),
                      json::required("identity", &CallJoin::identity),
                      json::required("expires_at", &CallJoin::expires_at), json::required("epoch", &CallJoin::epoch));
}

struct CallJoined {
  Call call;
  CallJoin join;
  friend bool operator==(const CallJoined&, const CallJoined&) = default;
};
constexpr auto json_record(json::Tag<CallJoined>) {
  return json::record("CallJoined", json::required("call", &CallJoined::call),
                      json::required("join", &CallJoined::join));
}

struct LiveCall {
  std::optional<Call> call;
  friend bool operator==(const LiveCall&, const LiveCall&) = default;
};
constexpr auto json_record(json::Tag<LiveCall>) {
  return json::record("Live", json::optional("call", &LiveCall::call));
}

using MuteSource = CallSourceKind;

Task<Result<CallJoined>> start_call_request(SessionCore& session, const Uuid& conversation_id, bool video);
Task<Result<CallJoined>> start_group_call(SessionCore& session, const Uuid& conversation_id, bool video);
Task<Result<CallJoined>> join_call_request(SessionCore& session, const Uuid& call_id);
Task<Result<CallJoined>> join_group_call(SessionCore& session, const Uuid& call_id);
Task<Result<Call>> mute_participant_request(SessionCore& session, const Uuid& call_id, const Uuid& user_id,
                                            const std::vector<MuteSource>& sources);
Task<Result<Call>> remove_participant_request(SessionCore& session, const Uuid& call_id, const Uuid& user_id);
Task<Result<Call>> decline_call_request(SessionCore& session, const Uuid& call_id);
Task<Result<Call>> leave_call_request(SessionCore& session, const Uuid& call_id);
Task<Result<LiveCall>> live_call_request(SessionCore& session, const Uuid& conversation_id);

// The JSON bodies, keys in alphabetical order.
std::string start_call_body(const Uuid& conversation_id, bool video, bool group);
std::string mute_body(const std::vector<MuteSource>& sources);

}  // namespace murmelo::core
