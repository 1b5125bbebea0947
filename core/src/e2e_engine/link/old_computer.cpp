// The old computer's side of a link: listing, approving or offering, and serving the
// new computer its account key and history.

#include <limits>

#include "account/qr.h"
#include "e2e_engine/link/history.h"
#include "e2e_engine/link/engine_state.h"
#include "e2e_engine/link/link_commands.h"
#include "e2e_engine/groups/joins.h"
#include "history_store/errors.h"
#include "history_store/export.h"
#include "e2e_engine/identity/api_e2e.h"
#include "e2e_engine/identity/engine_handle.h"
#include "identity/account_key.h"
#include "identity/link_code.h"
#include "identity/recovery.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

namespace id = e2e::identity;
constexpr std::string_view kLinkTarget = "murmelo_core::e2e::link";

// serve_link_step sorts on these: waiting, confirmed, joined and moving keep the served link for
// the next step, and the other codes drop it. e2e_link_approve_step turns the number into a word
// for its caller.
constexpr int kWaiting = 0, kConfirmed = 1, kJoined = 3, kMoving = 4, kDone = 5, kPartial = 6, kWrongCode = 7,
              kEnded = 8;
// Measured against the sum of row_estimate, not against the finished JSON. A single row above it
// still travels, alone on its page.
constexpr std::size_t kPageBytes = 196608;
constexpr std::size_t kPageRows = 5000;
// Flat charge per row for everything row_estimate does not measure by length.
constexpr std::size_t kRowFixed = 160;
// Upper bound on the flushes in one step, so a long history is spread over many calls instead of
// holding served_lock until it is through.
constexpr int kTurns = 8;
// Counted from the new computer's signal. After it the history goes out even if some chat still
// lacks the new computer.
constexpr auto kJoinWait = std::chrono::seconds(30);

std::unexpected<ClientError> fail(ClientError e) { return std::unexpected(std::move(e)); }
ClientError code(std::string_view c) { return ClientError::code(std::string(c)); }

// This computer must hold the account's current seed before it can hand it over;
// the recovery words bring it back once when it lost it.
Task<Result<void>> ensure_account_seed(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                       std::optional<SecretText>& words) {
  // The published key decides what counts as current, so the directory is read before the store.
  // An account with no published key has nothing to compare with and stops here.
  auto dir = co_await fetch_directory(api, token, engine.user);
  if (!dir) co_return fail(std::move(dir.error()));
  if (!dir->account_key) co_return fail(code(codes::e2e_no_recovery));
  const auto& published = dir->account_key->public_key.bytes;
  auto stored = id::load_account_key(engine.store);
  if (!stored) co_return fail(app_error_from_e2e(stored.error()));
  if (*stored) {
    // The length is checked before the bytes are compared. A stored key that differs from the
    // published one is neither replaced nor handed over: the call fails even when recovery words
    // were given.
    if (published.size() == 32 && e2e::crypto::constant_time_equal(published, (*stored)->public_key))
      co_return Result<void>{};
    co_return fail(code(codes::e2e_link_broken));
  }
  // Words matter only when the store holds no key at all; otherwise they are not looked at.
  if (!words) co_return fail(code(codes::e2e_need_recovery_words));
  auto recovery = id::parse_recovery_words(words->view());
  // Cleared once parsed, so the typed text is not kept across the network request below.
  words->clear();
  if (!recovery) co_return fail(code(codes::e2e_wrong_words));
  auto record = co_await get_recovery(api, token);
  if (!record) co_return fail(std::move(record.error()));
  // The published key goes in with the words, and failure to open the blob is reported as wrong
  // words, the same as words that do not parse.
  auto key = id::open_recovery_blob(record->blob.bytes, engine.user.to_string(), *recovery, published);
  if (!key) co_return fail(code(codes::e2e_wrong_words));
  if (auto r = id::store_account_seed(engine.store, *key); !r) co_return fail(app_error_from_e2e(r.error()));
  co_return Result<void>{};
}

