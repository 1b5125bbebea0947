// The call events on their way to the user interface. The joined call, its keys and
// the live-call set belong to the calls feature; here the events are passed on with
// what the chat state knows (the caller's name, the chat's title, whether they are
// about this account).

#include "chat/realtime/session.h"
#include "logging/log.h"
#include "session/authorized.h"

namespace murmelo::core {

namespace {
constexpr auto kCallsTarget = "murmelo_core::chat::calls";

events::RecordJson call_json(const Call& call) { return events::RecordJson{json::write_text(call)}; }

events::GroupCallReason ui_reason(GroupCallReason r) {
  return static_cast<events::GroupCallReason>(static_cast<int>(r));
}

std::vector<events::MediaSource> ui_sources(const std::vector<CallSourceKind>& kinds) {
  std::vector<events::MediaSource> out;
  for (auto k : kinds) out.push_back(static_cast<events::MediaSource>(static_cast<int>(k)));
  return out;
}
}  // namespace

Task<void> report_ringing(std::shared_ptr<ChatCore> core, Uuid call_id) {
  auto r = co_await authorized_read<Call>(core->client->session,
                                          ApiCall{HttpMethod::post, "v1/calls/" + call_id.to_string() + "/ringing",
                                                  std::nullopt});
  if (!r) logging::logger(kCallsTarget)->info("could not report ringing code={}", client_error_code(r.error()));
}

Task<void> apply_call_event(ChatCore& core, const RealtimeEvent& event) {
  ChatParts chat = core.chat_parts();
  if (const auto* e = std::get_if<CallIncoming>(&event)) {
    std::optional<std::string> caller;
    {
      auto state = co_await chat.state.lock();
      auto it = state->summaries.find(e->data.conversation_id);
      if (it != state->summaries.end() && it->second.other_user && it->second.other_user->id == e->data.started_by)
        caller = it->second.other_user->display_name;
    }
    emit_event(chat.out, events::CallIncoming{call_json(e->data), true, std::move(caller)});
    if (auto strong = core.self_ref.lock())
      spawn(co_await boost::asio::this_coro::executor, report_ringing(strong, e->data.id), "report_ringing");
  } else if (const auto* e = std::get_if<CallUpdated>(&event)) {
    emit_event(chat.out, events::CallUpdated{call_json(e->data.call), e->data.reason, e->data.device_id});
  } else if (const auto* e = std::get_if<CallEnded>(&event)) {
    emit_event(chat.out, events::CallEnded{call_json(e->data)});
  } else if (const auto* e = std::get_if<GroupCallStarted>(&event)) {
    const auto& d = e->data;
    std::optional<std::string> starter, title;
    bool by_me = false;
    {
      auto state = co_await chat.state.lock();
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
    emit_event(chat.out, events::GroupCallStarted{call_json(d.call), by_me ? false : d.ring, d.joined_count, d.user_id,
                                                  d.device_id, by_me, std::move(starter), std::move(title)});
  } else if (const auto* e = std::get_if<GroupCallUpdated>(&event)) {
    bool about_me = false;
    {
      auto state = co_await chat.state.lock();
      about_me = e->user_id && state->is_own(*e->user_id);
    }
    emit_event(chat.out, events::GroupCallUpdated{call_json(e->call), e->joined_count, ui_reason(e->reason), e->user_id,
                                                  e->device_id, e->by, ui_sources(e->sources), about_me, false});
  } else if (const auto* e = std::get_if<GroupCallEnded>(&event)) {
    emit_event(chat.out, events::GroupCallEnded{call_json(e->data.call), e->data.joined_count});
  }
}

}  // namespace murmelo::core
