/*
 * Runs passes over the encrypted inbox and the engine's journal. A wake enters run_e2e_wake,
 * queues on the worker lock and calls e2e_worker_loop, which opens the engine and lets inbox_step
 * read the inbox, post journaled work and collect call keys under one engine guard. The results go
 * to the chat's outcomes, while errors travel back to run_e2e_wake, which turns the passing ones
 * into a delayed task. The counters and flags in WorkerState are shared by wakes, timers and
 * passes, and each spawned task holds a strong owner so that its Worker reference stays valid.
 */
#include "e2e_engine/worker/worker.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "chat/state/emit.h"
#include "e2e_engine/call_keys/keys.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/worker/maintenance.h"
#include "e2e_engine/worker/ordering.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/worker/encrypted_send.h"
#include "e2e_engine/worker/inbox_checks.h"
#include "e2e_engine/worker/inbox_pass.h"
#include "e2e_engine/identity/group_chat.h"
#include "groups/group_store.h"
#include "identity/device_identity.h"
#include "logging/log.h"
#include "payload/padding.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

namespace groups = e2e::groups;
namespace pl = e2e::payload;
constexpr std::string_view kTarget = "murmelo_core::e2e";
constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";

// The kind decides what happens after a resend: e2e_worker_loop forgets a held file send only for
// New. A body that is neither a deletion nor text, files or a poll counts as a Change.
ResentMessage::Kind resent_kind(const pl::Body& body) {
  using B = pl::Body;
  if (std::holds_alternative<B::Delete>(body.value)) return ResentMessage::Kind::Delete;
  if (std::holds_alternative<B::Text>(body.value) || std::holds_alternative<B::Files>(body.value) ||
      std::holds_alternative<B::Poll>(body.value))
    return ResentMessage::Kind::New;
  return ResentMessage::Kind::Change;
}

// The chat a group id was made for: "vy-chat/1:<chat id>:<16 random bytes>".
std::optional<Uuid> chat_named_by_group(const GroupBytes& group_id) {
  constexpr std::string_view prefix = "vy-chat/1:";
  constexpr std::size_t id_len = 36;
  // The prefix has 10 characters, so at least 10 + 36 + 1 = 47 bytes are needed. Only those are
  // looked at: the id is at offsets 10 to 45 and the closing colon at 46. The bytes after them are
  // not checked.
  if (group_id.size() < prefix.size() + id_len + 1) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(group_id.data()), prefix.size() + id_len + 1);
  if (!text.starts_with(prefix) || text.back() != ':') return std::nullopt;
  return Uuid::parse(text.substr(prefix.size(), id_len));
}

// Decides whether run_e2e_wake schedules a retry. A 429 or 503 is retried and a 404 is not; a 429
// whose code is the chat's slow mode is not retried either.
bool retryable(const ClientError& e) {
  if (e.is<ClientError::Offline>() || e.is<ClientError::Timeout>()) return true;
  const auto* s = e.get<ClientError::Server>();
  return s && (s->status == 429 || s->status >= 500) && s->code != codes::conversation_slow_mode;
}

// What one pass leaves behind. The pass and the time to read again may be filled even when the
// outcome is an error, so a caller must not drop them on failure.
struct InboxStep {
  Result<void> outcome;
  EncryptedPass pass;
  std::optional<std::chrono::steady_clock::time_point> read_again_at;
};

// The joined call's keys when its group's epoch moved since they were handed over:
// derived under the pass's own lock, for the chat side to hand on.
std::optional<CallKeys> moved_call_keys(OpenEngine& engine, const CallState& calls) {
  auto joined = calls.copy_joined_call();
  if (!joined) return std::nullopt;
  auto keys = call_keys_of(engine, joined->conversation_id, joined->call_id);
  // Two layers are tested: the look-up may fail, or succeed without keys. Either way the pass goes
  // on without new keys, and the next one compares again.
  if (!keys || !*keys) {
    const std::string code = keys ? std::string(codes::call_e2e_not_ready) : client_error_code(keys.error());
    logging::logger(kChatTarget)->info("call keys not refreshed code={}", code);
    return std::nullopt;
  }
  // Equal epochs mean the call already has these keys. reset_worker_state relies on this test: it
  // sets the joined epoch to the largest value so that the two differ.
  if ((*keys)->epoch == joined->epoch) return std::nullopt;
  return std::move(**keys);
}