// The frame of a served link's relay reads, approvals and offers: engine lock only for
// the seed check.
Task<Result<void>> checked_seed(const std::shared_ptr<EngineSlot>& slot, const ApiContext& api,
                                std::string_view token, std::optional<SecretText>& words) {
  // The guard lives until the inner task ends, so the directory and recovery requests run under
  // the engine lock. own_user locks the same slot itself, which is why callers run it after this
  // has returned.
  auto guard = co_await lock_engine(slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return fail(ClientError::wrong_state());
  co_return co_await ensure_account_seed(api, token, *engine, words);
}

// Copies the id out under a short engine lock, so callers can go on to history and network work
// without holding it. Empty means no engine is open.
Task<std::optional<Uuid>> own_user(const std::shared_ptr<EngineSlot>& slot) {
  auto guard = co_await lock_engine(slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::nullopt;
  co_return engine->user;
}

// The body is rounded up to a multiple of three. With a 36-byte sender, no search key and a
// 1000-byte body: 160 + 36 + 1002 = 1198. A missing body adds nothing.
std::size_t row_estimate(const MovedMessage& m) {
  // The body travels as base64: three bytes per four characters, counted as three.
  return kRowFixed + m.sender.size() + m.search_key.size() + (m.body ? (m.body->size() + 2) / 3 * 3 : 0);
}

// The frame reading of the exchanging phase.
Task<Result<int>> read_served_frames(CoreClient& client, const std::shared_ptr<EngineSlot>& slot,
                                     const LinkState& state, ServedLink& s, std::string_view token) {
  // What a frame means depends on which field is set: `answering` (a code waits for the first
  // frame), then `pending_confirmation`, then `keys`. An offered link starts at the first, an
  // approved one at the second. One fetch may carry several frames, so a single call can pass
  // through more than one stage.
  const ApiContext& api = client.session.api;
  auto page = co_await fetch_link_frames(api, token, s.link_id, s.after);
  if (!page) {
    if (has_server_code(page.error(), codes::e2e_link_not_found)) {
      // Gone after the account key went over: the new computer ended the link itself
      // and works without the history that did not move.
      if (s.keys) co_return kPartial;
      // With the code already used, a link that vanishes before confirmation counts as a wrong
      // code. With the code still held, no first frame was ever answered, so the link has just
      // ended.
      co_return !s.answering ? kWrongCode : kEnded;
    }
    co_return fail(std::move(page.error()));
  }
  bool confirmed = false;
  for (const auto& frame : page->items) {
    s.after = frame.seq;
    // A repeat of the frame just handled is skipped; otherwise it would be taken as input for the
    // next stage. Only the latest blob is remembered, so this catches repeats that follow each
    // other directly.
    if (same_frame(s.last_frame, frame.blob)) continue;
    s.last_frame = e2e::crypto::SecretBytes::copy_of(frame.blob.bytes);
    if (s.answering) {
      // Taken out of the slot before use, so one code answers one frame and cannot be tried on a
      // second.
      e2e::crypto::SecretBytes code_bytes = std::move(*s.answering);
      s.answering.reset();
      const std::string_view typed(reinterpret_cast<const char*>(code_bytes.data()), code_bytes.size());
      auto answered = link::answer_link(typed, s.context_link, s.context_user, s.context_device, frame.blob.bytes);
      if (!answered) co_return fail(app_error_from_e2e(answered.error()));
      auto posted = co_await post_link_frame(api, token, s.link_id, answered->second);
      if (!posted) co_return fail(std::move(posted.error()));
      s.pending_confirmation = std::move(answered->first);
      s.last_progress = state.clock();
      continue;
    }
    if (s.pending_confirmation) {
      link::LinkAnswer answer = std::move(*s.pending_confirmation);
      s.pending_confirmation.reset();
      // A mismatch comes back as a result code, not an error, so the caller gets a word for it.
      // Other failures stay errors; serve_link_step deletes the link in both cases.
      auto channel = link::confirm_link(std::move(answer), frame.blob.bytes);
      if (!channel) {
        if (channel.error().is<e2e::E2eError::LinkCodeMismatch>()) co_return kWrongCode;
        co_return fail(app_error_from_e2e(channel.error()));
      }
      e2e::crypto::Bytes sealed;
      {
        // The lock covers only loading the key and sealing it; the post happens after release. The
        // key was checked in an earlier call, so its presence is tested again here.
        auto guard = co_await lock_engine(slot);
        OpenEngine* engine = guard.engine();
        if (!engine) co_return fail(ClientError::wrong_state());
        auto key = id::load_account_key(engine->store);
        if (!key) co_return fail(app_error_from_e2e(key.error()));
        if (!*key) co_return fail(code(codes::e2e_need_recovery_words));
        auto frame_bytes = link::send_link_message(*channel, link::SeedMessage{std::move(**key)});
        if (!frame_bytes) co_return fail(app_error_from_e2e(frame_bytes.error()));
        sealed = std::move(*frame_bytes);
      }
      auto posted = co_await post_link_frame(api, token, s.link_id, sealed);
      // Wiped before the post result is looked at, so the failure path wipes it too.
      e2e::crypto::secure_zero(sealed);
      if (!posted) co_return fail(std::move(posted.error()));
      // Set only once the post succeeded. The not-found branch above relies on this: `keys` being
      // set means the account key went over, which makes a vanished link partial rather than
      // ended.
      s.keys = std::move(*channel);
      confirmed = true;
      continue;
    }
    if (!s.keys) co_return fail(ClientError::wrong_state());
    auto opened = link::open_link_frame(*s.keys, frame.blob.bytes);
    if (!opened) co_return fail(app_error_from_e2e(opened.error()));
    if (std::holds_alternative<link::LinkEnd>(*opened)) co_return fail(code(codes::e2e_link_broken));
    auto& message = std::get<link::LinkMessage>(*opened);
    // The signal ends the exchange. Frames are read only in the exchanging phase, so whatever
    // follows it in this page is not looked at, and a chat list has to arrive before it.
    if (std::holds_alternative<link::SignalMessage>(message)) {
      s.phase = ServePhase::join_wait;
      s.join_since = state.clock();
      co_return kJoined;
    }
    auto* data = std::get_if<link::DataMessage>(&message);
    if (!data) co_return fail(code(codes::e2e_link_broken));
    const std::string_view text(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size());
    auto moved = read_moved_json(text);
    if (!moved || !std::holds_alternative<MovedJoined>(*moved)) co_return fail(code(codes::e2e_link_broken));
    // A later list replaces an earlier one. If none came, `chats` stays empty and the wait for
    // joins is over at its first check.
    s.chats = std::move(std::get<MovedJoined>(*moved).chats);
  }
  // Reached when the page ran out without a signal. Confirmation and signal in one page give
  // kJoined, since that returns from inside the loop.
  co_return confirmed ? kConfirmed : kWaiting;
}

// Whether the new computer shows in every chat it named that this computer has a group for.
Task<bool> new_computer_in_every_chat(const std::shared_ptr<EngineSlot>& slot, const ServedLink& s) {
  const auto me = co_await own_user(slot);
  for (const auto& chat : s.chats) {
    auto members = co_await chat_group_identities(slot, chat);
    // A chat without a group on this computer cannot show the join, so it does not hold up the
    // move.
    if (!members) continue;
    if (!me || members->empty()) co_return false;
    // The pair is needed because the new computer shares this account's user id; the device id
    // tells the two apart.
    if (std::ranges::find(*members, std::pair{*me, s.new_device_id}) == members->end()) co_return false;
  }
  co_return true;
}

// Counts the history once, and each page repeats that total for the new computer's progress.
// Resetting last_progress keeps the time spent waiting for joins out of the stall check.
Task<Result<void>> begin_sending(CoreClient& client, const std::shared_ptr<EngineSlot>& slot, const LinkState& state,
                                 ServedLink& s) {
  auto user = co_await own_user(slot);
  if (!user) co_return fail(ClientError::wrong_state());
  auto account = history_of(client, *user);
  if (!account) co_return fail(std::move(account.error()));
  auto total = count_local_messages(*account);
  if (!total) co_return fail(e2e_local_error(total.error()));
  s.total = static_cast<std::uint64_t>(*total);
  s.phase = ServePhase::sending;
  s.last_progress = state.clock();
  co_return Result<void>{};
}

Task<Result<void>> read_next_rows(CoreClient& client, const std::shared_ptr<EngineSlot>& slot, ServedLink& s) {
  auto user = co_await own_user(slot);
  if (!user) co_return fail(ClientError::wrong_state());
  auto account = history_of(client, *user);
  if (!account) co_return fail(std::move(account.error()));
  // The first read starts from the largest possible row number. After that the cursor is the
  // number of the last row taken, so the next read carries on from there.
  auto page = read_history_page(*account, s.history_cursor.value_or(std::numeric_limits<std::int64_t>::max()));
  if (!page) co_return fail(e2e_local_error(page.error()));
  s.exhausted = !page->next_before;
  for (auto& [n, message] : page->rows) {
    s.history_cursor = n;
    // A deleted message still travels as a row, but without its text or search key. Clearing comes
    // before the push, so row_estimate sees the reduced size.
    if (message.deleted) {
      message.body.reset();
      message.search_key.clear();
    }
    s.rows.push_back(std::move(message));
  }
  co_return Result<void>{};
}

// The sending turns of one step: 4, 5 or 6.
Task<Result<int>> post_history_pages(CoreClient& client, const std::shared_ptr<EngineSlot>& slot,
                                     const LinkState& state, ServedLink& s, std::string_view token) {
  const ApiContext& api = client.session.api;
  // Done needs both the finished phase and an empty queue, because the phase changes when the end
  // frame is sealed, not when it is posted.
  auto end_with_stall_check = [&]() {
    if (s.phase == ServePhase::finished && s.queue.empty()) return kDone;
    return history_move_step(state, s.last_progress);
  };
  for (int turn = 0; turn < kTurns; ++turn) {
    // A frame left over from an earlier turn or step is posted before anything new is sealed,
    // which keeps the pages in order.
    if (s.queue.empty()) {
      if (s.phase == ServePhase::finished) co_return kDone;
      // One history read may fill several pages. Rows that did not fit stay in `rows`, and the
      // store is read again only when they are used up.
      if (s.rows.empty() && !s.exhausted) {
        if (auto r = co_await read_next_rows(client, slot, s); !r) co_return fail(std::move(r.error()));
      }
      if (!s.keys) co_return fail(ClientError::wrong_state());
      if (s.rows.empty()) {
        s.phase = ServePhase::finished;
        auto end = link::seal_link_frame(*s.keys, link::kFrameEnd, {});
        if (!end) co_return fail(app_error_from_e2e(end.error()));
        s.queue.push_back(e2e::crypto::SecretBytes::copy_of(*end));
      } else {
        MovedPage page;
        page.total = s.total;
        std::size_t estimate = 0;
        while (!s.rows.empty()) {
          const std::size_t next = row_estimate(s.rows.front());
          // The first row is taken whatever its size; without the empty check, an oversized row
          // would produce empty pages forever. Two rows of 100000 each: the first fits, the second
          // would make 200000, above 196608, and waits for the next page.
          if (!page.items.empty() && (estimate + next > kPageBytes || page.items.size() >= kPageRows)) break;
          estimate += next;
          page.items.push_back(std::move(s.rows.front()));
          s.rows.pop_front();
        }
        const std::uint64_t n = page.items.size();
        // Counts rows when they are sealed, so progress can run ahead of what was posted. The sum
        // stops at the maximum instead of wrapping to a small number.
        s.done = s.done > UINT64_MAX - n ? UINT64_MAX : s.done + n;
        auto text = write_moved_json(Moved{std::move(page)});
        if (!text) co_return fail(std::move(text.error()));
        link::DataMessage data{e2e::crypto::SecretBytes::copy_of(
            std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()))};
        // The plain JSON is wiped once `data` holds its own copy, before sealing can fail and
        // return.
        wipe_string(*text);
        auto frame = link::send_link_message(*s.keys, link::LinkMessage{std::move(data)});
        if (!frame) co_return fail(app_error_from_e2e(frame.error()));
        s.queue.push_back(e2e::crypto::SecretBytes::copy_of(*frame));
        e2e::crypto::secure_zero(*frame);
      }
    }
    auto flushed = co_await flush_link_frames(api, token, s.link_id, s.queue);
    if (!flushed) {
      const ClientError& e = flushed.error();
      // The account key is over by now, so a link that disappeared leaves the new computer working
      // with part of the history.
      if (has_server_code(e, codes::e2e_link_not_found)) co_return kPartial;
      // A refusal is returned as an error, which ends the link. Other failures fall through to the
      // log line, and the link lives on until the stall check gives up.
      if (is_client_refusal(e)) co_return fail(e);
      logging::logger(kLinkTarget)->info("a page was not posted yet code={}", client_error_code(e));
      co_return end_with_stall_check();
    }
    if (!*flushed) co_return end_with_stall_check();
    // Moves only after a complete flush, so failed or unfinished posts let the stall time run on.
    s.last_progress = state.clock();
  }
  co_return end_with_stall_check();
}

Task<Result<int>> serve_link_step(CoreClient& client, const std::shared_ptr<EngineSlot>& slot, LinkState& state,
                                  std::string_view token) {
  // Held for the whole step. Approve, offer and abort change the slot under this lock, so the
  // reference `s` stays valid across the awaits below.
  auto served = co_await state.served_lock.lock();
  if (!state.served_slot) co_return kEnded;
  ServedLink& s = *state.served_slot;
  // Wrapped in its own coroutine so that each early return still passes through the bookkeeping
  // and cleanup below. Once the join wait is over, the same step goes straight on to sending.
  auto body = [&]() -> Task<Result<int>> {
    if (s.phase == ServePhase::exchanging) co_return co_await read_served_frames(client, slot, state, s, token);
    if (s.phase == ServePhase::join_wait) {
      const bool everywhere = co_await new_computer_in_every_chat(slot, s);
      if (!everywhere) {
        if (state.clock() - s.join_since < kJoinWait) co_return kJoined;
        logging::logger(kLinkTarget)->info("the new computer is not in every chat yet; sending anyway");
      }
      if (auto r = co_await begin_sending(client, slot, state, s); !r) co_return fail(std::move(r.error()));
    }
    co_return co_await post_history_pages(client, slot, state, s, token);
  };
  auto result = co_await body();
  // Recorded before the slot can be dropped, so the final counts outlast the link.
  remember_link_session(state, s.done, s.total);
  if (result && (*result == kWaiting || *result == kConfirmed || *result == kJoined || *result == kMoving))
    co_return result;
  const Uuid link_id = s.link_id;
  // After kDone the link is left in place, as the new computer may still have to read the last
  // frames. The delete is best effort: its result is ignored and the slot is dropped anyway.
  if (!result || *result == kPartial || *result == kWrongCode) (void)co_await delete_link_api(client.session.api, token, link_id);
  state.served_slot.reset();
  co_return result;
}

// The three context strings go into answer_link in both flows. The caller must then set either
// `answering` or `pending_confirmation`, or the first frame read fails with a wrong state.
ServedLink fresh_served_link(const LinkState& state, const Link& link, const Uuid& user) {
  ServedLink s;
  s.link_id = link.id;
  s.new_device_id = link.new_device_id;
  s.context_link = link.id.to_string();
  s.context_user = user.to_string();
  s.context_device = link.new_device_id.to_string();
  s.last_progress = state.clock();
  return s;
}

}  // namespace

