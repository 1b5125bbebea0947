/*
 * Takes one account and one token from confirmation to a live connection, then pumps events until
 * something ends the session. run_realtime_session goes through its steps in order and returns at
 * the first that rules out going on; after the hello and the catch-up it hands the connection to
 * read_events. Failed marks trouble before the connected loop and Lost comes only from inside it,
 * a difference the supervisor uses to choose its next wait. The session and chat-state locks taken
 * here are released before any network call.
 */
#include "chat/realtime/session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "api/address.h"
#include "chat/realtime/supervisor.h"
#include "json/writer.h"
#include "logging/log.h"
#include "realtime/connection.h"
#include "session/authorized.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

namespace {
constexpr auto kTarget = "murmelo_core::chat";
// Hands a timer's error code back as a value, so a wait cancelled by the other side of an || does
// not throw.
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);

struct RealtimeTicket {
  std::string ticket;
};
constexpr auto json_record(json::Tag<RealtimeTicket>) {
  return json::record("RealtimeTicket", json::required("ticket", &RealtimeTicket::ticket));
}

void log_failure(std::string_view what, const ClientError& error) {
  logging::logger(kTarget)->info("{} code={}", what, client_error_code(error));
}

Revoked revoked_of(bool revoked) { return revoked ? Revoked::revoked : Revoked::unauthenticated; }

// Step 3: an account restored offline is confirmed with GET v1/me. Answers whether
// the service said the session is gone.
Task<bool> confirm_restored_account(SessionCore& session) {
  std::optional<SecretText> token;
  {
    // The token is copied out and the lock released before the request, so a slow answer does not
    // keep others from the session. It stays empty for an account already confirmed, and then
    // there is nothing to ask.
    auto guard = co_await lock_session(session);
    if (guard->unconfirmed && guard->token) token = SecretText(std::string(guard->token->view()));
  }
  if (!token) co_return false;
  const ApiContext api = clone_api_context(session.api);
  auto me = co_await fetch_me(api, token->view());
  co_await after_session_answer(session, token->view(), me ? nullptr : &me.error());
  // Only an answer that the session is gone yields true. After another failure, such as no
  // network, the account stays unconfirmed and the caller carries on.
  if (!me) co_return is_session_gone_error(me.error());
  auto guard = co_await lock_session(session);
  // The lock was free during the request, so the token may have been replaced meanwhile; an answer
  // fetched with the old one must not confirm the new one.
  if (guard->token && guard->token->same_bytes(token->view())) {
    guard->unconfirmed = false;
    session.checked_at.store(unix_now_seconds());
    const bool must_change = me->must_change_password;
    guard->state = must_change ? AuthState::must_change_password(std::move(*me), false)
                               : AuthState::signed_in(std::move(*me));
  }
  co_return false;
}

// Step 4: the file-cache folder keeps the kept accounts and this one. A credential
// record that cannot be read prunes nothing: it may name kept accounts; nor does a store
// without a keyring, which cannot hold the keys a keyring absent now keeps.
Task<void> prune_for_session(ChatCore& core, const Uuid& account) {
  if (!core.files_dir) co_return;
  bool ok = true;
  // An empty list can mean no kept accounts or a failed read; only ok tells them apart, and
  // pruning on a failed read would treat every kept account as unknown.
  auto keep = read_kept_ids(core.client->session, &ok);
  if (!ok || store_lasts_this_run_only(core.client->session)) co_return;
  // The record may not list the current account among the kept ones. A duplicate does no harm, as
  // the list is only searched for a match.
  keep.push_back(account);
  co_await prune_account_folders(core.client->session, *core.files_dir, std::move(keep));
}

// A state of must_change_password fails this test even for the same account, so it ends a running
// session too.
bool same_account(const AuthState& state, const Uuid& account) {
  return state.kind == AuthKind::signed_in && state.me && state.me->id == account;
}

