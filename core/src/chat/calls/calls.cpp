#include "chat/calls/calls.h"

#include "chat/state/emit.h"
#include "logging/log.h"
#include "result/try.h"

namespace murmelo::core {
namespace {

constexpr auto kCallsTarget = "murmelo_core::chat::calls";

SessionCore& session_of(ChatCore& core) { return core.client->session; }

// The service counts this device in the call once it accepted the join; leaving keeps
// it from staying a silent participant when the program cannot follow.
Task<void> leave_quietly(ChatCore& core, const Uuid& call_id) {
  (void)co_await leave_call_request(session_of(core), call_id);
}

// Without an engine no chat has a group here.
Task<Result<std::optional<CallKeys>>> keys_of(ChatCore& core, const Uuid& conversation_id, const Uuid& call_id) {
  if (!core.e2e) co_return std::optional<CallKeys>{};
  co_return co_await core.e2e->call_keys(core.chat_parts(), conversation_id, call_id);
}

Task<Result<std::optional<CallKeys>>> derive(ChatCore& core, const Call& call) {
  co_return co_await keys_of(core, call.conversation_id, call.id);
}

Task<Result<void>> start_encryption(ChatCore& core, const Uuid& conversation_id) {
  if (!core.e2e) co_return std::unexpected(ClientError::code(codes::e2e_unavailable));
  co_return co_await core.e2e->start_chat_encryption(core.chat_parts(), conversation_id);
}

// Asks the e2e worker for a pass; returns at once, and does nothing without an engine.
void wake_worker(ChatCore& core) {
  if (core.e2e) core.e2e->wake_worker(&core);
}

Task<Result<JoinResult>> finished(ChatCore& core, Result<CallJoined> answer) {
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return co_await finish_join(core, std::move(*answer));
}

}  // namespace

bool secure_media_url(std::string_view url) {
  if (url.starts_with("wss://")) return true;
  // Plain ws only for a media server on this machine (a test server).
  for (std::string_view local : {"ws://127.0.0.1", "ws://localhost", "ws://[::1]"})
    if (url.starts_with(local) && (url.size() == local.size() || url[local.size()] == ':' || url[local.size()] == '/'))
      return true;
  return false;
}

std::optional<Uuid> device_of_identity(std::string_view identity) {
  const auto colon = identity.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return Uuid::parse(identity.substr(colon + 1));
}

std::string write_join_result_json(const JoinResult& r) {
  json::Writer w;
  w.begin_object();
  w.key("call");
  json::write(w, r.call);
  w.key("url");
  w.string(r.url);
  w.key("token");
  w.string(r.token);
  w.key("identity");
  w.string(r.identity);
  w.key("keys");
  write_call_keys_json(r.keys, w);
  w.end_object();
  return w.take();
}

Task<Result<JoinResult>> finish_join(ChatCore& core, CallJoined answer) {
  core.calls.track_live_call(answer.call);
  const Uuid call_id = answer.call.id;
  if (!secure_media_url(answer.join.url)) {
    co_await leave_quietly(core, call_id);
    co_return std::unexpected(ClientError::protocol("the media server address is not wss"));
  }
  auto keys = co_await derive(core, answer.call);
  const auto behind = [&] {
    return keys && *keys && static_cast<std::int64_t>((*keys)->epoch) < answer.join.epoch;
  };
  if (keys && (!*keys || behind())) {
    wake_worker(core);
    keys = co_await derive(core, answer.call);
  }
  if (!keys) {
    co_await leave_quietly(core, call_id);
    co_return std::unexpected(std::move(keys.error()));
  }
  if (!*keys) {
    co_await leave_quietly(core, call_id);
    co_return std::unexpected(ClientError::code(codes::call_e2e_not_ready));
  }
  if (behind())
    logging::logger(kCallsTarget)->info("call keys behind the server epoch={} server={}", (*keys)->epoch,
                                        answer.join.epoch);
  core.calls.replace_joined_call(JoinedCall{call_id, answer.call.conversation_id, (*keys)->epoch,
                                            device_of_identity(answer.join.identity)});
  co_return JoinResult{std::move(answer.call), std::move(answer.join.url), std::move(answer.join.token),
                       std::move(answer.join.identity), std::move(**keys)};
}

Task<Result<JoinResult>> call_start(ChatCore& core, const Uuid& conversation_id, bool video) {
  auto first = co_await start_call_request(session_of(core), conversation_id, video);
  if (first) co_return co_await finish_join(core, std::move(*first));
  const std::string code = client_error_code(first.error());
  if (code == codes::call_e2e_not_started) {
    VY_CO_TRY_VOID(co_await start_encryption(core, conversation_id));
  } else if (code == codes::call_e2e_not_ready) {
    wake_worker(core);
  } else {
    co_return std::unexpected(std::move(first.error()));
  }
  co_return co_await finished(core, co_await start_call_request(session_of(core), conversation_id, video));
}

Task<Result<JoinResult>> call_start_group(ChatCore& core, const Uuid& conversation_id, bool video) {
  auto first = co_await start_group_call(session_of(core), conversation_id, video);
  if (first) co_return co_await finish_join(core, std::move(*first));
  // A group call never starts the chat's encryption.
  if (client_error_code(first.error()) != codes::call_e2e_not_ready) co_return std::unexpected(std::move(first.error()));
  wake_worker(core);
  co_return co_await finished(core, co_await start_group_call(session_of(core), conversation_id, video));
}

Task<Result<JoinResult>> call_join(ChatCore& core, const Uuid& call_id) {
  if (core.calls.is_live(call_id)) co_return co_await finished(core, co_await join_group_call(session_of(core), call_id));
  auto first = co_await join_call_request(session_of(core), call_id);
  if (first) co_return co_await finish_join(core, std::move(*first));
  if (client_error_code(first.error()) != codes::call_not_allowed) co_return std::unexpected(std::move(first.error()));
  co_return co_await finished(core, co_await join_group_call(session_of(core), call_id));
}

Task<Result<Call>> leave_call(ChatCore& core, const Uuid& call_id) {
  auto r = co_await leave_call_request(session_of(core), call_id);
  core.calls.clear_joined_call_if(call_id);
  co_return r;
}

Task<Result<void>> call_decline(ChatCore& core, const Uuid& call_id) {
  VY_CO_TRY_VOID(co_await decline_call_request(session_of(core), call_id));
  core.calls.clear_joined_call_if(call_id);
  co_return Result<void>{};
}

Task<Result<void>> call_abandon(ChatCore& core) {
  auto joined = core.calls.copy_joined_call();
  if (!joined) co_return Result<void>{};
  VY_CO_TRY_VOID(co_await leave_call(core, joined->call_id));
  co_return Result<void>{};
}

Task<Result<std::optional<Call>>> call_live(ChatCore& core, const Uuid& conversation_id) {
  VY_CO_TRY(auto r, co_await live_call_request(session_of(core), conversation_id));
  if (r.call) core.calls.track_live_call(*r.call);
  co_return std::move(r.call);
}

Task<Result<void>> call_mute(ChatCore& core, const Uuid& call_id, const Uuid& user_id,
                             const std::vector<MuteSource>& sources) {
  VY_CO_TRY_VOID(co_await mute_participant_request(session_of(core), call_id, user_id, sources));
  co_return Result<void>{};
}

Task<Result<void>> call_remove(ChatCore& core, const Uuid& call_id, const Uuid& user_id) {
  VY_CO_TRY_VOID(co_await remove_participant_request(session_of(core), call_id, user_id));
  co_return Result<void>{};
}

Task<Result<CallKeys>> call_media_keys(ChatCore& core, const Uuid& conversation_id, const Uuid& call_id) {
  VY_CO_TRY(auto keys, co_await keys_of(core, conversation_id, call_id));
  if (!keys) co_return std::unexpected(ClientError::code(codes::call_e2e_not_ready));
  co_return std::move(*keys);
}

Task<Result<std::string>> call_keys_for_joined(ChatCore& core, const Uuid& call_id) {
  auto joined = core.calls.copy_joined_call();
  if (!joined || joined->call_id != call_id) co_return std::unexpected(ClientError::wrong_state());
  wake_worker(core);
  VY_CO_TRY(auto keys, co_await call_media_keys(core, joined->conversation_id, call_id));
  core.calls.set_joined_call_epoch_if(call_id, keys.epoch);
  co_return call_keys_json(keys);
}

Task<void> refresh_call_keys(ChatCore& core) {
  auto joined = core.calls.copy_joined_call();
  if (!joined) co_return;
  auto keys = co_await call_media_keys(core, joined->conversation_id, joined->call_id);
  if (!keys) {
    logging::logger(kCallsTarget)->info("call keys not refreshed code={}", client_error_code(keys.error()));
    co_return;
  }
  if (keys->epoch == joined->epoch) co_return;
  if (!core.calls.set_joined_call_epoch_if(joined->call_id, keys->epoch)) co_return;
  // Only the call window subscribes to this kind; the text never reaches a log.
  emit_event(core.chat_parts().out, events::CallKeys{events::RecordJson{call_keys_json(*keys)}});
}

}  // namespace murmelo::core
