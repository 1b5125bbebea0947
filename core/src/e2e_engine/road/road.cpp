#include "e2e_engine/road/road.h"

#include "e2e_engine/road/awaited_groups.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>

#include "chat/chat_list/refresh.h"
#include "chat/state/encrypted_check.h"
#include "chat/files/file_cache.h"
#include "e2e_engine/road/history_reads.h"
#include "e2e_engine/files/file_message.h"
#include "e2e_engine/worker/maintenance.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/worker/encrypted_send.h"
#include "e2e_engine/worker/inbox_pass.h"
#include "e2e_engine/worker/worker.h"
#include "groups/group_store.h"
#include "identity/device_identity.h"
#include "json/unix_time.h"
#include "logging/log.h"
#include "payload/padding.h"
#include "payload/references.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

namespace pl = e2e::payload;
constexpr std::string_view kTarget = "murmelo_core::e2e";
constexpr std::string_view kChatTarget = "murmelo_core::chat::e2e";

// Kept until a send sees them, the oldest dropped past a bound: a discard that no
// send races leaves only its mark.
constexpr std::size_t kMaxDiscards = 1024;
// The reads of a waiting Welcome before a first send joins a chat's group, and the
// pause that grows between them.
constexpr int kWelcomeReads = 3;
constexpr std::chrono::milliseconds kWelcomeReadPause{300};

pl::MessageId message_id_of(const Uuid& id) {
  pl::MessageId m;
  m.bytes = id.bytes();
  return m;
}

// The session's epilogue of a request made with `token`.
Task<void> after_answer(ChatParts chat, std::string_view token, const ClientError* error) {
  co_await after_session_answer(chat.session, token, error);
}

}  // namespace

void note_discarded(EngineSlot& slot, const Uuid& client_msg_id) {
  auto& d = slot.discards;
  std::lock_guard lock(d.mutex);
  if (!d.ids.insert(client_msg_id).second) return;
  d.order.push_back(client_msg_id);
  if (d.order.size() > kMaxDiscards) {
    d.ids.erase(d.order.front());
    d.order.pop_front();
  }
}

namespace {

// The same without taking the mark: the send under the lock still finds it.
bool discard_noted(EngineSlot& slot, const Uuid& client_msg_id) {
  auto& d = slot.discards;
  std::lock_guard lock(d.mutex);
  return d.ids.contains(client_msg_id);
}

}  // namespace

bool was_discarded(EngineSlot& slot, const Uuid& client_msg_id) {
  auto& d = slot.discards;
  std::lock_guard lock(d.mutex);
  if (d.ids.erase(client_msg_id) == 0) return false;
  std::erase(d.order, client_msg_id);
  return true;
}