// The slot is taken by value, so the coroutine shares its ownership across each suspension. The
// token is fetched before the engine is locked, and without one the step ends with a wrong-state
// error and reads nothing.
Task<InboxStep> inbox_step(SessionCore& session, std::shared_ptr<EngineSlot> slot, const CallState& calls) {
  InboxStep step;
  auto token = co_await current_token(session);
  if (!token) {
    step.outcome = std::unexpected(ClientError::wrong_state());
    co_return step;
  }
  {
    auto guard = co_await lock_engine(slot);
    OpenEngine* engine = guard.engine();
    if (!engine) {
      step.outcome = std::unexpected(ClientError::wrong_state());
    } else {
      // A pass that waits for a moved history reads nothing: it is no whole read.
      const bool reads = !inbox_waits_for_history(session);
      auto pass = co_await run_inbox_pass(session, guard, token->view());
      step.pass.inbox = std::move(pass.result);
      step.read_again_at = pass.read_again_at;
      // Nor is one that leaves a chat waiting for its missed commits: its items are
      // still held back, whatever it says of the others.
      step.pass.inbox.whole = reads && !pass.error && !pass.read_again_at;
      if (pass.error) step.outcome = std::unexpected(std::move(*pass.error));
      // The engine pointer is asked for again after each awaited call that is handed the guard,
      // since the guard may have no engine by then. A pointer kept from before the call must not
      // be used.
      engine = guard.engine();
      // Journaled work is posted only after an inbox read without error. If posting fails, that is
      // logged and the outcome stays a success, so it brings no delayed retry by itself; the work
      // waits for a later pass.
      if (step.outcome && engine && e2e::identity::load_own_identity(engine->store)) {
        auto resent = co_await post_journaled_work(session, *slot, guard, token->view(), &step.pass.inbox);
        if (resent) step.pass.resent = std::move(*resent);
        else logging::logger(kTarget)->info("journaled work not posted yet error={}", client_error_code(resent.error()));
        engine = guard.engine();
        auto kept = engine ? groups::list_early_messages(engine->store)
                           : std::vector<std::pair<std::string, std::string>>{};
        // Early messages are passed on by id. A list that cannot be read, or a key that is no
        // UUID, only leaves entries out and does not fail the pass.
        if (kept)
          for (const auto& [chat_id, key] : *kept)
            if (auto id = Uuid::parse(key)) step.pass.kept.push_back(MessageId::of(*id));
        engine = guard.engine();
        if (engine) step.pass.inbox.call_keys = moved_call_keys(*engine, calls);
      }
    }
  }
  // The guard's scope has closed here, so this wait does not hold the guard. It is told of the
  // pass's error, or null on success.
  co_await after_session_answer(session, token->view(), step.outcome ? nullptr : &step.outcome.error());
  co_return step;
}

Task<void> retry_e2e_worker([[maybe_unused]] std::shared_ptr<void> owner, Worker& worker, ChatParts chat, std::chrono::seconds delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
  co_await timer.async_wait(boost::asio::use_awaitable);
  // Cleared before the wake, because run_e2e_wake returns at once while a retry is scheduled and
  // would otherwise skip this very retry.
  worker.state.retry_scheduled = false;
  co_await run_e2e_wake(worker, chat);
}

// A chat whose missed commits wait is read again when its wait ends, whether or not
// anything else wakes the worker; other wakes run meanwhile.
Task<void> read_waiting_chats([[maybe_unused]] std::shared_ptr<void> owner, Worker& worker, ChatParts chat,
                              std::chrono::steady_clock::time_point at) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, at);
  co_await timer.async_wait(boost::asio::use_awaitable);
  // Cleared before the pass so that the pass can schedule another read if a chat must still wait.
  worker.state.commit_read_scheduled = false;
  co_await run_e2e_wake(worker, chat);
}

// `owner` keeps the chat core, and with it the worker, alive while the pass runs.
Task<void> run_held_wake([[maybe_unused]] std::shared_ptr<void> owner, Worker& worker, ChatParts chat) {
  co_await run_e2e_wake(worker, chat);
}

}  // namespace

