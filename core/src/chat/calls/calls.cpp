/*
 * Takes a call from the request to the service up to the media keys the call window needs. The
 * start and join functions send a request, handle the refusals they know with one more request,
 * and pass the answer to finish_join, which derives the keys and records the joined call in
 * CallState. That record governs the later steps: leaving and declining clear it, and new keys are
 * handed over only while it names the same call with a different epoch.
 */
#include "chat/calls/calls.h"

#include "chat/state/emit.h"
#include "logging/log.h"
#include "result/try.h"

namespace murmelo::core {
namespace {

constexpr auto kCallsTarget = "murmelo_core::chat::calls";

// The service counts this device in the call once it accepted the join; leaving keeps
// it from staying a silent participant when the program cannot follow.
Task<void> leave_quietly(ChatParts chat, const Uuid& call_id) {
  (void)co_await leave_call_request(chat.session, call_id);
}

// An error, an empty optional and keys are three different outcomes; the callers turn the empty
// one into call_e2e_not_ready.
Task<Result<std::optional<CallKeys>>> keys_of(ChatParts chat, const Uuid& conversation_id, const Uuid& call_id) {
  co_return co_await chat.e2e.call_keys(chat, ChatId::of(conversation_id), CallId::of(call_id));
}

Task<Result<std::optional<CallKeys>>> derive(ChatParts chat, const Call& call) {
  co_return co_await keys_of(chat, call.conversation_id, call.id);
}

Task<Result<void>> start_encryption(ChatParts chat, const Uuid& conversation_id) {
  co_return co_await chat.e2e.start_chat_encryption(chat, ChatId::of(conversation_id));
}

// Asks the e2e worker for a pass; returns at once, and does nothing without an engine.
void wake_worker(ChatParts chat) { chat.e2e.wake_worker(chat); }

// For a request that gets no further retry: its error goes back unchanged, its answer goes on to
// finish_join.
Task<Result<JoinResult>> finished(ChatParts chat, CallState& calls, Result<CallJoined> answer) {
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return co_await finish_join(chat, calls, std::move(*answer));
}

}  // namespace

// After a local prefix the text must end or go on with ':' or '/', so a port or a path is accepted
// while a longer host name that merely begins with "localhost" is refused. The comparison is
// case-sensitive.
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

// The text carries the media server's token and the keys themselves, so it must stay out of logs.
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

Task<Result<JoinResult>> finish_join(ChatParts chat, CallState& calls, CallJoined answer) {
  // Tracked before the checks below, because the call exists at the service even when this device
  // cannot stay in it.
  calls.track_live_call(answer.call);
  const Uuid call_id = answer.call.id;
  if (!secure_media_url(answer.join.url)) {
    co_await leave_quietly(chat, call_id);
    co_return std::unexpected(ClientError::protocol("the media server address is not wss"));
  }
  auto keys = co_await derive(chat, answer.call);
  // Holds keys by reference, so the same test judges the first keys and, after the retry, the new
  // ones.
  const auto behind = [&] {
    return keys && *keys && static_cast<std::int64_t>((*keys)->epoch) < answer.join.epoch;
  };
  // One retry when there are no keys or they are older than the service's: with local epoch 4 and
  // server epoch 5 the worker is woken and the keys are derived again. An error is not retried.
  // The wake does not wait for the worker's pass, so the second attempt may still find the old
  // state.
  if (keys && (!*keys || behind())) {
    wake_worker(chat);
    keys = co_await derive(chat, answer.call);
  }
  if (!keys) {
    co_await leave_quietly(chat, call_id);
    co_return std::unexpected(std::move(keys.error()));
  }
  if (!*keys) {
    co_await leave_quietly(chat, call_id);
    co_return std::unexpected(ClientError::code(codes::call_e2e_not_ready));
  }
  // Keys that are still behind do not fail the join; refresh_call_keys hands over newer ones once
  // the epoch has moved.
  if (behind())
    logging::logger(kCallsTarget)->info("call keys behind the server epoch={} server={}", (*keys)->epoch,
                                        answer.join.epoch);
  // The epoch recorded is that of the keys being returned, not the service's, since
  // hand_over_call_keys compares against it to find keys the window lacks.
  calls.replace_joined_call(JoinedCall{call_id, answer.call.conversation_id, (*keys)->epoch,
                                            device_of_identity(answer.join.identity)});
  // The moves come last because the log line and the record above still read the answer and the
  // keys.
  co_return JoinResult{std::move(answer.call), std::move(answer.join.url), std::move(answer.join.token),
                       std::move(answer.join.identity), std::move(**keys)};
}

// Sends at most two start requests. The second follows only a refusal this device can do something
// about: encryption not started, or keys not ready.
Task<Result<JoinResult>> call_start(ChatParts chat, CallState& calls, const Uuid& conversation_id, bool video) {
  auto first = co_await start_call_request(chat.session, conversation_id, video);
  if (first) co_return co_await finish_join(chat, calls, std::move(*first));
  const std::string code = client_error_code(first.error());
  if (code == codes::call_e2e_not_started) {
    // When encryption cannot be started, its error is returned and no second request is sent.
    VY_CO_TRY_VOID(co_await start_encryption(chat, conversation_id));
  } else if (code == codes::call_e2e_not_ready) {
    wake_worker(chat);
  } else {
    co_return std::unexpected(std::move(first.error()));
  }
  co_return co_await finished(chat, calls, co_await start_call_request(chat.session, conversation_id, video));
}

Task<Result<JoinResult>> call_start_group(ChatParts chat, CallState& calls, const Uuid& conversation_id, bool video) {
  auto first = co_await start_group_call(chat.session, conversation_id, video);
  if (first) co_return co_await finish_join(chat, calls, std::move(*first));
  // A group call never starts the chat's encryption.
  if (client_error_code(first.error()) != codes::call_e2e_not_ready) co_return std::unexpected(std::move(first.error()));
  wake_worker(chat);
  co_return co_await finished(chat, calls, co_await start_group_call(chat.session, conversation_id, video));
}

// A call already in the live set goes straight to the group join. For one that is not, the plain
// join is tried first, and only call_not_allowed leads on to the group join; other errors are
// returned.
Task<Result<JoinResult>> call_join(ChatParts chat, CallState& calls, const Uuid& call_id) {
  if (calls.is_live(call_id)) co_return co_await finished(chat, calls, co_await join_group_call(chat.session, call_id));
  auto first = co_await join_call_request(chat.session, call_id);
  if (first) co_return co_await finish_join(chat, calls, std::move(*first));
  if (client_error_code(first.error()) != codes::call_not_allowed) co_return std::unexpected(std::move(first.error()));
  co_return co_await finished(chat, calls, co_await join_group_call(chat.session, call_id));
}

Task<Result<Call>> leave_call(ChatParts chat, CallState& calls, const Uuid& call_id) {
  auto r = co_await leave_call_request(chat.session, call_id);
  calls.clear_joined_call_if(call_id);
  co_return r;
}

Task<Result<void>> call_decline(ChatParts chat, CallState& calls, const Uuid& call_id) {
  // Unlike in leave_call, a failed request returns here and the joined call stays recorded.
  VY_CO_TRY_VOID(co_await decline_call_request(chat.session, call_id));
  calls.clear_joined_call_if(call_id);
  co_return Result<void>{};
}

// Nothing joined counts as success. A failed leave is reported, but leave_call has cleared the
// record by then, so calling this again does not repeat the request.
Task<Result<void>> call_abandon(ChatParts chat, CallState& calls) {
  auto joined = calls.copy_joined_call();
  if (!joined) co_return Result<void>{};
  VY_CO_TRY_VOID(co_await leave_call(chat, calls, joined->call_id));
  co_return Result<void>{};
}

Task<Result<std::optional<Call>>> call_live(ChatParts chat, CallState& calls, const Uuid& conversation_id) {
  VY_CO_TRY(auto r, co_await live_call_request(chat.session, conversation_id));
  // The set gets the call before it is moved into the result.
  if (r.call) calls.track_live_call(*r.call);
  co_return std::move(r.call);
}

Task<Result<void>> call_mute(ChatParts chat, CallState&, const Uuid& call_id, const Uuid& user_id,
                             const std::vector<MuteSource>& sources) {
  // The call in the service's answer is dropped; the caller learns only success or the error.
  VY_CO_TRY_VOID(co_await mute_participant_request(chat.session, call_id, user_id, sources));
  co_return Result<void>{};
}

Task<Result<void>> call_remove(ChatParts chat, CallState&, const Uuid& call_id, const Uuid& user_id) {
  VY_CO_TRY_VOID(co_await remove_participant_request(chat.session, call_id, user_id));
  co_return Result<void>{};
}

Task<Result<CallKeys>> call_media_keys(ChatParts chat, CallState&, const Uuid& conversation_id, const Uuid& call_id) {
  VY_CO_TRY(auto keys, co_await keys_of(chat, conversation_id, call_id));
  if (!keys) co_return std::unexpected(ClientError::code(codes::call_e2e_not_ready));
  co_return std::move(*keys);
}

Task<Result<std::string>> call_keys_for_joined(ChatParts chat, CallState& calls, const Uuid& call_id) {
  auto joined = calls.copy_joined_call();
  // Refused before the worker is woken or a key derived, both when no call is joined and when
  // another one is.
  if (!joined || joined->call_id != call_id) co_return std::unexpected(ClientError::wrong_state());
  wake_worker(chat);
  VY_CO_TRY(auto keys, co_await call_media_keys(chat, calls, joined->conversation_id, call_id));
  // Recording the epoch keeps hand_over_call_keys from sending the same keys again. The call id is
  // given because the joined call may have changed while the keys were derived.
  calls.set_joined_call_epoch_if(call_id, keys.epoch);
  co_return call_keys_json(keys);
}

Task<void> refresh_call_keys(ChatParts chat, CallState& calls) {
  auto joined = calls.copy_joined_call();
  if (!joined) co_return;
  auto keys = co_await call_media_keys(chat, calls, joined->conversation_id, joined->call_id);
  if (!keys) {
    // The recorded epoch stays as it was, so a later refresh tries again.
    logging::logger(kCallsTarget)->info("call keys not refreshed code={}", client_error_code(keys.error()));
    co_return;
  }
  hand_over_call_keys(chat, calls, *keys);
}

void hand_over_call_keys(ChatParts chat, CallState& calls, const CallKeys& keys) {
  auto joined = calls.copy_joined_call();
  // With epoch 7 recorded, keys of epoch 8 pass and are recorded; a second hand-over of epoch 8
  // stops here.
  if (!joined || joined->call_id != keys.call_id || joined->epoch == keys.epoch) return;
  // The test above used a copy. This conditional write confirms that the call is still the joined
  // one, and without that no event goes out.
  if (!calls.set_joined_call_epoch_if(keys.call_id, keys.epoch)) return;
  // Only the call window subscribes to this kind; the text never reaches a log.
  emit_event(chat.out, events::CallKeys{events::RecordJson{call_keys_json(keys)}});
}

}  // namespace murmelo::core