namespace {

// Whether the chat has a group on this device that loads.
bool has_usable_group(OpenEngine& engine, const Uuid& conversation_id) {
  auto bound = e2e::groups::group_for_chat(engine.store, conversation_id.to_string());
  return bound && *bound && e2e::identity::load_group(engine.store, **bound).has_value();
}

struct Prepared {
  pl::Payload payload;
  GroupBytes plaintext;
};

// The payload checked as every outgoing one is (against its target's local copy when
// it has one), and padded.
Result<Prepared> finish_payload(const OpenEngine& engine, const std::string& key, pl::Payload payload,
                                const std::optional<pl::LocalTarget>& target) {
  auto ids = e2e::identity::parse_device_ids(engine.user.to_string(), engine.device.to_string());
  if (!ids) return std::unexpected(app_error_from_e2e(ids.error()));
  const std::string sender = e2e::identity::identity_string(engine.user.to_string(), engine.device.to_string());
  const std::span<const std::uint8_t> sender_bytes(reinterpret_cast<const std::uint8_t*>(sender.data()), sender.size());
  if (auto checked = pl::check_payload_references(payload, sender_bytes, key, static_cast<std::uint64_t>(json::unix_now_ms()),
                                                  target);
      !checked) {
    logging::logger(kTarget)->info("refused to send error={}", checked.error().message());
    return std::unexpected(ClientError::code(codes::e2e_not_allowed));
  }
  auto padded = pl::pad_payload(payload);
  if (!padded) return std::unexpected(app_error_from_e2e(padded.error()));
  return Prepared{std::move(payload), std::move(*padded)};
}

// A new payload of this device, checked and padded.
Task<Result<Prepared>> prepare_payload(ChatParts chat, EngineGuard& guard, const Uuid& conversation_id,
                                       const Uuid& client_msg_id, pl::Body body) {
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  pl::Payload payload{pl::kPayloadVersion, message_id_of(client_msg_id), json::unix_now_ms(), std::move(body)};
  std::optional<pl::LocalTarget> target;
  if (auto t = payload.b.target()) {
    const Uuid target_id(t->bytes);
    auto described = co_await describe_local_target(chat, guard, conversation_id, target_id);
    if (!described) co_return std::unexpected(std::move(described.error()));
    target = std::move(*described);
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
  }
  co_return finish_payload(*engine, client_msg_id.to_string(), std::move(payload), target);
}

bool kept_early(const pl::Body& body) {
  return std::holds_alternative<pl::Body::Text>(body.value) || std::holds_alternative<pl::Body::Poll>(body.value);
}

// A new message is kept before the group is joined or the post made: a send cut off
// from here on is sent after a restart. Changes to messages are not kept this way.
void keep_early(OpenEngine& engine, const Uuid& conversation_id, const std::string& key, const Prepared& p) {
  if (!kept_early(p.payload.b)) return;
  if (auto k = e2e::groups::keep_early_message(engine.store, key, conversation_id.to_string(), p.plaintext); !k)
    logging::logger(kTarget)->warn("an encrypted message was not kept before its send error={}", k.error().message());
}

// The same without the engine lock, on the engine's second connection: a pass may hold
// the lock across its requests, and a computer stopped meanwhile still sends the text
// after its restart. The send then takes the kept bytes as they are.
Task<void> keep_on_side(SessionCore& session, EngineSlot& slot, const Uuid& conversation_id,
                        const Uuid& client_msg_id, const pl::Body& body) {
  if (!kept_early(body) || slot.draining()) co_return;
  const std::shared_ptr<OpenEngine> engine = slot.current();
  if (!engine || !engine->early) co_return;
  pl::Body copy;
  if (const auto* t = std::get_if<pl::Body::Text>(&body.value)) copy.value = *t;
  else copy.value = std::get<pl::Body::Poll>(body.value);
  pl::Payload payload{pl::kPayloadVersion, message_id_of(client_msg_id), json::unix_now_ms(), std::move(copy)};
  auto prepared = finish_payload(*engine, client_msg_id.to_string(), std::move(payload), std::nullopt);
  if (!prepared) co_return;  // the send itself reports what is wrong
  const std::string key = client_msg_id.to_string();
  auto kept = co_await run_blocking(session.blocking, [&]() -> e2e::E2eResult<void> {
    std::lock_guard lock(engine->early->mutex);
    return e2e::groups::keep_early_message(engine->early->store, key, conversation_id.to_string(), prepared->plaintext);
  });
  std::fill(prepared->plaintext.begin(), prepared->plaintext.end(), std::uint8_t{0});
  if (!kept)
    logging::logger(kTarget)->info("a text was not kept before waiting for the engine error={}", kept.error().message());
}

// Before the send waits for the engine lock; a message discarded meanwhile is not kept,
// and its mark stays for the send, which then never posts it.
Task<void> keep_before_lock(SessionCore& session, EngineSlot& slot, const Uuid& conversation_id,
                            const Uuid& client_msg_id, const pl::Body& body) {
  if (discard_noted(slot, client_msg_id)) co_return;
  co_await keep_on_side(session, slot, conversation_id, client_msg_id, body);
}

pl::Body text_body(const PendingMessage& entry) {
  pl::Body::Text text{entry.body, std::nullopt, {}};
  if (entry.reply_to_id) text.reply = message_id_of(*entry.reply_to_id);
  return pl::Body{std::move(text)};
}

// The send under the engine lock; what its inbox reads stored goes into `read`.
Task<Result<SentPayload>> send_locked(ChatParts chat, std::shared_ptr<EngineSlot> slot, std::string_view token,
                                      const Uuid& conversation_id, const Uuid& client_msg_id,
                                      std::optional<pl::Body> body, InboxPassResult& read) {
  auto guard = co_await lock_engine(slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  const std::string key = client_msg_id.to_string();
  // A discard may have come while this send waited for the lock: it never goes out.
  if (was_discarded(*slot, client_msg_id)) {
    (void)e2e::groups::delete_outbox_message(engine->store, key);
    co_return std::unexpected(ClientError::code(codes::e2e_cancelled));
  }
  const ApiContext api = clone_api_context(chat.session.api);
  auto stored = e2e::groups::outbox_plaintext(engine->store, key);
  if (!stored) co_return std::unexpected(app_error_from_e2e(stored.error()));

  GroupBytes plaintext;
  pl::Payload payload;
  if (*stored) {
    // Sent again exactly as journaled, so a retry is byte-identical to the first try.
    auto decoded = pl::decode_payload(**stored);
    if (!decoded) co_return std::unexpected(app_error_from_e2e(decoded.error()));
    payload = std::move(*decoded);
    plaintext = std::move(**stored);
  } else {
    if (!body) co_return std::unexpected(ClientError::wrong_state());
    auto prepared = co_await prepare_payload(chat, guard, conversation_id, client_msg_id, std::move(*body));
    if (!prepared) co_return std::unexpected(std::move(prepared.error()));
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
    keep_early(*engine, conversation_id, key, *prepared);
    payload = std::move(prepared->payload);
    plaintext = std::move(prepared->plaintext);
  }
  if (!has_usable_group(*engine, conversation_id)) {
    // A Welcome may wait in the inbox: joined any other way first, it could never be
    // taken, nor the messages that came with it read.
    // A read that fails is tried again; only an inbox that answered lets another join
    // go ahead, else the send waits for a later try.
    std::optional<ClientError> unread;
    for (int attempt = 0; attempt < kWelcomeReads; ++attempt) {
      if (attempt > 0) {
        boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, kWelcomeReadPause * attempt);
        co_await pause.async_wait(boost::asio::use_awaitable);
      }
      auto pass = co_await run_inbox_pass(chat.session, guard, token);
      merge_inbox_results(read, std::move(pass.result));
      unread = std::move(pass.error);
      if (!unread) break;
      logging::logger(kTarget)->info("the inbox was not read before joining error={}", client_error_code(*unread));
      if (!guard.engine()) break;
    }
    if (unread) co_return std::unexpected(std::move(*unread));
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
  }
  auto group = co_await join_group_from_info(api, token, *engine, conversation_id);
  if (!group) co_return std::unexpected(std::move(group.error()));
  // A member this device removed goes out of the group before anything more is sent.
  if (auto settled = co_await settle_departure(api, token, *slot, *engine, conversation_id); !settled)
    co_return std::unexpected(std::move(settled.error()));
  engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  Posted posted;
  auto sent = co_await send_encrypted_message(chat.session, *slot, guard, token, conversation_id, client_msg_id, *group,
                                              plaintext, payload.b, &posted, &read);
  std::fill(plaintext.begin(), plaintext.end(), std::uint8_t{0});
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // Taken but not named: the journal row stays and the worker's next post learns the id.
  if (!*sent) co_return SentPayload{client_msg_id, std::move(posted), std::move(payload), true};
  co_return SentPayload{**sent, std::move(posted), std::move(payload), false};
}

// What a join gave up is told too: no later pass tells it again.
bool stored_anything(const InboxPassResult& r) {
  return !r.changed.empty() || !r.joined.empty() || !r.held.empty() || !r.missed.empty();
}

}  // namespace

