#pragma once
// Starting, joining, leaving and declining calls, the live call of a chat, and the
// host's mute and remove. The join finish turns the service's answer into what the
// call window needs: the call, the media server's address and token, this device's
// identity and the call's media keys. The keys and the chat's encryption come through
// the chat core's encryption port.

#include <optional>
#include <string>
#include <vector>

#include "api/client_error.h"
#include "chat/calls/requests.h"
#include "chat/state/call_keys.h"
#include "chat/state/call_state.h"
#include "chat/state/chat_parts.h"

namespace murmelo::core {

struct JoinResult {
  Call call;
  std::string url;
  std::string token;
  std::string identity;
  CallKeys keys;
};
std::string write_join_result_json(const JoinResult& result);

// Keys derived, the joined call recorded; a join that cannot get keys is left again.
Task<Result<JoinResult>> finish_join(ChatParts chat, CallState& calls, CallJoined answer);

Task<Result<JoinResult>> call_start(ChatParts chat, CallState& calls, const Uuid& conversation_id, bool video);
Task<Result<JoinResult>> call_start_group(ChatParts chat, CallState& calls, const Uuid& conversation_id, bool video);
Task<Result<JoinResult>> call_join(ChatParts chat, CallState& calls, const Uuid& call_id);

// The leave, then the joined call emptied when it held this call, whatever the outcome.
Task<Result<Call>> leave_call(ChatParts chat, CallState& calls, const Uuid& call_id);
Task<Result<void>> call_decline(ChatParts chat, CallState& calls, const Uuid& call_id);
Task<Result<void>> call_abandon(ChatParts chat, CallState& calls);
// The chat's call, fed to the live-call set; none when it has none.
Task<Result<std::optional<Call>>> call_live(ChatParts chat, CallState& calls, const Uuid& conversation_id);
Task<Result<void>> call_mute(ChatParts chat, CallState& calls, const Uuid& call_id, const Uuid& user_id,
                             const std::vector<MuteSource>& sources);
Task<Result<void>> call_remove(ChatParts chat, CallState& calls, const Uuid& call_id, const Uuid& user_id);

// The joined call's media keys; no group is "call.e2e_not_ready".
Task<Result<CallKeys>> call_media_keys(ChatParts chat, CallState& calls, const Uuid& conversation_id, const Uuid& call_id);
// The command call_keys: only for the joined call.
Task<Result<std::string>> call_keys_for_joined(ChatParts chat, CallState& calls, const Uuid& call_id);
// A call_keys event when the joined call's epoch moved: the keys derived anew, handed
// over as hand_over_call_keys does.
Task<void> refresh_call_keys(ChatParts chat, CallState& calls);
// Keys derived for the joined call reach the call window, once per epoch: nothing for
// another call or the epoch already handed over.
void hand_over_call_keys(ChatParts chat, CallState& calls, const CallKeys& keys);

// Media travels only over TLS, except to a loopback test server.
bool secure_media_url(std::string_view url);

// The device id after the identity's first ":", none when it is not UUID text.
std::optional<Uuid> device_of_identity(std::string_view identity);

}  // namespace murmelo::core
