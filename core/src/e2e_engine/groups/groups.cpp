/*
 * Starts encryption for a chat and brings the group's journaled commits to the service.
 * start_chat_encryption checks that the chat qualifies, takes the engine lock and runs
 * start_locked, which claims key packages, trusts their devices, builds the group in the local
 * store and posts it. A start or commit is journaled before the post, marked accepted after it and
 * merged last, so settle_journaled_commit can pick up a run that was cut short at either point.
 * Functions taking an OpenEngine work on an engine whose lock the caller holds. message_post_for
 * stands apart: it derives the fields sent beside a ciphertext.
 */
#include "e2e_engine/groups/groups.h"

#include <algorithm>
#include <set>

#include "chat/chat_list/refresh.h"
#include "chat/conversation/conversation_fetch.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/groups/stored_messages.h"
#include "e2e_engine/identity/group_chat.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

namespace groups = e2e::groups;
using groups::JournaledCommit;
using groups::JournalKind;

constexpr std::string_view kTarget = "murmelo_core::e2e";
// The most users named in one claim request.
constexpr std::size_t kClaimChunk = 100;

// Null for errors that are not an answer of the service, so callers must test it before reading a
// code or status.
const ClientError::Server* server_error(const ClientError& e) { return e.get<ClientError::Server>(); }

// For failed results only: reading the error of a result that holds a value is undefined.
template <class T>
std::unexpected<ClientError> local(const e2e::E2eResult<T>& r) {
  return std::unexpected(app_error_from_e2e(r.error()));
}

std::uint16_t suite_of(const OpenEngine& engine) { return engine.store.suite(); }

// The chat's kind and, for a direct chat, the other user, from the chat list.
struct Listed {
  ConversationKind kind = ConversationKind::other;
  std::optional<Uuid> other_user;
};

// Copies out what is needed and lets go of the state lock, so it is not held during the requests
// that follow. None means that the chat is not in the list.
Task<std::optional<Listed>> listed_chat(ChatParts chat, const Uuid& id) {
  auto state = co_await chat.state.lock();
  auto s = state->summaries.find(id);
  if (s == state->summaries.end()) co_return std::nullopt;
  Listed out{s->second.kind, std::nullopt};
  if (s->second.other_user) out.other_user = s->second.other_user->id;
  co_return out;
}

// Where a repeated start finds the chat's bound group.
enum class Bound { none, started, settled };

// A chat that already has its group: a journaled start is posted again (or only merged
// once the service accepted it), an accepted group ends the start; a group that the
// service never saw and that nothing journals goes, so the start begins afresh.
Task<Result<Bound>> settle_bound_group(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                       const Uuid& conversation_id) {
  auto bound = groups::group_for_chat(engine.store, conversation_id.to_string());
  if (!bound) co_return local(bound);
  if (!*bound) co_return Bound::none;
  const auto& group_id = **bound;
  auto rows = groups::read_journaled_commits(engine.store, group_id);
  if (!rows) co_return local(rows);
  // Only the first journaled row decides. A start is settled whether accepted or not, any other
  // kind only if it is accepted and just waits for its merge.
  if (!rows->empty() && (rows->front().kind == JournalKind::start || rows->front().accepted)) {
    auto settled = co_await settle_journaled_commit(api, token, engine, rows->front());
    if (!settled) co_return std::unexpected(std::move(settled.error()));
    co_return Bound::settled;
  }
  auto accepted = groups::group_accepted(engine.store, group_id);
  if (!accepted) {
    // A binding to a group the store does not know counts as no group at all.
    if (accepted.error().is<e2e::E2eError::UnknownGroup>()) co_return Bound::none;
    co_return local(accepted);
  }
  if (*accepted) co_return Bound::started;
  if (rows->empty()) {
    if (auto d = groups::discard_unaccepted_group(engine.store, group_id); !d) co_return local(d);
    co_return Bound::none;
  }
  // Not accepted, yet a commit other than a start is journaled: the group is left alone and the
  // chat counts as started.
  co_return Bound::started;
}