Task<Result<SentPayload>> encrypt_and_send_body(ChatParts chat, std::shared_ptr<EngineSlot> slot, std::string_view token,
                                                const Uuid& conversation_id, const Uuid& client_msg_id,
                                                std::optional<pl::Body> body, InboxPassResult& read) {
  co_return co_await send_locked(chat, std::move(slot), token, conversation_id, client_msg_id, std::move(body), read);
}

Task<Result<SentPayload>> encrypt_and_send_body(ChatParts chat, std::shared_ptr<EngineSlot> slot, std::string_view token,
                                                const Uuid& conversation_id, const Uuid& client_msg_id,
                                                std::optional<pl::Body> body) {
  InboxPassResult read;
  auto sent = co_await send_locked(chat, std::move(slot), token, conversation_id, client_msg_id, std::move(body), read);
  // Stored and acknowledged by the send's own inbox reads: shown as the worker shows them.
  if (stored_anything(read) && chat.outcomes) co_await chat.outcomes->inbox_read(chat, nullptr, std::move(read));
  if (sent && sent->unconfirmed)
    if (auto* engine = engine_of(chat)) engine->wake_worker(chat);
  co_return sent;
}

pl::Body change_body(const Uuid& message_id, const EncryptedChange& change) {
  const auto target = message_id_of(message_id);
  switch (change.kind) {
    case EncryptedChange::Kind::edit:
      return pl::Body{pl::Body::Edit{target, change.text}};
    case EncryptedChange::Kind::remove:
      return pl::Body{pl::Body::Delete{target}};
    case EncryptedChange::Kind::react:
      return pl::Body{pl::Body::React{target, change.emoji, change.on}};
    case EncryptedChange::Kind::vote: {
      auto choices = change.choices;
      std::sort(choices.begin(), choices.end());
      choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
      return pl::Body{pl::Body::Vote{target, std::move(choices)}};
    }
  }
  return pl::Body{pl::Body::Delete{target}};
}