// Goes through commits first and messages second. An item the server does not take is logged and
// passed over so that the others get their turn; a missing engine ends the whole run with an
// error.
Task<Result<std::vector<ResentMessage>>> post_journaled_work(SessionCore& core, EngineSlot& slot, EngineGuard& guard,
                                                             std::string_view token, InboxPassResult* read) {
  std::vector<ResentMessage> out;
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  VY_CO_TRY_E2E("while reading the journaled commits", const auto commits, groups::read_journaled_commits(engine->store));
  for (const auto& row : commits) {
    auto chat = chat_for_group(engine->store, row.group_id);
    if (!chat) co_return std::unexpected(std::move(chat.error()));
    if (!*chat) {
      // A start nobody saw goes; a later commit of an unbound group waits.
      if (row.epoch == 0 && !row.accepted)
        VY_CO_TRY_E2E_VOID("while dropping a start nobody saw", groups::discard_unaccepted_group(engine->store, row.group_id));
      continue;
    }
    if (auto settled = co_await settle_journaled_commit(core.api, token, *engine, row); !settled)
      logging::logger(kTarget)->info("a journaled commit was not accepted error={}", client_error_code(settled.error()));
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
  }

  VY_CO_TRY_E2E("while listing the journaled messages", const auto listed, groups::list_outbox_messages(engine->store));
  for (const auto& [group_id, key] : listed) {
    auto chat_id = chat_for_group(engine->store, group_id);
    if (!chat_id) co_return std::unexpected(std::move(chat_id.error()));
    // A message whose group has no chat is passed over and not removed here, so it can go out once
    // the group is bound.
    if (!*chat_id) continue;
    // Only into the chat the message was written for: a group bound to another chat
    // since then never carries it there.
    if (chat_named_by_group(group_id) != **chat_id) {
      logging::logger(kTarget)->warn("a journaled message's group is bound to another chat; left unsent");
      continue;
    }
    VY_CO_TRY_E2E("while reading a journaled message", auto plaintext, groups::outbox_plaintext(engine->store, key));
    if (!plaintext) continue;
    // From here the buffer holds decrypted text. Each way out of this iteration must overwrite it
    // with zeros first, as the branches below do; a new early exit has to do the same.
    GroupBytes bytes = std::move(*plaintext);
    const auto client_msg_id = Uuid::parse(key);
    if (!client_msg_id) {
      std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
      co_return std::unexpected(ClientError::code(codes::e2e_local));
    }
    auto decoded = pl::decode_payload(bytes);
    if (!decoded) {
      std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
      co_return std::unexpected(app_error_from_e2e(decoded.error()));
    }
    // The send waits for this to succeed. On failure only this message is put off, and the loop
    // goes on with the next one.
    if (auto settled = co_await settle_departure(core.api, token, slot, *engine, **chat_id); !settled) {
      std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
      logging::logger(kTarget)->info("a journaled message waits for a removal error={}", client_error_code(settled.error()));
      engine = guard.engine();
      if (!engine) co_return std::unexpected(ClientError::wrong_state());
      continue;
    }
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
    auto sent = co_await send_encrypted_message(core, slot, guard, token, **chat_id, *client_msg_id, group_id, bytes,
                                                decoded->b, nullptr, read);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    // There are three results: an answer is reported as resent, an error is logged, and success
    // with an empty answer does neither.
    if (sent && *sent) {
      out.push_back(ResentMessage{resent_kind(decoded->b), **chat_id, *client_msg_id, **sent});
    } else if (!sent) {
      logging::logger(kTarget)->info("a journaled message was not sent yet error={}", client_error_code(sent.error()));
    }
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
  }
  co_return out;
}