Task<Result<std::vector<Link>>> e2e_links(CoreClient& client) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  SessionCore& core = client.session;
  co_return co_await with_session_token(core, [&](std::string_view token) -> Task<Result<std::vector<Link>>> {
    auto links = co_await list_links(core.api, token);
    if (!links) co_return fail(std::move(links.error()));
    co_return std::move(links->items);
  });
}

// For a code shown on the new computer and typed here. Its first frame already waits at the relay,
// so it is answered at once; later calls to e2e_link_approve_step do the rest.
Task<Result<void>> e2e_link_approve(CoreClient& client, const Uuid& link_id, SecretText code_text,
                                    std::optional<SecretText> words) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  auto state = link_state(*slot);
  SessionCore& core = client.session;
  auto result = co_await with_session_token(core, [&](std::string_view token) -> Task<Result<void>> {
    // Comes first, so no link is answered before this computer holds the key it will have to hand
    // over.
    if (auto r = co_await checked_seed(*slot, core.api, token, words); !r) co_return r;
    auto user = co_await own_user(*slot);
    if (!user) co_return fail(ClientError::wrong_state());
    auto links = co_await list_links(core.api, token);
    if (!links) co_return fail(std::move(links.error()));
    const auto it = std::ranges::find_if(links->items, [&](const Link& l) { return l.id == link_id; });
    if (it == links->items.end()) co_return fail(code(codes::e2e_link_not_found));
    auto frames = co_await fetch_link_frames(core.api, token, link_id, 0);
    if (!frames) co_return fail(std::move(frames.error()));
    if (frames->items.empty()) co_return fail(code(codes::e2e_link_not_found));
    const auto& start = frames->items.front();
    ServedLink s = fresh_served_link(*state, *it, *user);
    auto answered = link::answer_link(code_text.view(), s.context_link, s.context_user, s.context_device,
                                      start.blob.bytes);
    code_text.clear();
    if (!answered) {
      if (answered.error().is<e2e::E2eError::LinkFailed>()) co_return fail(code(codes::e2e_link_code_format));
      co_return fail(app_error_from_e2e(answered.error()));
    }
    auto posted = co_await post_link_frame(core.api, token, link_id, answered->second);
    if (!posted) co_return fail(std::move(posted.error()));
    remember_link_session(*state, 0, 0);
    s.pending_confirmation = std::move(answered->first);
    // Reading resumes behind the frame answered here, and keeping its blob lets a repeat of it be
    // recognised.
    s.after = start.seq;
    s.last_frame = e2e::crypto::SecretBytes::copy_of(start.blob.bytes);
    {
      // Locked only for the swap, after the network work. A link served until now is replaced.
      auto served = co_await state->served_lock.lock();
      state->served_slot = std::move(s);
    }
    co_return Result<void>{};
  });
  // Early returns in the lambda can skip its own clear, so the code is cleared here on every
  // outcome.
  code_text.clear();
  if (words) words->clear();
  co_return result;
}

