#include "e2e_engine/worker/encrypted_send.h"

#include "e2e_engine/groups/joins.h"
#include "e2e_engine/worker/inbox_pass.h"
#include "e2e_engine/worker/maintenance.h"
#include "chat/deletion/deletion.h"
#include "e2e_engine/identity/group_chat.h"
#include "groups/inbox.h"
#include "identity/device_identity.h"
#include "logging/log.h"
#include "payload/padding.h"
#include "trust/identity.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kTarget = "murmelo_core::e2e";
constexpr std::size_t kMaxSentSeqs = 256;

bool is_code(const ClientError& e, std::string_view code) {
  const auto* s = e.get<ClientError::Server>();
  return s && s->code == code;
}

template <class T>
std::unexpected<ClientError> local(const e2e::E2eResult<T>& r) {
  return std::unexpected(app_error_from_e2e(r.error()));
}

}  // namespace

Task<Result<std::optional<Uuid>>> send_encrypted_message(SessionCore& core, EngineSlot& slot, EngineGuard& guard,
                                                         std::string_view token, const Uuid& chat_id,
                                                         const Uuid& client_msg_id, const GroupBytes& group_id,
                                                         const GroupBytes& plaintext, const e2e::payload::Body& body,
                                                         Posted* answer_out, InboxPassResult* read_out) {
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  const std::string key = client_msg_id.to_string();
  GroupBytes group = group_id;
  int conflicts = 0;
  bool commits_read = false;
  Posted posted;
  for (;;) {
    auto ciphertext = e2e::groups::journal_outgoing_message(engine->store, key, group, plaintext);
    if (!ciphertext) co_return local(ciphertext);
    auto answer = co_await send_e2e_message(core.api, token, chat_id, message_post_for(*ciphertext, client_msg_id, body));
    if (answer) {
      posted = std::move(*answer);
      if (answer_out) *answer_out = posted;
      break;
    }
    if (is_code(answer.error(), codes::e2e_epoch_conflict) && conflicts < 2) {
      ++conflicts;
      if (conflicts == 1) {
        // The inbox moves the group on; what it read is the caller's to show.
        auto r = co_await run_inbox_pass(core, guard, token);
        if (read_out) merge_inbox_results(*read_out, std::move(r.result));
        if (r.error) co_return std::unexpected(std::move(*r.error));
        // A chat whose missed commits wait for the service waits with its text too: a
        // join now would give up that epoch's texts for good. The journal sends it once
        // the commits are read.
        engine = guard.engine();
        if (!engine) co_return std::unexpected(ClientError::wrong_state());
        // Once its wait is over the commits are read again below: a wait nothing else
        // ends (no item of the chat comes) would hold the text for good.
        if (auto w = engine->commit_waits.find(chat_id);
            w != engine->commit_waits.end() && std::chrono::steady_clock::now() < w->second.not_before)
          co_return std::unexpected(ClientError::code(codes::e2e_commits_waiting));
      } else {
        // Still behind after reading everything: a commit was missed or refused here.
        // The service may still hold it: read, it keeps that epoch's texts readable.
        engine = guard.engine();
        if (!engine) co_return std::unexpected(ClientError::wrong_state());
        // Items that wait here for a member's keys (a changed code) are no missed
        // commit: the join below refuses with their code and keeps the group.
        auto awaited = e2e::groups::users_awaited_in_chat(engine->store, chat_id.to_string());
        if (!awaited) co_return local(awaited);
        if (awaited->empty() && !commits_read) {
          commits_read = true;
          std::vector<std::string> added;
          auto caught = co_await read_missed_commits(core.api, token, *engine, chat_id, added);
          engine = guard.engine();
          if (!engine) co_return std::unexpected(ClientError::wrong_state());
          if (failed_here(caught))
            co_return std::unexpected(std::move(caught.error()));
          if (caught && *caught == MissedCommits::moved) {
            engine->commit_waits.erase(chat_id);
            // Someone no longer in the chat whom the commits let in goes out first: the
            // journal sends the text after the sync that takes them out.
            auto roster = e2e::groups::read_group_roster(engine->store, group);
            if (!roster) co_return local(roster);
            for (const auto& identity : added) {
              auto ids = e2e::trust::parse_identity(std::string_view(identity));
              if (*roster && ids && !(*roster)->contains(ids->user_id)) {
                note_departure(slot, chat_id);
                co_return std::unexpected(ClientError::code(codes::e2e_commits_waiting));
              }
            }
            // Posted again at the epoch read; behind once more, it is joined.
            --conflicts;
            continue;
          }
          if ((!caught || *caught == MissedCommits::wrong) && note_failed_commit_read(*engine, chat_id, caught))
            co_return std::unexpected(ClientError::code(codes::e2e_commits_waiting));
        }
        // The commits are gone, or the service kept answering wrongly: this device joins
        // the chat's group again and sends into it.
        auto rejoined = co_await rejoin_chat_group(core.api, token, *engine, chat_id);
        if (!rejoined) co_return std::unexpected(std::move(rejoined.error()));
        group = std::move(*rejoined);
      }
      engine = guard.engine();
      if (!engine) co_return std::unexpected(ClientError::wrong_state());
      continue;
    }
    if (is_code(answer.error(), codes::conversation_slow_mode) || is_code(answer.error(), codes::conversation_admins_only) ||
        is_code(answer.error(), codes::conversation_restricted)) {
      if (auto d = e2e::groups::delete_outbox_message(engine->store, key); !d) co_return local(d);
    }
    co_return std::unexpected(std::move(answer.error()));
  }
  if (const auto* del = std::get_if<e2e::payload::Body::Delete>(&body.value)) {
    auto gone = co_await delete_message_api(core.api, token, Uuid(del->target.bytes));
    if (!gone) {
      const std::string code = client_error_code(gone.error());
      if (code != codes::message_deleted && code != codes::message_edit_window_expired && code != codes::message_not_found)
        co_return std::unexpected(std::move(gone.error()));
    }
  }
  {
    std::lock_guard lock(slot.known_seqs.mutex);
    auto& sent = slot.known_seqs.sent[chat_id];
    sent.insert(posted.seq);
    while (sent.size() > kMaxSentSeqs) sent.erase(sent.begin());
  }
  std::optional<Uuid> local_id;
  if (auto target = body.target()) {
    local_id = Uuid(target->bytes);
  } else if (posted.message_id) {
    local_id = posted.message_id;
  } else {
    // The service took the message without naming it: the plaintext and its journal row
    // stay, so the next journal pass posts it again and learns its id.
    logging::logger(kTarget)->warn("an encrypted send was answered without a message id client_msg_id={}", key);
    co_return std::optional<Uuid>{};
  }
  auto ids = e2e::identity::parse_device_ids(engine->user.to_string(), engine->device.to_string());
  if (!ids) co_return local(ids);
  const std::string sender = e2e::identity::identity_string(ids->user_id, ids->device_id);
  if (auto s = co_await store_decrypted_body(core, guard, chat_id, *local_id, posted.message_seq.value_or(posted.seq), posted.seq,
                                             sender, posted.created_at, body);
      !s)
    co_return std::unexpected(std::move(s.error()));
  if (auto d = e2e::groups::delete_outbox_message(engine->store, key); !d) co_return local(d);
  co_return local_id;
}

}  // namespace murmelo::core