// The next outcome of the connection, or none when `deadline` passes first.
Task<std::optional<ReadOutcome>> next_outcome(RealtimeConnection& conn, std::chrono::steady_clock::duration limit) {
  net::steady_timer timer(co_await net::this_coro::executor);
  for (;;) {
    // Popped before the deadline is checked, so an outcome already queued is delivered even when
    // the limit has passed. The deadline is worked out anew each turn: with a 60 s limit and
    // last_received at 10 s it is 70 s, and moves to 110 s if last_received has become 50 s.
    if (auto out = conn.outcomes().try_pop()) co_return out;
    auto deadline = conn.last_received() + limit;
    if (std::chrono::steady_clock::now() >= deadline) co_return std::nullopt;
    timer.expires_at(deadline);
    auto r = co_await (conn.outcomes().ready().notified() || timer.async_wait(tuple_awaitable));
    (void)r;
  }
}

// The connected loop: applies each event (an encrypted message and what follows it in
// its chat are held aside, see hold_event), sends queued typing frames and watches the
// auth state and the realtime switch, until the session ends.
Task<SessionOutcome> read_events(std::shared_ptr<ChatCore> core, RealtimeConnection& conn, TypingQueue& typing,
                                 WatchReceiver<AuthState>& auth, WatchReceiver<bool>& realtime_switch,
                                 const SecretText& token, const Uuid& account, std::shared_ptr<HeldEvents> held) {
  SessionCore& session = core->client->session;
  ChatParts chat = core->chat_parts();
  const auto idle_limit = core->config.realtime_read_limit;
  net::steady_timer timer(co_await net::this_coro::executor);
  // A watch whose change was taken while waiting; the pass below acts on it.
  bool auth_changed = false, switch_changed = false;
  unsigned pass = 0;
  for (;; ++pass) {
    // Polled in turn, so that a busy source cannot starve the others.
    std::optional<ReadOutcome> outcome;
    std::optional<TypingEntry> entry;
    // Even passes ask the connection first and odd ones the typing queue; with both full, pass 0
    // applies an outcome and pass 1 sends a frame. The second queue is popped only when the first
    // was empty, because a pass handles one item and a second one would be lost.
    if (pass % 2 == 0) {
      outcome = conn.outcomes().try_pop();
      if (!outcome) entry = typing.try_pop();
    } else {
      entry = typing.try_pop();
      if (!entry) outcome = conn.outcomes().try_pop();
    }
    auth_changed = auth_changed || auth.has_changed();
    switch_changed = switch_changed || realtime_switch.has_changed();
    // The idle limit is checked only when there is nothing to handle, so work already queued comes
    // before giving the connection up.
    if (!outcome && !entry && !auth_changed && !switch_changed) {
      auto deadline = conn.last_received() + idle_limit;
      if (std::chrono::steady_clock::now() >= deadline) {
        logging::logger(kTarget)->info("realtime connection lost reason=idle");
        co_return SessionOutcome::Lost;
      }
      timer.expires_at(deadline);
      // The operand order fixes the indexes tested below: 0 outcomes, 1 typing, 2 auth, 3 switch,
      // 4 timer. An operand put in the middle would shift them.
      auto woke = co_await (conn.outcomes().ready().notified() || typing.ready().notified() ||
                            auth.changed() || realtime_switch.changed() || timer.async_wait(tuple_awaitable));
      // changed() marks the value seen (or reports the sender gone): act on it now.
      if (woke.index() == 2) auth_changed = true;
      if (woke.index() == 3) switch_changed = true;
      // The queues and the timer need no flag: the next pass polls both queues again and
      // recomputes the deadline.
      continue;
    }
    if (outcome) {
      if (auto* ev = std::get_if<ReadEvent>(&*outcome)) {
        // hold_event may take the event out of ev, so it is touched again only when the answer is
        // false. Awaiting the apply here keeps events that are not held in the order they were
        // read.
        if (!hold_event(core, held, ev->event)) co_await apply_realtime_event(*core, std::move(ev->event));
        continue;
      }
      if (auto* ended = std::get_if<ServiceEnded>(&*outcome)) {
        co_await end_session(session, token.view(), revoked_of(ended->revoked));
        co_return SessionOutcome::SignedOut;
      }
      // ReadClosed is the one kind left after the two tests above; std::get would throw on
      // another.
      logging::logger(kTarget)->info("realtime connection lost reason={}", std::get<ReadClosed>(*outcome).reason);
      co_return SessionOutcome::Lost;
    }
    if (entry) {
      // The entry has left the queue by now, so a frame that fails to go out is dropped and not
      // sent by the next session.
      if (!co_await conn.send_text(typing_frame_text(entry->conversation_id, entry->action)))
        co_return SessionOutcome::Lost;
      continue;
    }
    if (auth_changed) {
      auth_changed = false;
      AuthState now = auth.borrow_and_update();
      // The token is compared as well as the account, since it can be replaced while the same
      // account stays signed in. A change that leaves both as they were lets the session go on.
      auto current = co_await current_token(session);
      // One account and one token per session.
      if (!same_account(now, account) || !current || !current->same_bytes(token.view())) {
        co_await conn.close();
        co_return SessionOutcome::SignedOut;
      }
      continue;
    }
    if (switch_changed) {
      switch_changed = false;
      // The present value decides, not the fact of a change: a switch turned off and on again
      // before this pass keeps the session.
      if (!realtime_switch.borrow_and_update()) {
        co_await conn.close();
        co_await set_realtime_connected(*core, false);
        // Told here because the supervisor reports offline only after Lost and Failed.
        emit_event(chat.out, events::Connection{ConnectionState::offline});
        co_return SessionOutcome::SwitchedOff;
      }
    }
  }
}

}  // namespace

