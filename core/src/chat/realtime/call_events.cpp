// The call events on their way to the user interface, with what the chat state knows
// (the caller's name, the chat's title, whether they are about this account); on the
// way they keep the live-call set and forget the joined call once it is over here.

#include "chat/realtime/session.h"
#include "logging/log.h"
#include "session/authorized.h"

namespace murmelo::core {

namespace {
constexpr auto kCallsTarget = "murmelo_core::chat::calls";

events::RecordJson call_json(const Call& call) { return events::RecordJson{json::write_text(call)}; }

// Converts by number, so both enums must give the same reason the same value; a reason inserted in
// only one of them would reach the interface as a different one.
events::GroupCallReason ui_reason(GroupCallReason r) {
  return static_cast<events::GroupCallReason>(static_cast<int>(r));
}

// Same cast by number as in ui_reason, with the same need for matching enums; order and duplicates
// are kept, and an empty list stays empty.
std::vector<events::MediaSource> ui_sources(const std::vector<CallSourceKind>& kinds) {
  std::vector<events::MediaSource> out;
  for (auto k : kinds) out.push_back(static_cast<events::MediaSource>(static_cast<int>(k)));
  return out;
}
}  // namespace

// Takes the core by shared_ptr because it runs as a spawned task and must keep the core alive
// across the request. A failure is only logged, so the incoming call is shown either way.
Task<void> report_ringing(std::shared_ptr<ChatCore> core, Uuid call_id) {
  auto r = co_await authorized_read<Call>(core->client->session,
                                          ApiCall{HttpMethod::post, "v1/calls/" + call_id.to_string() + "/ringing",
                                                  std::nullopt});
  if (!r) logging::logger(kCallsTarget)->info("could not report ringing code={}", client_error_code(r.error()));
}

// Compares the joined call noted here with the server's record and, when they disagree, clears it
// and emits the event that would have told the interface. The joined call is copied before the
// request and may have changed by the time the answer comes, so each clear names the id that was
// looked up.
Task<void> check_joined_call(ChatCore& core) {
  auto joined = core.calls.copy_joined_call();
  if (!joined) co_return;
  auto r = co_await authorized_read<Call>(
      core.client->session, ApiCall{HttpMethod::get, "v1/calls/" + joined->call_id.to_string(), std::nullopt},
      json::Rules::stored);
  if (!r) {
    const auto code = client_error_code(r.error());
    // Only the server's word that the call does not exist drops it. Any other failure, such as a
    // lost connection, proves nothing about the call and leaves it joined.
    if (code == codes::call_not_found) core.calls.clear_joined_call_if(joined->call_id);
    else logging::logger(kCallsTarget)->info("could not check the call code={}", code);
    co_return;
  }
  ChatParts chat = core.chat_parts();
  if (r->status == CallStatus::ended) {
    core.calls.clear_joined_call_if(joined->call_id);
    core.calls.track_live_call(*r);
    if (r->group) emit_event(chat.out, events::GroupCallEnded{call_json(*r), r->joined_count});
    else emit_event(chat.out, events::CallEnded{call_json(*r)});
    co_return;
  }
  if (!r->group) co_return;
  std::optional<Uuid> me;
  {
    auto state = co_await chat.state.lock();
    me = state->own_user_id;
  }
  // Points into r->participants, so it is valid only while r is. It stays null when the own id is
  // unknown or not listed, and the call then counts as left.
  const CallParticipant* mine = nullptr;
  if (me)
    for (const auto& p : r->participants)
      if (p.user_id == *me) {
        mine = &p;
        break;
      }
  // The account may be in the call on another device. With joined->device_id A and a joined
  // participant on device B this is false, so the call is over here; if either id is missing, the
  // state alone decides.
  const bool in = mine &&
                  (mine->state == ParticipantState::ringing || mine->state == ParticipantState::joining ||
                   mine->state == ParticipantState::joined) &&
                  !(joined->device_id && mine->device_id && *joined->device_id != *mine->device_id);
  if (in) co_return;
  const bool removed = mine && mine->left_reason &&
                       (*mine->left_reason == "not_member" || *mine->left_reason == "session_closed" ||
                        *mine->left_reason == "removed_by_host");
  core.calls.clear_joined_call_if(joined->call_id);
  emit_event(chat.out, events::GroupCallUpdated{call_json(*r), r->joined_count,
                                                removed ? events::GroupCallReason::removed : events::GroupCallReason::left,
                                                me, joined->device_id, std::nullopt, {}, true, true});
}

Task<void> apply_call_event(ChatCore& core, const CallIncoming& e) {
  ChatParts chat = core.chat_parts();
  std::optional<std::string> caller;
  {
    auto state = co_await chat.state.lock();
    auto it = state->summaries.find(e.data.conversation_id);
    if (it != state->summaries.end() && it->second.other_user && it->second.other_user->id == e.data.started_by)
      caller = it->second.other_user->display_name;
  }
  emit_event(chat.out, events::CallIncoming{call_json(e.data), true, std::move(caller)});
  // Spawned rather than awaited, so that later events do not wait for the request. Once the core
  // is going away the lock gives null and nothing is reported.
  if (auto strong = core.self_ref.lock())
    spawn(co_await boost::asio::this_coro::executor, report_ringing(strong, e.data.id), "report_ringing");
}

Task<void> apply_call_event(ChatCore& core, const CallUpdated& e) {
  ChatParts chat = core.chat_parts();
  emit_event(chat.out, events::CallUpdated{call_json(e.data.call), e.data.reason, e.data.device_id});
  co_return;
}

Task<void> apply_call_event(ChatCore& core, const CallEnded& e) {
  ChatParts chat = core.chat_parts();
  core.calls.clear_joined_call_if(e.data.id);
  emit_event(chat.out, events::CallEnded{call_json(e.data)});
  co_return;
}

Task<void> apply_call_event(ChatCore& core, const GroupCallStarted& e) {
  ChatParts chat = core.chat_parts();
  const auto& d = e.data;
  core.calls.track_live_call(d.call);
  std::optional<std::string> starter, title;
  bool by_me = false;
  {
    auto state = co_await chat.state.lock();
    // Without a user id the starter stays unnamed and by_me false. The name also stays empty when
    // the chat's details are not loaded, while the title comes from the summaries and can still be
    // found.
    if (d.user_id) {
      if (auto it = state->details.find(d.call.conversation_id); it != state->details.end())
        for (const auto& m : it->second.members)
          if (m.user.id == *d.user_id) {
            starter = m.user.display_name;
            break;
          }
      by_me = state->is_own(*d.user_id);
    }
    if (auto it = state->summaries.find(d.call.conversation_id); it != state->summaries.end())
      title = it->second.title;
  }
  // A call this account started does not ring here: with d.ring true and by_me true, false is
  // sent.
  emit_event(chat.out, events::GroupCallStarted{call_json(d.call), by_me ? false : d.ring, d.joined_count, d.user_id,
                                                d.device_id, by_me, std::move(starter), std::move(title)});
}

Task<void> apply_call_event(ChatCore& core, const GroupCallUpdated& e) {
  ChatParts chat = core.chat_parts();
  core.calls.track_live_call(e.call);
  bool about_me = false;
  {
    auto state = co_await chat.state.lock();
    about_me = e.user_id && state->is_own(*e.user_id);
  }
  bool this_device = false;
  if (about_me) {
    auto joined = core.calls.copy_joined_call();
    // A device id missing on either side counts as a match. Joined on A, an event for B gives
    // false, while an event without a device gives true.
    this_device = joined && joined->call_id == e.call.id &&
                  (!joined->device_id || !e.device_id || *joined->device_id == *e.device_id);
  }
  // Leaving on another of the account's devices must not end the call joined here. this_device was
  // worked out before this clear, so the event below still carries true.
  if (this_device && (e.reason == GroupCallReason::left || e.reason == GroupCallReason::removed))
    core.calls.clear_joined_call_if(e.call.id);
  emit_event(chat.out, events::GroupCallUpdated{call_json(e.call), e.joined_count, ui_reason(e.reason), e.user_id,
                                                e.device_id, e.by, ui_sources(e.sources), about_me, this_device});
}

Task<void> apply_call_event(ChatCore& core, const GroupCallEnded& e) {
  ChatParts chat = core.chat_parts();
  core.calls.clear_joined_call_if(e.data.call.id);
  core.calls.track_live_call(e.data.call);
  emit_event(chat.out, events::GroupCallEnded{call_json(e.data.call), e.data.joined_count});
  co_return;
}

}  // namespace murmelo::core