// The reverse of approving: the code is made here and entered on the new computer. Nothing is
// posted yet; the code waits in `answering` until a step reads the first frame.
Task<Result<LinkOffer>> e2e_link_offer(CoreClient& client, const Uuid& link_id, std::optional<SecretText> words) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  auto state = link_state(*slot);
  SessionCore& core = client.session;
  auto result = co_await with_session_token(core, [&](std::string_view token) -> Task<Result<LinkOffer>> {
    if (auto r = co_await checked_seed(*slot, core.api, token, words); !r) co_return fail(std::move(r.error()));
    auto user = co_await own_user(*slot);
    if (!user) co_return fail(ClientError::wrong_state());
    auto links = co_await list_links(core.api, token);
    if (!links) co_return fail(std::move(links.error()));
    const auto it =
        std::ranges::find_if(links->items, [&](const Link& l) { return l.id == link_id && !l.answered; });
    if (it == links->items.end()) co_return fail(code(codes::e2e_link_not_found));
    auto frames = co_await fetch_link_frames(core.api, token, link_id, 0);
    if (!frames) co_return fail(std::move(frames.error()));
    // A frame already present means the new computer has started with a code of its own, which
    // must be typed here through e2e_link_approve.
    if (!frames->items.empty()) co_return fail(code(codes::e2e_link_needs_code));
    auto made = id::random_link_code();
    if (!made) co_return fail(app_error_from_e2e(made.error()));
    SecretText code_text(std::move(*made));
    // The QR text carries the link id besides the code, so scanning it also tells which link is
    // meant.
    SecretText qr_text("murmelo-link:1:" + link_id.to_string() + ":" + std::string(code_text.view()));
    remember_link_session(*state, 0, 0);
    ServedLink s = fresh_served_link(*state, *it, *user);
    // A copy, because the original text moves out to the caller in the offer.
    s.answering = e2e::crypto::SecretBytes::copy_of(
        std::span(reinterpret_cast<const std::uint8_t*>(code_text.view().data()), code_text.view().size()));
    {
      auto served = co_await state->served_lock.lock();
      state->served_slot = std::move(s);
    }
    auto qr = qr_data_uri(qr_text.view());
    if (!qr) co_return fail(std::move(qr.error()));
    co_return LinkOffer{link_id, std::move(code_text), std::move(*qr)};
  });
  if (words) words->clear();
  co_return result;
}