// The claimed key packages that pass their checks; the others are logged and left.
struct Usable {
  std::vector<GroupBytes> key_packages;
  std::set<Uuid> users;
};
// The packages are passed on in the order of `claimed`, so an index reported as skipped points at
// the same place in both lists.
e2e::E2eResult<Usable> usable_key_packages(OpenEngine& engine, const GroupBytes& group_id,
                                           const std::vector<ClaimedKeyPackage>& claimed) {
  std::vector<GroupBytes> all;
  for (const auto& c : claimed) all.push_back(c.key_package.bytes);
  auto sorted = groups::sort_key_packages(engine.store, group_id, all);
  if (!sorted) return std::unexpected(sorted.error());
  std::set<std::size_t> skipped;
  for (const auto& [index, reason] : sorted->skipped) {
    skipped.insert(index);
    logging::logger(kTarget)->warn("key package left out user={} device={} reason={}", claimed[index].user_id.to_string(),
                 claimed[index].device_id.to_string(), reason);
  }
  Usable out{std::move(sorted->usable), {}};
  // One good package is enough for a user to count: with packages 0 and 1 from the same user and 0
  // skipped, the user is still in the set.
  for (std::size_t i = 0; i < claimed.size(); ++i)
    if (!skipped.contains(i)) out.users.insert(claimed[i].user_id);
  return out;
}

struct StartPlan {
  std::vector<Uuid> claim;   // whose key packages to claim, own id last
  std::vector<Uuid> roster;  // the chat's members, own id first for a direct chat
  std::optional<Uuid> peer;  // a direct chat's other user, who must have a key package
};

// The start under the engine lock: claims, trust, the group, its devices, the post.
Task<Result<void>> start_locked(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                const Uuid& conversation_id, const StartPlan& plan) {
  // Checked first, so without an own identity no key packages are claimed.
  if (!e2e::identity::load_own_identity(engine.store)) co_return std::unexpected(ClientError::code(codes::e2e_needs_setup));
  auto bound = co_await settle_bound_group(api, token, engine, conversation_id);
  if (!bound) co_return std::unexpected(std::move(bound.error()));
  // The start from an earlier run has now gone through, so this call has nothing left to do and
  // succeeds.
  if (*bound == Bound::settled) co_return Result<void>{};
  if (*bound == Bound::started) co_return std::unexpected(ClientError::code(codes::e2e_already_started));

  std::vector<ClaimedKeyPackage> claimed;
  // Claims in slices: 250 users make three requests of 100, 100 and 50. A failed slice ends the
  // start before a group exists.
  for (std::size_t i = 0; i < plan.claim.size(); i += kClaimChunk) {
    std::vector<Uuid> chunk(plan.claim.begin() + static_cast<std::ptrdiff_t>(i),
                            plan.claim.begin() + static_cast<std::ptrdiff_t>(std::min(plan.claim.size(), i + kClaimChunk)));
    auto items = co_await claim_key_packages(api, token, suite_of(engine), chunk);
    if (!items) co_return std::unexpected(std::move(items.error()));
    for (auto& item : *items) claimed.push_back(std::move(item));
  }
  const auto has_items_of = [&](const Uuid& user) {
    return std::ranges::any_of(claimed, [&](const ClaimedKeyPackage& c) { return c.user_id == user; });
  };
  // Tested before the group is created, so there is nothing to discard yet.
  if (plan.peer && !has_items_of(*plan.peer)) co_return std::unexpected(ClientError::code(codes::e2e_members_not_ready));
  std::vector<Uuid> trusted;
  // In a direct chat the peer is trusted first, and the own user only if packages of theirs came
  // back. In a group it is everyone with a claimed package; members without one do not hold up the
  // start.
  if (plan.peer) {
    trusted.push_back(*plan.peer);
    if (has_items_of(engine.user)) trusted.push_back(engine.user);
  } else {
    std::set<Uuid> users;
    for (const auto& c : claimed) users.insert(c.user_id);
    trusted.assign(users.begin(), users.end());
  }
  // Trust comes before the group is built, so a failure here leaves no group behind.
  for (const auto& user : trusted)
    if (auto t = co_await trust_user_devices(api, token, engine, user); !t) co_return t;

  auto group_id = groups::create_chat_group(engine.store, conversation_id.to_string());
  if (!group_id) co_return local(group_id);
  if (auto b = groups::bind_group_to_chat(engine.store, *group_id, conversation_id.to_string()); !b) co_return local(b);
  auto usable = usable_key_packages(engine, *group_id, claimed);
  // From here on a failed step discards the new group, so that the chat does not stay bound to it.
  // The discard's own result is ignored because the first error is the one to report; a group left
  // over without a journaled commit is discarded by settle_bound_group at the next start.
  if (!usable) {
    (void)groups::discard_unaccepted_group(engine.store, *group_id);
    co_return local(usable);
  }
  // The peer had packages, but none passed the checks. Starting anyway would make a direct chat
  // that the other person cannot read.
  if (plan.peer && !usable->users.contains(*plan.peer)) {
    (void)groups::discard_unaccepted_group(engine.store, *group_id);
    co_return std::unexpected(ClientError::code(codes::e2e_members_not_ready));
  }
  // Without usable packages there is nobody to add, and an empty start is journaled instead. Both
  // branches yield a journaled bundle, which is what allows the post to be repeated later.
  e2e::E2eResult<JournaledCommit> bundle =
      usable->key_packages.empty() ? groups::journal_empty_start(engine.store, *group_id)
                                   : groups::add_group_devices(engine.store, *group_id, usable->key_packages,
                                                               JournalKind::start);
  if (!bundle) {
    (void)groups::discard_unaccepted_group(engine.store, *group_id);
    co_return local(bundle);
  }
  // Takes in the chat's members from the plan, including those who had no key package and are not
  // in the group yet.
  std::vector<std::string> roster;
  for (const auto& u : plan.roster) roster.push_back(u.to_string());
  if (auto r = groups::replace_group_roster(engine.store, *group_id, roster); !r) co_return local(r);
  auto accepted = co_await post_e2e_start(api, token, engine, conversation_id, *bundle);
  if (!accepted) co_return std::unexpected(std::move(accepted.error()));
  co_return Result<void>{};
}

}  // namespace

