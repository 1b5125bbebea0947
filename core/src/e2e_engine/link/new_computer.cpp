// The new computer's side of a link: begin, the steps, the move counters and cancel.

#include "chat/chat_list/refresh.h"
#include "chat/state/emit.h"
#include "e2e_engine/link/history.h"
#include "e2e_engine/link/engine_state.h"
#include "e2e_engine/link/link_commands.h"
#include "history_store/errors.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/api_e2e.h"
#include "e2e_engine/identity/engine_handle.h"
#include "e2e_engine/identity/setup.h"
#include "identity/account_key.h"
#include "identity/link_code.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

namespace id = e2e::identity;
constexpr std::string_view kLinkTarget = "murmelo_core::e2e::link";
constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";

// The first four leave the link session in place for another step; kDone, kPartial, kWrongCode and
// kEnded end it. step_word turns a number into the word the commands answer.
constexpr int kWaiting = 0, kConfirmed = 1, kJoining = 2, kMoving = 4, kDone = 5, kPartial = 6, kWrongCode = 7,
              kEnded = 8;

std::unexpected<ClientError> fail(ClientError e) { return std::unexpected(std::move(e)); }
ClientError code(std::string_view c) { return ClientError::code(std::string(c)); }

e2e::crypto::SecretBytes copy_frame(const json::Base64Bytes& blob) {
  return e2e::crypto::SecretBytes::copy_of(blob.bytes);
}