Task<Result<std::string>> e2e_link_approve_step(CoreClient& client, ChatParts chat) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  auto state = link_state(*slot);
  SessionCore& core = client.session;
  auto step = [&]() {
    return with_session_token(core, [&](std::string_view token) { return serve_link_step(client, *slot, *state, token); });
  };
  auto number = co_await step();
  // A joined result triggers a second step right after the wake. If that one is still waiting too,
  // the caller is told "moving": 3, wake, 3 becomes 4.
  if (number && *number == kJoined) {
    // The worker's inbox pass brings the new computer's joins into this computer's groups.
    if (auto* engine = engine_of(chat)) engine->wake_worker(chat);
    number = co_await step();
    if (number && *number == kJoined) number = kMoving;
  }
  if (!number) co_return fail(std::move(number.error()));
  co_return std::string(step_word(*number));
}

Task<Result<void>> e2e_link_abort(CoreClient& client) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  auto state = link_state(*slot);
  SessionCore& core = client.session;
  auto token = co_await current_token(core);
  // Checked before the slot is touched, so without a token the served link stays as it was.
  if (!token) co_return fail(ClientError::wrong_state());
  std::optional<ServedLink> taken;
  {
    auto served = co_await state->served_lock.lock();
    taken = std::move(state->served_slot);
    // Moving from an optional leaves it engaged, so without the reset the next step would serve an
    // emptied link.
    state->served_slot.reset();
  }
  // Runs after the lock is released. A failed delete is ignored, and aborting with nothing served
  // succeeds.
  if (taken) (void)co_await delete_link_api(core.api, token->view(), taken->link_id);
  co_return Result<void>{};
}

}  // namespace murmelo::core
