#include "e2e_engine/worker/maintenance.h"

#include <algorithm>
#include <chrono>

#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/inbox_records.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/worker/inbox_pass.h"
#include "groups/group_store.h"
#include "identity/device_identity.h"
#include "logging/log.h"
#include "session/session_end.h"
#include "trust/identity.h"

namespace murmelo::core {
namespace {

namespace groups = e2e::groups;
constexpr std::string_view kTarget = "murmelo_core::e2e";

bool server_code(const ClientError& e, std::string_view code) {
  const auto* s = e.get<ClientError::Server>();
  return s && s->code == code;
}

// The member sync under the held engine lock.
Task<Result<MemberSync>> sync_locked(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                     const Uuid& chat_id, bool force) {
  if (!e2e::identity::load_own_identity(engine.store)) co_return MemberSync{};
  const std::string chat = chat_id.to_string();
  auto bound = groups::group_for_chat(engine.store, chat);
  if (!bound) co_return std::unexpected(app_error_from_e2e(bound.error()));
  if (!*bound) co_return MemberSync{};
  const GroupBytes group_id = **bound;
  if (!e2e::identity::load_group(engine.store, group_id)) co_return MemberSync{};

  auto members = co_await chat_member_ids(api, token, chat_id);
  if (!members) co_return std::unexpected(std::move(members.error()));
  std::vector<std::string> roster;
  roster.reserve(members->size());
  for (const auto& m : *members) roster.push_back(m.to_string());
  if (auto r = groups::replace_group_roster(engine.store, group_id, roster); !r)
    co_return std::unexpected(app_error_from_e2e(r.error()));
  auto own = e2e::identity::load_own_identity(engine.store);
  if (!own) co_return std::unexpected(app_error_from_e2e(own.error()));
  auto identities = groups::group_member_identities(engine.store, group_id);
  if (!identities) co_return std::unexpected(app_error_from_e2e(identities.error()));

  std::vector<e2e::trust::DeviceIds> present;
  std::vector<groups::DeviceRef> departed;
  for (const auto& text : *identities) {
    auto ids = e2e::trust::parse_identity(std::string_view(text));
    if (!ids) continue;
    const auto user = Uuid::parse(ids->user_id);
    if (user && std::ranges::find(*members, *user) != members->end()) present.push_back(*ids);
    else departed.push_back(groups::DeviceRef{ids->user_id, ids->device_id});
  }
  if (departed.empty()) co_return MemberSync{};

  std::ranges::sort(present, {}, &e2e::trust::DeviceIds::device_id);
  const auto mine = std::ranges::find(present, own->device_id, &e2e::trust::DeviceIds::device_id);
  const auto position = static_cast<std::uint64_t>(mine - present.begin());
  if (position != 0 && !force) co_return MemberSync{MemberSync::Kind::Wait, position, 0};

  auto commit = groups::remove_group_devices(engine.store, group_id, departed);
  if (!commit) co_return std::unexpected(app_error_from_e2e(commit.error()));
  auto posted = co_await post_commit(api, token, engine, *commit, chat_id);
  if (posted) co_return MemberSync{MemberSync::Kind::Removed, 0, departed.size()};
  if (server_code(posted.error(), codes::e2e_epoch_conflict)) co_return MemberSync{MemberSync::Kind::Wait, 0, 0};
  co_return std::unexpected(std::move(posted.error()));
}

}  // namespace

Task<Result<std::vector<Uuid>>> maintain_encrypted_chats(SessionCore& session, const ApiContext& api,
                                                         std::string_view token, std::shared_ptr<EngineSlot> slot,
                                                         const std::vector<Uuid>& chats, InboxPassResult& read) {
  auto guard = co_await lock_engine(std::move(slot));
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  // A pass waiting for this lock may hold the commit that moves a group on: read
  // before a group is taken for fallen behind, else the group is joined around it and
  // what was sent at its epoch never reads here.
  // A chat whose missed commits the pass could not read waits for its next read: not
  // joined around them meanwhile.
  const Uuid* current = nullptr;
  const ReadInbox read_inbox = [&]() -> Task<Result<void>> {
    auto pass = co_await run_inbox_pass(session, guard, token);
    merge_inbox_results(read, std::move(pass.result));
    if (pass.error) co_return std::unexpected(std::move(*pass.error));
    OpenEngine* open = guard.engine();
    if (!open) co_return std::unexpected(ClientError::wrong_state());
    if (auto w = current ? open->commit_waits.find(*current) : open->commit_waits.end();
        w != open->commit_waits.end() && std::chrono::steady_clock::now() < w->second.not_before)
      co_return std::unexpected(ClientError::code(codes::e2e_not_ready));
    if (!current) co_return Result<void>{};
    // Still behind with nothing of it in the inbox (a start after a commit was missed):
    // the service's missed commits are read first, as a pass reads them for a text ahead
    // of its group, and a read that fails or answers wrongly waits as there. Only a
    // service that holds none of them leaves the join to do at once.
    std::vector<std::string> added;
    auto caught = co_await read_missed_commits(api, token, *open, *current, added);
    open = guard.engine();
    if (!open) co_return std::unexpected(ClientError::wrong_state());
    if (failed_here(caught)) co_return std::unexpected(std::move(caught.error()));
    if (caught && *caught != MissedCommits::wrong) {
      open->commit_waits.erase(*current);
      co_return Result<void>{};
    }
    if (note_failed_commit_read(*open, *current, caught)) co_return std::unexpected(ClientError::code(codes::e2e_not_ready));
    co_return Result<void>{};
  };
  std::vector<Uuid> not_joined;
  // A device without an identity has no groups to keep.
  if (!e2e::identity::load_own_identity(engine->store)) co_return not_joined;
  // The account's own directory tells which of its computers were removed.
  if (auto own = co_await trust_user_devices(api, token, *engine, engine->user); !own)
    co_return std::unexpected(std::move(own.error()));
  for (const auto& chat_id : chats) {
    const std::string chat = chat_id.to_string();
    // A chat without a group here, or whose group fell behind the service's (a commit
    // missed or refused), is joined again; a current one stays as it is.
    current = &chat_id;
    auto joined = co_await rejoin_chat_group(api, token, *engine, chat_id, read_inbox);
    current = nullptr;
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
    if (!joined) {
      if (server_code(joined.error(), codes::e2e_not_encrypted)) continue;
      logging::logger(kTarget)->info("an encrypted chat not joined yet error={} chat={}", client_error_code(joined.error()),
                   chat);
      not_joined.push_back(chat_id);
      continue;
    }
    auto removal = groups::remove_revoked_devices(engine->store, *joined);
    if (!removal) co_return std::unexpected(app_error_from_e2e(removal.error()));
    if (!*removal) continue;
    if (auto posted = co_await post_commit(api, token, *engine, **removal, chat_id); !posted)
      logging::logger(kTarget)->info("old computers not removed yet error={} chat={}", client_error_code(posted.error()),
                   chat);
  }
  co_return not_joined;
}

void note_departure(EngineSlot& slot, const Uuid& chat_id) {
  std::lock_guard lock(slot.departures_mutex);
  slot.departures.insert(chat_id);
}

void departure_settled(EngineSlot& slot, const Uuid& chat_id) {
  std::lock_guard lock(slot.departures_mutex);
  slot.departures.erase(chat_id);
}

Task<Result<void>> settle_departure(const ApiContext& api, std::string_view token, EngineSlot& slot,
                                    OpenEngine& engine, const Uuid& chat_id) {
  {
    std::lock_guard lock(slot.departures_mutex);
    if (!slot.departures.contains(chat_id)) co_return Result<void>{};
  }
  auto synced = co_await sync_locked(api, token, engine, chat_id, true);
  if (!synced) co_return std::unexpected(std::move(synced.error()));
  // Wait: another device's removal came first; the post meets the new epoch, reads it
  // from the inbox and follows it.
  if (synced->kind != MemberSync::Kind::Wait) departure_settled(slot, chat_id);
  co_return Result<void>{};
}

Task<Result<MemberSync>> sync_group_members(SessionCore& session, std::shared_ptr<EngineSlot> slot, const Uuid& chat_id,
                                            bool force) {
  auto token = co_await current_token(session);
  if (!token) co_return std::unexpected(ClientError::wrong_state());
  const ApiContext api = clone_api_context(session.api);
  Result<MemberSync> result = std::unexpected(ClientError::wrong_state());
  {
    auto guard = co_await lock_engine(std::move(slot));
    if (OpenEngine* engine = guard.engine()) result = co_await sync_locked(api, token->view(), *engine, chat_id, force);
  }
  co_await after_session_answer(session, token->view(), result ? nullptr : &result.error());
  co_return result;
}

}  // namespace murmelo::core