// Checks the received key against the account's published key, registers this
// computer, keeps the seed and uploads key packages, all under the engine lock.
Task<Result<void>> take_account_seed(CoreClient& client, const std::shared_ptr<EngineSlot>& slot, LinkState& state,
                                     std::string_view token, const id::AccountKey& key) {
  // The order matters: the key is compared with the published one before this computer registers
  // with it, and the seed is stored only once registration succeeded. A mismatch therefore leaves
  // the service and the store unchanged.
  const ApiContext& api = client.session.api;
  auto guard = co_await lock_engine(slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return fail(ClientError::wrong_state());
  auto dir = co_await fetch_directory(api, token, engine->user);
  if (!dir) co_return fail(std::move(dir.error()));
  if (!dir->account_key) co_return fail(code(codes::e2e_no_recovery));
  const auto& published = dir->account_key->public_key.bytes;
  // The length is checked first, so a published key that is not 32 bytes counts as a mismatch and
  // never reaches the comparison.
  if (published.size() != 32 || !e2e::crypto::constant_time_equal(published, key.public_key))
    co_return fail(code(codes::e2e_link_broken));
  if (auto r = co_await register_device(api, token, *engine, key); !r) co_return fail(std::move(r.error()));
  history_deadline(state, true);
  if (auto r = id::store_account_seed(engine->store, key); !r) co_return fail(app_error_from_e2e(r.error()));
  if (auto r = co_await top_up_key_packages(api, token, *engine); !r) co_return fail(std::move(r.error()));
  co_return Result<void>{};
}

// One step under the link slot's lock; the number or a failure before registration.
Task<Result<int>> run_link_step(CoreClient& client, const std::shared_ptr<EngineSlot>& slot, LinkState& state,
                                std::string_view token) {
  const ApiContext& api = client.session.api;
  // Held for the whole step, network calls included, so steps cannot overlap and a cancel waits
  // for the running one. The engine lock is taken inside it, never the other way round.
  auto slot_guard = co_await state.new_slot_lock.lock();
  if (!state.new_slot) co_return kEnded;
  NewLinkSession& s = *state.new_slot;

  // A step dropped while the confirmation was posted leaves neither handshake nor
  // channel: nothing can come of the link any more, so it ends rather than waits.
  const bool stuck = !s.handshake && !s.channel;
  // The step's work sits in a closure so that each of its exits, failures too, passes through the
  // settling code below, which decides whether the session lives on.
  auto body = [&]() -> Task<Result<int>> {
    if (stuck) co_return kEnded;
    // Registered but not announced means that an earlier join did not finish. Answering kJoining
    // again makes e2e_link_step retry the join before another frame is read.
    if (!s.handshake && s.registered && !s.announced) co_return kJoining;
    // Frames still queued go out before anything is read. A link the service no longer knows ends
    // as partial and a refusal fails the step; other errors are only logged, and the next step
    // flushes again.
    if (s.announced) {
      auto flushed = co_await flush_link_frames(api, token, s.link_id, s.queue);
      if (!flushed) {
        const ClientError& e = flushed.error();
        if (has_server_code(e, codes::e2e_link_not_found)) co_return kPartial;
        if (is_client_refusal(e)) co_return fail(e);
        logging::logger(kLinkTarget)->info("a link frame was not posted yet code={}", client_error_code(e));
      }
    }
    auto page = co_await fetch_link_frames(api, token, s.link_id, s.after);
    if (!page) {
      const ClientError& e = page.error();
      // With the link gone, an unregistered computer has gained nothing and the link just ended; a
      // registered one keeps its place in the account and lacks only history.
      if (has_server_code(e, codes::e2e_link_not_found)) co_return s.registered ? kPartial : kEnded;
      if (!s.announced) co_return fail(e);
      logging::logger(kLinkTarget)->info("history not read this time code={}", client_error_code(e));
      // Once the join is announced, a failed read does not end the move by itself:
      // history_move_step decides, from the time of the last new frame.
      co_return history_move_step(state, s.last_progress);
    }
    int number = s.announced ? kMoving : kWaiting;
    for (const auto& frame : page->items) {
      // The cursor moves before the frame is handled, so a skipped repeat is not fetched again.
      s.after = frame.seq;
      // A frame equal to the one just before it is handled once, and it does not count as
      // progress.
      if (same_frame(s.last_frame, frame.blob)) continue;
      s.last_frame = copy_frame(frame.blob);
      s.last_progress = state.clock();
      if (s.handshake) {
        // The handshake is taken out before it is used, so one link gives the code a single try. A
        // step dropped during the post below then leaves neither handshake nor channel, which the
        // next step sees as stuck.
        link::LinkStart start = std::move(*s.handshake);
        s.handshake.reset();
        auto finished = link::finish_link(std::move(start), frame.blob.bytes);
        if (!finished) {
          if (finished.error().is<e2e::E2eError::LinkCodeMismatch>()) co_return kWrongCode;
          co_return fail(app_error_from_e2e(finished.error()));
        }
        auto posted = co_await post_link_frame(api, token, s.link_id, finished->second);
        if (!posted) co_return fail(std::move(posted.error()));
        // The channel is kept only after the confirmation was posted.
        s.channel = std::move(finished->first);
        number = kConfirmed;
        // Later frames of the same page already go through the new channel. If the page holds the
        // handshake answer and then the seed, one step does both and answers kJoining.
        continue;
      }
      if (!s.channel) co_return fail(ClientError::wrong_state());
      auto opened = link::open_link_frame(*s.channel, frame.blob.bytes);
      if (!opened) co_return fail(app_error_from_e2e(opened.error()));
      if (std::holds_alternative<link::LinkEnd>(*opened)) {
        // An end is a proper finish only after the join was announced; before that no history can
        // have come, so the link counts as broken.
        if (s.announced) co_return kDone;
        co_return fail(code(codes::e2e_link_broken));
      }
      auto& message = std::get<link::LinkMessage>(*opened);
      if (std::holds_alternative<link::SignalMessage>(message)) co_return fail(code(codes::e2e_link_broken));
      // The seed is accepted once, and history pages only after the announcement; any other order
      // breaks the link.
      if (auto* seed = std::get_if<link::SeedMessage>(&message)) {
        if (s.registered) co_return fail(code(codes::e2e_link_broken));
        if (auto r = co_await take_account_seed(client, slot, state, token, seed->key); !r)
          co_return fail(std::move(r.error()));
        s.registered = true;
        // Leaves the loop at once, even with frames left in the page. The cursor stands at the
        // seed's frame, so the rest is fetched by a later step, after the chats are joined.
        co_return kJoining;
      }
      auto& data = std::get<link::DataMessage>(message);
      if (!s.announced) co_return fail(code(codes::e2e_link_broken));
      // A view into the decrypted bytes, valid only until they are cleared after parsing; the
      // parsed page holds its own data.
      const std::string_view text(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
      auto moved = read_moved_json(text);
      data.bytes.clear();
      if (!moved || !std::holds_alternative<MovedPage>(*moved)) co_return fail(code(codes::e2e_link_broken));
      auto& moved_page = std::get<MovedPage>(*moved);
      if (auto r = co_await import_history_page(client, slot, moved_page); !r) co_return fail(std::move(r.error()));
      const std::uint64_t n = moved_page.items.size();
      // The count stops at UINT64_MAX instead of wrapping. The total never falls below what has
      // arrived: with 1000 promised and 1050 received, both numbers read 1050.
      s.done = s.done > UINT64_MAX - n ? UINT64_MAX : s.done + n;
      s.total = std::max(moved_page.total, s.done);
      number = kMoving;
    }
    if (s.announced && number == kMoving) co_return history_move_step(state, s.last_progress);
    co_return number;
  };

  auto result = co_await body();
  // Registration cannot be taken back by a failing step, so a later failure, such as a page that
  // does not import, becomes kPartial and the computer goes on with the history it has.
  if (!result && s.registered) {
    logging::logger(kLinkTarget)->warn("the history did not all come over code={}", client_error_code(result.error()));
    result = kPartial;
  }
  // Passed to the link state now because the session holding these counters may be destroyed
  // below.
  remember_link_session(state, s.done, s.total);
  // Copied because s refers into new_slot and dangles after the reset further down, where the flag
  // is still needed.
  const bool registered = s.registered;
  if (result && (*result == kWaiting || *result == kConfirmed || *result == kJoining || *result == kMoving)) {
    if (registered) history_deadline(state, true);
    co_return result;
  }
  const Uuid link_id = s.link_id;
  // A plain kEnded means the service already reported the link as gone, so there is nothing to
  // delete. A stuck link also answers kEnded but may still exist there. The result of the deletion
  // is ignored, since the session ends here either way.
  if (!result || *result != kEnded || stuck) (void)co_await delete_link_api(api, token, link_id);
  state.new_slot.reset();
  if (registered) history_deadline(state, false);
  co_return result;
}

// Joins the encrypted chats and queues the join announcement; never fails the step.
Task<void> join_and_announce(CoreClient& client, ChatParts chat, const std::shared_ptr<EngineSlot>& slot,
                             LinkState& state) {
  // A failure anywhere in here is only logged. As long as announced is still false, the next step
  // comes back to this function.
  auto joined = [&]() -> Task<Result<void>> {
    std::vector<Uuid> ids;
    // The list is refreshed first so that the ids below include chats this new computer has not
    // loaded yet.
    if (auto r = co_await refresh_chat_list(chat); !r) co_return fail(std::move(r.error()));
    ids = co_await encrypted_chat_ids(chat);
    SessionCore& core = client.session;
    co_return co_await with_session_token(core, [&](std::string_view token) -> Task<Result<void>> {
      // The slot lock comes before the engine lock, the same order as in run_link_step; the
      // reverse could deadlock with a running step.
      auto slot_guard = co_await state.new_slot_lock.lock();
      std::vector<Uuid> kept;
      {
        // The engine lock covers only the rejoin and the group check, and is released before the
        // announcement is posted.
        auto guard = co_await lock_engine(slot);
        OpenEngine* engine = guard.engine();
        if (!engine) co_return fail(ClientError::wrong_state());
        (void)co_await rejoin_encrypted_chats(core.api, token, *engine, ids);
        // Only chats whose group really loads are announced: if three of five rejoined, the old
        // computer is told of those three.
        for (const auto& c : ids)
          if (chat_group_loads(*engine, c)) kept.push_back(c);
      }
      // Between the step and this lock the link may have been cancelled, or another step may have
      // announced the join. The chats are rejoined in either case, but nothing is sent.
      if (!state.new_slot || !state.new_slot->registered || state.new_slot->announced) co_return Result<void>{};
      NewLinkSession& s = *state.new_slot;
      if (!s.channel) co_return fail(ClientError::wrong_state());
      auto text = write_moved_json(Moved{MovedJoined{std::move(kept)}});
      if (!text) co_return fail(std::move(text.error()));
      link::DataMessage data{e2e::crypto::SecretBytes::copy_of(
          std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()))};
      // The bytes now live in the message, so the JSON text is wiped before anything else can
      // return.
      wipe_string(*text);
      auto data_frame = link::send_link_message(*s.channel, link::LinkMessage{std::move(data)});
      if (!data_frame) co_return fail(app_error_from_e2e(data_frame.error()));
      auto signal = link::send_link_message(*s.channel, link::SignalMessage{});
      if (!signal) co_return fail(app_error_from_e2e(signal.error()));
      // Both frames are queued and the flag is set without a suspension in between. If the flush
      // below fails, the next step's flush sends them, and the announcement is not built a second
      // time.
      s.queue.push_back(e2e::crypto::SecretBytes::copy_of(*data_frame));
      s.queue.push_back(e2e::crypto::SecretBytes::copy_of(*signal));
      s.announced = true;
      s.last_progress = state.clock();
      if (auto flushed = co_await flush_link_frames(core.api, token, s.link_id, s.queue); !flushed)
        logging::logger(kLinkTarget)->info("the join was not announced yet code={}", client_error_code(flushed.error()));
      co_return Result<void>{};
    });
  };
  if (auto r = co_await joined(); !r)
    logging::logger(kChatTarget)->info("chats not joined yet code={}", client_error_code(r.error()));
}

// Takes the session out and ends the link: whether it had registered.
Task<Result<bool>> cancel_link(CoreClient& client, LinkState& state) {
  SessionCore& core = client.session;
  co_return co_await with_session_token(core, [&](std::string_view token) -> Task<Result<bool>> {
    std::optional<NewLinkSession> session;
    {
      auto slot_guard = co_await state.new_slot_lock.lock();
      // Taken out under the lock, so a step that follows finds no session and answers kEnded while
      // the deletion is still running.
      session = std::move(state.new_slot);
      // Moving from an optional leaves it engaged with an emptied session, so it has to be reset
      // explicitly.
      state.new_slot.reset();
    }
    if (!session) co_return false;
    (void)co_await delete_link_api(core.api, token, session->link_id);
    if (session->registered) history_deadline(state, false);
    co_return session->registered;
  });
}

}  // namespace