// Posts the start and brings the store in line with the answer: accepted means mark and merge,
// refused means discard. Without a clear refusal, such as a lost connection or a 503, the group
// and its journaled start stay, and the next start posts them again.
Task<Result<Accepted>> post_e2e_start(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                      const Uuid& conversation_id, const JournaledCommit& bundle) {
  StartRequest request{bundle.group_id, suite_of(engine), std::nullopt, bundle.welcome, bundle.group_info};
  // An empty commit message means that there is no commit, so the field is left out instead of
  // sent empty.
  if (!bundle.commit_msg.empty()) request.commit = bundle.commit_msg;
  auto answer = co_await send_e2e_start(api, token, conversation_id, request);
  if (answer) {
    // Recorded before the merge: an accepted start is never posted again.
    if (auto m = groups::mark_commit_accepted(engine.store, bundle.group_id); !m) co_return local(m);
    if (auto m = groups::merge_pending_commit(engine.store, bundle.group_id); !m) co_return local(m);
    co_return answer;
  }
  const auto* s = server_error(answer.error());
  // The chat already has a group at the service, so the local one has no use and goes.
  if (s && s->code == codes::e2e_already_started) {
    if (auto d = groups::discard_unaccepted_group(engine.store, bundle.group_id); !d) co_return local(d);
    co_return std::unexpected(ClientError::code(codes::e2e_already_started));
  }
  if (s && s->status >= 400 && s->status <= 499) (void)groups::discard_unaccepted_group(engine.store, bundle.group_id);
  co_return answer;
}

// The counterpart of post_e2e_start for a group that already runs: a refusal drops the pending
// commit but keeps the group.
Task<Result<Accepted>> post_commit(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                   const JournaledCommit& commit, const Uuid& conversation_id) {
  auto answer = co_await send_commit(api, token, conversation_id, commit.commit_msg, commit.welcome, commit.group_info);
  if (answer) {
    // Recorded before the merge: a failed merge is retried here, never posted again.
    if (auto m = groups::mark_commit_accepted(engine.store, commit.group_id); !m) co_return local(m);
    if (auto m = groups::merge_pending_commit(engine.store, commit.group_id); !m) co_return local(m);
    co_return answer;
  }
  const auto* s = server_error(answer.error());
  // A refused commit would be refused again, so it is dropped; an epoch conflict drops it whatever
  // the status. A 429 or a 5xx says nothing against the commit itself, which stays journaled. So
  // 403 drops it, while 429 and 503 keep it.
  if (s && (s->code == codes::e2e_epoch_conflict || (s->status >= 400 && s->status <= 499 && s->status != 429))) {
    if (auto d = groups::drop_pending_commit(engine.store, commit.group_id); !d) co_return local(d);
  }
  co_return answer;
}

Task<Result<void>> settle_journaled_commit(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                           const JournaledCommit& row) {
  // The service already has this commit, so only the local merge is missing; posting it a second
  // time would be wrong.
  if (row.accepted) {
    if (auto m = groups::merge_pending_commit(engine.store, row.group_id); !m) co_return local(m);
    co_return Result<void>{};
  }
  auto chat = chat_for_group(engine.store, row.group_id);
  if (!chat) co_return std::unexpected(std::move(chat.error()));
  const std::optional<Uuid> conversation = *chat;
  // Without a chat bound to the group there is no path to post to.
  if (!conversation) co_return std::unexpected(ClientError::code(codes::e2e_not_found));
  auto answer = row.kind == JournalKind::start ? co_await post_e2e_start(api, token, engine, *conversation, row)
                                               : co_await post_commit(api, token, engine, row, *conversation);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Result<void>{};
}