// Does a single pass in spite of its name. A success result also covers states in which trying
// again is pointless, so that run_e2e_wake resets its failure count and schedules no retry.
Task<Result<void>> e2e_worker_loop(Worker& worker, ChatParts chat,
                                   std::optional<std::chrono::steady_clock::time_point>* read_again_at) {
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  co_await show_outbox_pending(chat, worker.state.outbox_shown);
  auto step = co_await inbox_step(chat.session, *slot, worker.calls);
  // Handed out before the outcome is examined, so a waiting chat gets its timed read even when the
  // pass failed.
  if (read_again_at) *read_again_at = step.read_again_at;
  if (!step.outcome) {
    // What the pages before the failure stored is shown all the same: the next pass
    // does not read it again.
    if (chat.outcomes) co_await chat.outcomes->inbox_read(chat, &worker.calls, std::move(step.pass.inbox));
    const std::string code = client_error_code(step.outcome.error());
    if (step.outcome.error().is<ClientError::WrongState>() || code == codes::client_wrong_state ||
        code == codes::e2e_device_not_registered)
      co_return Result<void>{};
    if (code == codes::e2e_device_revoked) {
      // Told once: later wakes do nothing until recovery or linking starts it again.
      if (!worker.state.worker_stopped.exchange(true)) {
        logging::logger(kChatTarget)->warn("this device was revoked; encryption stops here");
        emit_event(chat.out, events::EncryptionLost{code});
      }
      co_return Result<void>{};
    }
    logging::logger(kChatTarget)->info("encrypted inbox not read code={}", code);
    co_return std::unexpected(std::move(step.outcome.error()));
  }
  // A new message that went out is not held for a retry any more; the chat side drops
  // its pending entry and shows it.
  for (const auto& r : step.pass.resent)
    if (r.kind == ResentMessage::Kind::New) forget_encrypted_file_message(worker.file_sends, r.client_msg_id);
  co_await start_ordering_if_needed(worker, chat);
  if (chat.outcomes) co_await chat.outcomes->pass_done(chat, &worker.calls, std::move(step.pass));
  co_return Result<void>{};
}

Task<void> run_e2e_wake(Worker& worker, ChatParts chat) {
  auto& w = worker.state;
  if (w.worker_stopped || w.retry_scheduled) co_return;
  // Each wake takes a number, and a pass serves all numbers given out before it starts. Say wake 1
  // is running when 2 and 3 arrive: 1 finishes with passes_done = 1, 2 gets the lock, takes
  // snapshot 3 and runs, and 3 then finds 3 >= 3 and returns without a pass.
  const std::uint64_t request = ++w.pass_requests;
  auto lock = co_await w.worker_lock.lock();
  if (w.passes_done >= request) co_return;
  // Taken before the pass starts. Reading the counter afterwards would mark wakes as served that
  // arrived too late for the pass to see their changes.
  const std::uint64_t snapshot = w.pass_requests.load();
  std::optional<std::chrono::steady_clock::time_point> again_at;
  auto outcome = co_await e2e_worker_loop(worker, chat, &again_at);
  // Set for a failed pass too: the wakes it covered do not run again one after another, and a
  // passing failure is left to the retry. It must be written before the unlock, as the next holder
  // reads it.
  w.passes_done = snapshot;
  lock.unlock();
  // The exchange lets one timer exist at a time. If the core is already going away, the flag is
  // put back because no task will clear it.
  if (again_at && !w.commit_read_scheduled.exchange(true)) {
    if (auto owner = chat.owner.lock())
      spawn(chat.session.api.http->executor(), read_waiting_chats(std::move(owner), worker, chat, *again_at),
            "e2e waiting chats");
    else
      w.commit_read_scheduled = false;
  }
  if (outcome || !retryable(outcome.error())) {
    w.retry_failures = 0;
    co_return;
  }
  // A wake already queued on the lock can fail while a retry is pending. It stops here, so it
  // neither adds a second timer nor raises the failure count.
  if (w.retry_scheduled.exchange(true)) co_return;
  const std::uint32_t n = w.retry_failures++;
  // The shift is capped at 3: n = 0, 1, 2, 3 gives 1, 2, 4, 8 seconds, and n = 4 still gives 8.
  const auto delay = std::chrono::seconds(1u << std::min<std::uint32_t>(n, 3));
  auto owner = chat.owner.lock();
  if (!owner) co_return;
  spawn(chat.session.api.http->executor(), retry_e2e_worker(std::move(owner), worker, chat, delay), "e2e retry");
}

void wake_e2e_worker_task(Worker& worker, ChatParts chat) {
  // The owner is held weakly by the chat parts, so locking it both detects a core that is gone and
  // yields the strong pointer the task keeps. The flags only save a needless task; run_e2e_wake
  // tests them again.
  auto owner = chat.owner.lock();
  if (!owner || worker.state.worker_stopped || worker.state.retry_scheduled) return;
  spawn(chat.session.api.http->executor(), run_held_wake(std::move(owner), worker, chat), "e2e pass");
}

}  // namespace murmelo::core