namespace {
// The encrypted chats' rows again once the history came over: their previews are
// read from the moved copies instead of the service's placeholders.
Task<void> show_moved_previews(ChatParts chat) {
  // The summaries are copied under the chat-state lock and emitted after it is released.
  std::vector<ConversationSummary> rows;
  {
    auto state = co_await chat.state.lock();
    for (const auto& [cid, summary] : state->summaries)
      if (summary.encrypted && summary.last_message) rows.push_back(summary);
  }
  for (const auto& row : rows) emit_conversation(chat.out, row);
}
}  // namespace

Task<std::vector<Uuid>> encrypted_chat_ids(ChatParts chat) {
  std::vector<Uuid> ids;
  auto state = co_await chat.state.lock();
  for (const auto& [cid, summary] : state->summaries)
    if (summary.encrypted) ids.push_back(cid);
  co_return ids;
}

Task<Result<void>> import_history_page(CoreClient& client, const std::shared_ptr<EngineSlot>& slot,
                                       const MovedPage& page) {
  // The page is checked before the engine lock is taken, so an oversized one costs no waiting.
  auto rows = import_rows(page);
  if (!rows) co_return fail(code(codes::e2e_link_broken));
  // Stays held while with_history_db takes the session lock for the key, so the nesting here is
  // engine first, then session.
  auto guard = co_await lock_engine(slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return fail(ClientError::wrong_state());
  const Uuid user = engine->user;
  const std::function<Result<void>(sqlite::Database&)> work = [&](sqlite::Database& db) -> Result<void> {
    if (auto r = insert_import_rows(db, *rows); !r) return fail(e2e_local_error(local_sqlite_error(r.error())));
    return {};
  };
  co_return co_await with_history_db(client, user, work);
}

Task<Result<LinkBegun>> e2e_link_begin(CoreClient& client) {
  // The new session is stored only after the link exists and its first frame is posted. A failure
  // before that leaves an earlier session in new_slot untouched; success replaces it.
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  auto state = link_state(*slot);
  SessionCore& core = client.session;
  co_return co_await with_session_token(core, [&](std::string_view token) -> Task<Result<LinkBegun>> {
    Uuid user, device;
    bool has_seed = false;
    {
      auto guard = co_await lock_engine(*slot);
      OpenEngine* engine = guard.engine();
      if (!engine) co_return fail(ClientError::wrong_state());
      user = engine->user;
      device = engine->device;
      auto key = id::load_account_key(engine->store);
      // A store that cannot be read counts as having no seed, just like an empty one.
      has_seed = key && key->has_value();
    }
    auto created = co_await create_link(core.api, token);
    if (!created) {
      // A computer registered by an earlier link that never kept the seed is not linked.
      if (has_server_code(created.error(), codes::e2e_already_set_up) && !has_seed) co_return fail(code(codes::e2e_link_broken));
      co_return fail(std::move(created.error()));
    }
    auto made = id::random_link_code();
    if (!made) co_return fail(app_error_from_e2e(made.error()));
    SecretText code_text(std::move(*made));
    const std::string link_text = created->id.to_string();
    auto started = link::start_link(code_text.view(), link_text, user.to_string(), device.to_string());
    if (!started) co_return fail(app_error_from_e2e(started.error()));
    auto posted = co_await post_link_frame(core.api, token, created->id, started->second);
    if (!posted) co_return fail(std::move(posted.error()));
    // Resets the counters so that an earlier link's progress is not shown for this one.
    remember_link_session(*state, 0, 0);
    NewLinkSession session;
    // This half of the handshake must survive until a later step receives the other computer's
    // answer and finishes it.
    session.handshake = std::move(started->first);
    session.link_id = created->id;
    session.user_id = user;
    session.device_id = device;
    session.last_progress = state->clock();
    {
      auto slot_guard = co_await state->new_slot_lock.lock();
      state->new_slot = std::move(session);
    }
    co_return LinkBegun{created->id, std::move(code_text), created->expires_at};
  });
}

Task<Result<std::string>> e2e_link_step(CoreClient& client, ChatParts chat) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  auto state = link_state(*slot);
  SessionCore& core = client.session;
  auto number = co_await with_session_token(
      core, [&](std::string_view token) { return run_link_step(client, *slot, *state, token); });
  if (!number) co_return fail(std::move(number.error()));
  if (*number == kDone || *number == kPartial) {
    // The reset comes before the wake: it clears the stop flag and the failed passes, which could
    // otherwise keep the woken worker from running. The previews follow, now that the moved
    // messages are stored.
    reset_e2e_worker(chat);
    if (auto* engine = engine_of(chat)) engine->wake_worker(chat);
    co_await show_moved_previews(chat);
  }
  if (*number == kJoining) {
    // Runs after run_link_step has given up the slot lock, which this call takes itself. The
    // answer is the word for kMoving even if the join failed, because the next step retries it.
    co_await join_and_announce(client, chat, *slot, *state);
    co_return std::string(step_word(kMoving));
  }
  co_return std::string(step_word(*number));
}