// Chat details are fetched before the engine lock is taken, so the lock is not held for that
// request. The list reload comes after the lock is released.
Task<Result<void>> start_chat_encryption(ChatParts chat, const Uuid& conversation_id) {
  auto listed = co_await listed_chat(chat, conversation_id);
  if (!listed) co_return std::unexpected(ClientError::code(codes::e2e_not_found));
  auto slot = co_await open_engine(chat.session);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  // A direct chat needs a known other user. A group is allowed only when the engine's e2e_mode_all
  // is set, and other kinds of chat are refused.
  if (listed->kind == ConversationKind::dm) {
    if (!listed->other_user) co_return std::unexpected(ClientError::code(codes::e2e_not_found));
  } else if (listed->kind != ConversationKind::group || !(*slot)->e2e_mode_all) {
    co_return std::unexpected(ClientError::code(codes::e2e_not_allowed));
  }
  auto token = co_await current_token(chat.session);
  if (!token) co_return std::unexpected(ClientError::wrong_state());
  const ApiContext api = chat.session.api;

  StartPlan plan;
  std::vector<Uuid> members;
  if (listed->kind == ConversationKind::group) {
    auto conversation = co_await get_conversation(api, token->view(), conversation_id);
    if (!conversation) {
      co_await after_session_answer(chat.session, token->view(), &conversation.error());
      co_return std::unexpected(std::move(conversation.error()));
    }
    // Refused before its members are collected or any key package is claimed.
    if (conversation->large) co_return std::unexpected(ClientError::code(codes::e2e_not_allowed));
    for (const auto& m : conversation->members) members.push_back(m.user.id);
  }

  // Declared outside the block so that it outlives the guard: the engine lock is gone before the
  // session handling and the list reload run.
  Result<void> result;
  {
    auto guard = co_await lock_engine(*slot);
    OpenEngine* engine = guard.engine();
    // The engine can close between open_engine and the lock, so the guard may hold none.
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
    if (listed->other_user) {
      plan.peer = listed->other_user;
      plan.claim = {*listed->other_user, engine->user};
      plan.roster = {engine->user, *listed->other_user};
    } else {
      // The set removes duplicates, and the own id is taken out and put back at the end. Members
      // A, me, B become A, B, me, and the own id is there exactly once even if the service's list
      // lacks it.
      std::set<Uuid> others(members.begin(), members.end());
      others.erase(engine->user);
      plan.claim.assign(others.begin(), others.end());
      plan.claim.push_back(engine->user);
      plan.roster = plan.claim;
    }
    result = co_await start_locked(api, token->view(), *engine, conversation_id, plan);
  }
  // A null error stands for success.
  co_await after_session_answer(chat.session, token->view(), result ? nullptr : &result.error());
  if (!result) co_return result;
  // The service holds the group now: a chat list that does not reload is only logged.
  if (auto r = co_await refresh_chat_list(chat); !r)
    logging::logger(kTarget)->warn("the chat list did not reload after encryption started code={}", client_error_code(r.error()));
  co_return Result<void>{};
}

// The service cannot read the ciphertext, so what it needs to know is repeated beside it: the
// message replied to, the attachments and whether this is a control message. These fields are
// therefore not hidden from it.
MessagePost message_post_for(const GroupBytes& ciphertext, const Uuid& client_msg_id, const e2e::payload::Body& body) {
  MessagePost post{ciphertext, client_msg_id, std::nullopt, false, {}};
  using B = e2e::payload::Body;
  const auto id = [](const e2e::payload::MessageId& m) { return Uuid(m.bytes); };
  std::visit(
      [&](const auto& v) {
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, B::Text>) {
          if (v.reply) post.reply_to_id = id(*v.reply);
        } else if constexpr (std::is_same_v<T, B::Files>) {
          if (v.reply) post.reply_to_id = id(*v.reply);
          // Two files of which the first has a thumbnail give file 1, thumbnail 1, file 2.
          for (const auto& f : v.files) {
            post.attachment_ids.push_back(Uuid(f.upload.bytes));
            if (f.thumb) post.attachment_ids.push_back(Uuid(f.thumb->upload.bytes));
          }
        } else if constexpr (!std::is_same_v<T, B::Poll>) {
          // Reached by the body kinds not named above. A kind added to Body lands here as well, so
          // one that should appear as a message needs its own branch.
          post.control = true;
        }
      },
      body.value);
  return post;
}

}  // namespace murmelo::core
