#pragma once
// One realtime session of the signed-in account: connecting (local copy, the
// confirmation of an account restored offline, the file-cache pruning, the client
// policy, the ticket, the WebSocket, hello), the after-connect loads, then the
// connected loop that applies each event before the next one is read (an encrypted
// message waits for its pass aside, with its chat's later events), sends queued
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
Task<void> apply_call_event(ChatCore& core, const CallIncoming& e);
Task<void> apply_call_event(ChatCore& core, const CallUpdated& e);
Task<void> apply_call_event(ChatCore& core, const CallEnded& e);
Task<void> apply_call_event(ChatCore& core, const GroupCallStarted& e);
Task<void> apply_call_event(ChatCore& core, const GroupCallUpdated& e);
Task<void> apply_call_event(ChatCore& core, const GroupCallEnded& e);
// After a connect: the joined call as the service has it now; a call that is over for
// this device is forgotten and told to the user interface.
Task<void> check_joined_call(ChatCore& core);
// POST v1/calls/{id}/ringing; a failure is logged.
Task<void> report_ringing(std::shared_ptr<ChatCore> core, Uuid call_id);

// Applies one event, through the one handler its kind has (apply.cpp); never fails,
// never ends the session.
Task<void> apply_realtime_event(ChatCore& core, RealtimeEvent event);
// Encrypted messages and a chat's encrypted items wait for their pass aside from the
// connected loop, which reads on: each is applied once a pass has read it, and its
// chat's later events (a file's
// new status too, while any wait) queue behind it, so that a chat's events keep their
// order while every other chat's apply at once (held_events.cpp).
struct HeldEvents;
std::shared_ptr<HeldEvents> make_held_events();
// Takes the event into the queue when it must wait there; false: apply it now.
bool hold_event(const std::shared_ptr<ChatCore>& core, const std::shared_ptr<HeldEvents>& held,
                RealtimeEvent& event);
// Returns once every held event has been applied.
Task<void> held_events_applied(std::shared_ptr<HeldEvents> held);

// Read marks, thread state, chat settings, cleared and hidden history, scheduled
// messages, through the features that own them (conversation_events.cpp).
Task<void> apply_conversation_event(ChatParts chat, const ConversationRead& e);
Task<void> apply_conversation_event(ChatParts chat, const ThreadRead& e);
Task<void> apply_conversation_event(ChatParts chat, const ThreadFollow& e);
Task<void> apply_conversation_event(ChatParts chat, const ConversationSettings& e);
Task<void> apply_conversation_event(ChatParts chat, const MessagesHidden& e);
Task<void> apply_conversation_event(ChatParts chat, const ConversationCleared& e);
Task<void> apply_conversation_event(ChatParts chat, const ScheduledUpdated& e);

// Sends that were pending when the connection went, sent again (resume_sends.cpp).
Task<void> resume_pending_sends(ChatParts chat);
// The kept histories brought up to date after a connect (kept_histories.cpp).
Task<void> refresh_kept_histories(std::shared_ptr<ChatCore> core);

// The e2e engine's share of an event (an encrypted message's pass, items, welcomes,
// devices, key packages), its pass once the connection is up, and the top-up of this
// device's key packages, through the chat core's encryption port; without one nothing
// runs (encryption.cpp).
Task<void> apply_e2e_event(ChatCore& core, const RealtimeEvent& event);
void e2e_after_connect(ChatCore& core);
Task<void> top_up_key_packages(ChatCore& core);

}  // namespace murmelo::core