Task<Result<LinkProgress>> e2e_link_moved(CoreClient& client) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  co_return link_progress(*link_state(*slot));
}

Task<Result<bool>> e2e_link_cancel(CoreClient& client, ChatParts chat) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  auto state = link_state(*slot);
  auto registered = co_await cancel_link(client, *state);
  // False covers both no link at all and a link ended before registration; in neither case are
  // there chats to join.
  if (!registered || !*registered) co_return registered;
  // A registered computer becomes an ordinary device without the moved history.
  std::vector<Uuid> ids;
  // A failed refresh does not stop the cancel; the rejoin then works with the chats already in the
  // list.
  if (auto r = co_await refresh_chat_list(chat); !r)
    logging::logger(kChatTarget)->info("conversations not refreshed code={}", client_error_code(r.error()));
  ids = co_await encrypted_chat_ids(chat);
  SessionCore& core = client.session;
  auto rejoined = co_await with_session_token(core, [&](std::string_view token) -> Task<Result<void>> {
    auto guard = co_await lock_engine(*slot);
    OpenEngine* engine = guard.engine();
    if (!engine) co_return fail(ClientError::wrong_state());
    (void)co_await rejoin_encrypted_chats(core.api, token, *engine, ids);
    co_return Result<void>{};
  });
  // The link is already gone at this point, so a failed rejoin is logged and the cancel still
  // answers true.
  if (!rejoined) logging::logger(kChatTarget)->info("chats not joined yet code={}", client_error_code(rejoined.error()));
  reset_e2e_worker(chat);
  if (auto* engine = engine_of(chat)) engine->wake_worker(chat);
  co_return true;
}

}  // namespace murmelo::core
