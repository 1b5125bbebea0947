#pragma once
// One realtime session of the signed-in account: connecting (local copy, the
// confirmation of an account restored offline, the file-cache pruning, the client
// policy, the ticket, the WebSocket, hello), the after-connect loads, then the
// connected loop that applies each event before the next one is read, sends queued
// typing frames and watches the auth state and the realtime switch.
//
// A session belongs to one account and one token: it ends as soon as either changes.

#include <cstdint>
#include <memory>

#include <boost/asio/ssl/context.hpp>

#include "chat/view/snapshot.h"
#include "chat/core/core.h"
#include "realtime/event.h"
#include "runtime/watch.h"
#include "session/auth_state.h"

namespace murmelo::core {

enum class SessionOutcome : std::uint8_t { SignedOut, SwitchedOff, Lost, Failed };

Task<SessionOutcome> run_realtime_session(std::shared_ptr<ChatCore> core, WatchReceiver<AuthState>& auth,
                                          WatchReceiver<bool>& realtime_switch,
                                          std::shared_ptr<boost::asio::ssl::context> tls);

// The typing frame: {"data":{"action":A,"conversation_id":C},"type":"typing"}.
std::string typing_frame_text(const Uuid& conversation_id, events::TypingAction action);

// GET v1/client/policy, applied; a failure is logged and changes nothing.
Task<void> fetch_client_policy(ChatCore& core);
// Stores the policy and tells the user interface (policy, device_policy).
void apply_client_policy(ChatCore& core, const ClientPolicy& policy);
// The policy as last applied, for the snapshot; the defaults before any.
StoredPolicy stored_client_policy(ChatCore& core);

// The after-connect catch-up; fails only when the chat list cannot be loaded.
Task<Result<void>> load_after_connect(ChatCore& core);

// The call events: passed on to the user interface with the caller's name and whether
// they concern this account; an incoming call is reported as ringing.
Task<void> apply_call_event(ChatCore& core, const RealtimeEvent& event);
// After a connect: the joined call as the service has it now; a call that is over for
// this device is forgotten and told to the user interface.
Task<void> check_joined_call(ChatCore& core);
// POST v1/calls/{id}/ringing; a failure is logged.
Task<void> report_ringing(std::shared_ptr<ChatCore> core, Uuid call_id);

// Applies one event; never fails, never ends the session.
Task<void> apply_realtime_event(ChatCore& core, RealtimeEvent event);

}  // namespace murmelo::core