std::string typing_frame_text(const Uuid& conversation_id, events::TypingAction action) {
  // An action without a case of its own goes out under this name.
  std::string_view name = "typing";
  switch (action) {
    case events::TypingAction::recording_voice: name = "recording_voice"; break;
    case events::TypingAction::uploading: name = "uploading"; break;
    case events::TypingAction::cancel: name = "cancel"; break;
    default: break;
  }
  json::Writer w;
  w.begin_object();
  w.key("data");
  w.begin_object();
  w.key("action");
  w.string(name);
  w.key("conversation_id");
  w.string(conversation_id.to_string());
  w.end_object();
  w.key("type");
  w.string("typing");
  w.end_object();
  return w.take();
}

// Runs a session from start to end and returns why it ended. The caller must await it before
// starting another, since it fills the one typing slot and the connection fields of the chat
// state.
Task<SessionOutcome> run_realtime_session(std::shared_ptr<ChatCore> core, WatchReceiver<AuthState>& auth,
                                          WatchReceiver<bool>& realtime_switch,
                                          std::shared_ptr<boost::asio::ssl::context> tls) {
  SessionCore& session = core->client->session;
  ChatParts chat = core->chat_parts();
  emit_event(chat.out, events::Connection{ConnectionState::connecting});
  if (co_await confirm_restored_account(session)) co_return SessionOutcome::SignedOut;

  auto me = co_await current_me(session);
  if (me) {
    {
      auto state = co_await core->chat_state.lock();
      state->own_user_id = me->id;
    }
    co_await prune_for_session(*core, me->id);
  }
  // This copy serves the whole session: the requests below use it, and read_events ends the
  // session once the current token differs from it.
  auto token = co_await current_token(session);
  if (!token || !me) co_return SessionOutcome::SignedOut;
  const Uuid account = me->id;

  // Neither this nor the upload limits can end the session; no result is looked at.
  co_await fetch_client_policy(*core);
  co_await refresh_upload_limits(session, core->upload_limits);

  const ApiContext api = clone_api_context(session.api);
  // The session token goes into this request, and the socket address then carries the ticket
  // instead.
  auto ticket = co_await send_read<RealtimeTicket>(
      make_api_request(api, ApiCall{HttpMethod::post, "v1/realtime/ticket", std::nullopt}, token->view()),
      json::Rules::service);
  co_await after_session_answer(session, token->view(), ticket ? nullptr : &ticket.error());
  if (!ticket) {
    if (is_session_gone_error(ticket.error())) co_return SessionOutcome::SignedOut;
    log_failure("could not get a realtime ticket", ticket.error());
    co_return SessionOutcome::Failed;
  }
  SecretText ticket_text(std::move(ticket->ticket));

  auto opened = co_await RealtimeConnection::open(co_await net::this_coro::executor,
                                                  realtime_url(api.base, ticket_text.view()), tls,
                                                  core->realtime.connect_deadline);
  if (!opened) {
    log_failure("could not open the realtime connection", opened.error());
    co_return SessionOutcome::Failed;
  }
  auto conn = *opened;
  // Whatever ends the session, the connection goes with it.
  struct Drop {
    std::shared_ptr<RealtimeConnection> c;
    // Runs on every return below, including those that have already called close().
    ~Drop() { c->abort(); }
  } drop{conn};
  // Reading starts before the catch-up, so events that arrive during the load wait in outcomes()
  // until read_events applies them on top of the loaded state.
  conn->start_reading();
  const auto idle_limit = core->config.realtime_read_limit;

  // The first frame must be a hello for this account.
  auto first = co_await next_outcome(*conn, idle_limit);
  // Silence, a close or a wrong first frame counts as Failed, so the supervisor's waits keep
  // growing when the service accepts connections but never greets.
  if (!first) co_return SessionOutcome::Failed;
  if (auto* ended = std::get_if<ServiceEnded>(&*first)) {
    co_await end_session(session, token->view(), revoked_of(ended->revoked));
    co_return SessionOutcome::SignedOut;
  }
  auto* read = std::get_if<ReadEvent>(&*first);
  if (!read) co_return SessionOutcome::Failed;
  auto* hello = std::get_if<SessionHello>(&read->event);
  if (!hello) {
    logging::logger(kTarget)->info("realtime: first frame was not hello");
    co_return SessionOutcome::Failed;
  }
  // Checked before anything from the hello is stored, so another account's ids and limits never
  // reach the chat state.
  if (hello->data.user_id != account) {
    logging::logger(kTarget)->info("realtime: hello was for another account");
    co_await conn->close();
    co_return SessionOutcome::Failed;
  }
  {
    auto state = co_await core->chat_state.lock();
    state->own_user_id = hello->data.user_id;
    state->realtime_session_id = hello->data.session_id;
    state->edit_window_seconds = hello->data.edit_window_seconds;
    emit_event(chat.out, events::Online{hello->data.online_user_ids});
    emit_event(chat.out, events::Limits{hello->data.edit_window_seconds});
  }

  // The load can also fail because the account left meanwhile. The auth state tells the two apart:
  // SignedOut makes the supervisor look again at once, Failed makes it wait.
  if (auto loaded = co_await load_after_connect(*core); !loaded) {
    log_failure("catch-up failed", loaded.error());
    co_await conn->close();
    co_return same_account(auth.borrow(), account) ? SessionOutcome::Failed : SessionOutcome::SignedOut;
  }
  // Not awaited, so the connected loop need not wait for the histories. The task holds its own
  // reference to core and may outlast this session.
  spawn(co_await net::this_coro::executor, refresh_kept_histories(core), "kept_histories");
  e2e_after_connect(*core);

  auto typing = std::make_shared<TypingQueue>(kTypingQueueLength);
  {
    std::lock_guard lock(core->realtime.slot_mutex);
    // Each session publishes a new queue, and does so before the connected flag is set and online
    // is reported. The mutex is released before the next co_await.
    core->realtime.typing_slot = typing;
  }
  co_await set_realtime_connected(*core, true);
  session.checked_at.store(unix_now_seconds());
  emit_event(chat.out, events::Connection{ConnectionState::online});

  auto held = make_held_events();
  // The outcome is kept while the held events finish, so the supervisor cannot reset the chat
  // state or start a new session under them.
  const SessionOutcome outcome =
      co_await read_events(core, *conn, *typing, auth, realtime_switch, *token, account, held);
  // Every event read is applied before the session ends, held ones too.
  co_await held_events_applied(std::move(held));
  co_return outcome;
}

}  // namespace murmelo::core