namespace {

// The chat's texts still being sent are kept before its encryption starts, which may
// take a while: a computer stopped meanwhile sends them after its restart.
Task<void> keep_pending_texts(ChatParts chat, const Uuid& conversation_id) {
  std::vector<PendingMessage> texts;
  {
    auto state = co_await chat.state.lock();
    for (const auto& p : state->pending)
      if (p.conversation_id == conversation_id && p.state.kind == PendingState::Kind::sending && !p.attachment &&
          p.attachments.empty() && !p.sticker && !p.send_at && !p.thread_root_id)
        texts.push_back(p);
  }
  if (texts.empty()) co_return;
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return;
  auto guard = co_await lock_engine(*slot);
  for (const auto& p : texts) {
    OpenEngine* engine = guard.engine();
    if (!engine) co_return;
    const std::string key = p.client_msg_id.to_string();
    auto stored = e2e::groups::outbox_plaintext(engine->store, key);
    if (!stored || *stored) continue;
    pl::Body::Text text{p.body, std::nullopt, {}};
    if (p.reply_to_id) text.reply = message_id_of(*p.reply_to_id);
    auto prepared = co_await prepare_payload(chat, guard, conversation_id, p.client_msg_id, pl::Body{std::move(text)});
    engine = guard.engine();
    if (!prepared || !engine) continue;  // the send itself reports what is wrong
    keep_early(*engine, conversation_id, key, *prepared);
    std::fill(prepared->plaintext.begin(), prepared->plaintext.end(), std::uint8_t{0});
  }
}

}  // namespace

Task<Result<void>> ensure_encrypted(EngineHandle& engine, AwaitedGroups& awaited, ChatParts chat,
                                    const Uuid& conversation_id) {
  if (awaited.awaits(conversation_id)) {
    // A new group meant to be encrypted: started first, or the send fails with the reason.
    co_await keep_pending_texts(chat, conversation_id);
    co_return co_await awaited.start(chat, conversation_id);
  }
  if (!co_await check_chat_encryption(chat, conversation_id)) co_return Result<void>{};
  co_await keep_pending_texts(chat, conversation_id);
  auto started = co_await start_chat_encryption(chat, conversation_id);
  if (started) co_return started;
  if (client_error_code(started.error()) != codes::e2e_already_started) co_return started;
  logging::logger(kChatTarget)->info("the other person encrypted this chat at the same moment; joining theirs conversation_id={}", conversation_id.to_string());
  engine.wake_worker(chat);
  co_return co_await refresh_chat_list(chat);
}

namespace {

// Opens the engine and takes the token, then sends the body with the session's epilogue;
// answers what the send did, the sent message's service form with it.
Task<EncryptedSent> send_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                              std::optional<pl::Body> body) {
  EncryptedSent out;
  auto slot = co_await open_engine(chat.session);
  if (!slot) {
    out.sent = std::unexpected(std::move(slot.error()));
    co_return out;
  }
  auto token = co_await current_token(chat.session);
  if (!token) co_return out;
  std::shared_ptr<EngineSlot> engine_slot = *slot;
  const std::string_view bearer = token->view();
  if (body) co_await keep_before_lock(chat.session, *engine_slot, conversation_id, client_msg_id, *body);
  auto sent = co_await encrypt_and_send_body(chat, engine_slot, bearer, conversation_id, client_msg_id, std::move(body),
                                             out.read);
  co_await after_answer(chat, token->view(), sent ? nullptr : &sent.error());
  if (!sent) {
    out.sent = std::unexpected(std::move(sent.error()));
    co_return out;
  }
  SentMessage m{MessageId::of(client_msg_id), MessageId::of(sent->message_id), sent->unconfirmed};
  if (!m.unconfirmed)
    m.service_form = co_await sent_service_form(chat, conversation_id, sent->message_id, client_msg_id, sent->posted,
                                                sent->payload);
  out.sent = std::move(m);
  co_return out;
}

}  // namespace

Task<void> keep_text_before_shown(ChatParts chat, const PendingMessage& entry) {
  // Only what the encrypted road sends as a text; an engine not open yet keeps it later.
  if (entry.attachment || !entry.attachments.empty() || entry.sticker || entry.send_at || entry.thread_root_id)
    co_return;
  const auto slot = engine_slot(chat.session);
  if (!slot) co_return;
  co_await keep_on_side(chat.session, *slot, entry.conversation_id, entry.client_msg_id, text_body(entry));
}

Task<EncryptedSent> send_text_entry(ChatParts chat, const PendingMessage& entry) {
  std::optional<pl::Body> body = text_body(entry);
  co_return co_await send_body(chat, entry.conversation_id, entry.client_msg_id, std::move(body));
}

Task<EncryptedSent> post_poll(ChatParts chat, const Uuid& conversation_id, std::string question,
                              std::vector<std::string> options, bool multi) {
  const Uuid client_msg_id = random_file_uuid();
  std::optional<pl::Body> body = pl::Body{pl::Body::Poll{std::move(question), std::move(options), multi}};
  co_return co_await send_body(chat, conversation_id, client_msg_id, std::move(body));
}

Task<EncryptedSent> post_change(ChatParts chat, const Uuid& conversation_id, const Uuid& message_id,
                                EncryptedChange change) {
  const Uuid client_msg_id = random_file_uuid();
  std::optional<pl::Body> body = change_body(message_id, change);
  co_return co_await send_body(chat, conversation_id, client_msg_id, std::move(body));
}

Task<void> drop_batch(FileSends& sends, ChatParts chat, const Uuid& client_msg_id) {
  if (auto slot = engine_slot(chat.session)) note_discarded(*slot, client_msg_id);
  stop_encrypted_file_message(sends, client_msg_id);
  co_return;
}

Task<Result<void>> drop_journaled_copy(ChatParts chat, const Uuid&, const Uuid& client_msg_id) {
  if (auto slot = engine_slot(chat.session)) note_discarded(*slot, client_msg_id);
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return Result<void>{};  // no engine open: nothing journaled here
  auto guard = co_await lock_engine(*slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return Result<void>{};
  auto gone = e2e::groups::delete_outbox_message(engine->store, client_msg_id.to_string());
  if (!gone) co_return std::unexpected(app_error_from_e2e(gone.error()));
  co_return Result<void>{};
}

Task<Result<void>> send_file_body(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                  std::optional<pl::Body> body) {
  auto sent = co_await send_body(chat, conversation_id, client_msg_id, std::move(body));
  if (!chat.outcomes) co_return sent.sent ? Result<void>{} : std::unexpected(std::move(sent.sent.error()));
  co_return co_await chat.outcomes->file_body_sent(chat, ChatId::of(conversation_id), MessageId::of(client_msg_id),
                                                   std::move(sent));
}

}  // namespace murmelo::core
