/*
 * Brings this device into a chat's MLS group and keeps it there: it replays commits the group
 * missed, joins by GroupInfo or by Welcome, and joins again when the held group is stale. The
 * replay and the GroupInfo join share one loop: try, learn the devices of the users whose keys are
 * missing, try again. Rejoining forgets the old state, hands over to the GroupInfo join and then
 * moves the waiting messages across; recovery runs that over the encrypted chats. Functions that
 * are given an OpenEngine rely on the caller holding the engine lock across their requests.
 */
#include "e2e_engine/groups/joins.h"

#include <algorithm>

#include "chat/chat_list/refresh.h"
#include "chat/conversation/conversation_fetch.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/groups/inbox_records.h"
#include "e2e_engine/identity/engine_handle.h"
#include "logging/log.h"
#include "mls/mls_message.h"
#include "session/authorized.h"
#include "session/session_end.h"
#include "trust/identity.h"

namespace murmelo::core {
namespace {

namespace groups = e2e::groups;
using groups::ApplyOutcome;

constexpr std::string_view kTarget = "murmelo_core::e2e";
// Counts the rounds of learning keys, not the tries: with 3, a join or a commit is tried at most
// four times, with one round between two tries.
constexpr int kMaxTrustRetries = 3;
constexpr std::string_view kNotMember = "the chat of this Welcome is not one of this account's chats";
constexpr std::string_view kOtherChat = "the group does not belong to this chat";

// Turns a failed e2e result into this layer's error, whatever its value type. Call it only on a
// result that failed: reading error() of one that holds a value is undefined.
template <class T>
std::unexpected<ClientError> local(const e2e::E2eResult<T>& r) {
  return std::unexpected(app_error_from_e2e(r.error()));
}

// Tells an error that is nothing but a code from the other kinds. trust_user_list uses it to
// choose between noting one user's failure and ending the whole run.
bool code_only(const ClientError& e) { return e.get<ClientError::Code>() != nullptr; }

template <class T>
Task<Result<T>> get(const ApiContext& api, std::string path, std::string_view token) {
  ApiCall call{HttpMethod::get, std::move(path), std::nullopt};
  co_return co_await send_read<T>(make_api_request(api, call, token), json::Rules::service);
}

// `rest` is either empty or brings its own leading slash: "/group-info" gives
// "v1/conversations/<id>/e2e/group-info".
std::string chat_path(const Uuid& id, std::string_view rest) {
  return "v1/conversations/" + id.to_string() + "/e2e" + std::string(rest);
}

// Records a Welcome as refused for good, in its own transaction.
e2e::E2eResult<ApplyOutcome> refuse_welcome(OpenEngine& engine, const std::string& item_id, std::string_view reason) {
  auto tx = e2e::identity::begin_write(engine.store);
  if (!tx) return std::unexpected(tx.error());
  // The check and the record share one transaction, so a Welcome that already has an outcome keeps
  // it and is reported as a duplicate. The early returns leave without a commit and have written
  // nothing.
  auto done = groups::is_item_processed(engine.store, item_id);
  if (!done) return std::unexpected(done.error());
  if (*done) return ApplyOutcome{ApplyOutcome::Duplicate{item_id}};
  if (auto r = groups::record_processed_item(engine.store, item_id, "refused", reason); !r)
    return std::unexpected(r.error());
  if (auto c = tx->commit(); !c) return std::unexpected(e2e::identity::sqlite_error(c.error()));
  return ApplyOutcome{ApplyOutcome::Refused{item_id, std::string(reason)}};
}

// These errors tell of this device's store or identity, not of the Welcome, so the same Welcome
// may still be joined later. An error not listed here gets the Welcome refused for good by
// join_inbox_welcome.
bool transient_e2e(const e2e::E2eError& e) {
  return e.is<e2e::E2eError::Storage>() || e.is<e2e::E2eError::Sqlite>() || e.is<e2e::E2eError::WrongDatabaseKey>() ||
         e.is<e2e::E2eError::NoIdentity>();
}

// A binding can name a group whose state is gone, as it does after forget_group. The joins
// therefore ask whether the group loads, not merely whether one is bound.
bool loads(OpenEngine& engine, const GroupBytes& group_id) {
  return e2e::identity::load_group(engine.store, group_id).has_value();
}

// Removes a stale group in one transaction; a failure is only logged.
void drop_group(OpenEngine& engine, const GroupBytes& group_id, const Uuid& chat_id) {
  auto tx = e2e::identity::begin_write(engine.store);
  if (tx && groups::remove_group_rows(engine.store, group_id) && tx->commit()) return;
  logging::logger(kTarget)->warn("a stale group was not removed chat={}", chat_id.to_string());
}

// Forgets a group this device fell out of, keeping its binding and journaled messages.
bool forget_group(OpenEngine& engine, const GroupBytes& group_id, const Uuid& chat_id) {
  // The result matters to the caller, unlike drop_group's: joining again while the old state is
  // still there would just find the old group.
  auto tx = e2e::identity::begin_write(engine.store);
  if (tx && groups::forget_group_state(engine.store, group_id) && tx->commit()) return true;
  logging::logger(kTarget)->warn("a stale group was not removed chat={}", chat_id.to_string());
  return false;
}

}  // namespace

Task<Result<Group>> fetch_chat_group(const ApiContext& api, std::string_view token, const Uuid& chat_id) {
  co_return co_await get<Group>(api, chat_path(chat_id, ""), token);
}

Task<Result<Gi>> fetch_group_info(const ApiContext& api, std::string_view token, const Uuid& chat_id) {
  co_return co_await get<Gi>(api, chat_path(chat_id, "/group-info"), token);
}

// Replays the commits the service holds from the group's own epoch on. `none_held` means that
// nothing was applied, `moved` that at least one was. `wrong` means an entry failed a check or did
// not apply, and it can follow entries that did: the group then stays where those brought it, and
// `added` keeps what they reported.
Task<Result<MissedCommits>> read_missed_commits(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                                const Uuid& chat_id, std::vector<std::string>& added) {
  const std::string chat = chat_id.to_string();
  auto bound = groups::group_for_chat(engine.store, chat);
  if (!bound) co_return local(bound);
  if (!*bound) co_return MissedCommits::none_held;
  const GroupBytes group_id = **bound;
  auto group = e2e::identity::load_group(engine.store, group_id);
  if (!group) co_return MissedCommits::none_held;
  // The answer to this device's own commit settles the group, not the service's list.
  auto journal = groups::read_journaled_commits(engine.store, group_id);
  if (!journal) co_return local(journal);
  if (!journal->empty()) co_return MissedCommits::none_held;
  // The epoch the next commit must carry, raised by one after each that applies. With the group at
  // 5 and a list of 5, 6 and 8, the first two apply, 8 is a gap since 7 is expected, and the
  // result is `moved`. A second 5 in the list would be `wrong`, as 6 is expected by then.
  std::uint64_t epoch = group->epoch();
  auto held = co_await get<HeldCommits>(api, chat_path(chat_id, "/commits?since=" + std::to_string(epoch)), token);
  if (!held) {
    // A service that keeps no commits (or not this chat's) leaves the join to do.
    const auto* s = held.error().get<ClientError::Server>();
    // 429, the 5xx statuses and errors that are no service reply say nothing about the commits, so
    // they go back to the caller as errors.
    if (s && s->status >= 400 && s->status < 500 && s->status != 429) co_return MissedCommits::none_held;
    co_return std::unexpected(std::move(held.error()));
  }
  bool moved = false;
  const auto wrong = [&](std::string_view why, std::int64_t at) {
    logging::logger(kTarget)->warn("the service's list of missed commits was wrong chat={} epoch={} why={}", chat, at,
                                   why);
    return MissedCommits::wrong;
  };
  for (const auto& c : held->items) {
    // Asked from this epoch on: an earlier one is no answer to the question.
    if (c.epoch < 0 || static_cast<std::uint64_t>(c.epoch) < epoch) co_return wrong("an earlier epoch", c.epoch);
    // A gap: what follows it cannot be read.
    if (static_cast<std::uint64_t>(c.epoch) != epoch) break;
    // Checked before it touches a group: a commit of another group held here would
    // otherwise move that group on under this chat's name.
    auto message = e2e::mls::decode_protocol_message(c.commit.bytes);
    if (!message) co_return wrong("not a group message", c.epoch);
    const auto* of_group = message->group_id();
    if (!of_group || *of_group != group_id) co_return wrong("another group's commit", c.epoch);
    // The epoch checked above is only the one the list states; the message carries its own, and
    // the two must agree.
    if (message->epoch() != epoch) co_return wrong("made in another epoch", c.epoch);
    // The "e:" prefix keeps this key apart from an inbox item's "<chat>:<seq>" and a Welcome's
    // "w:<id>". It is needed because the number here is an epoch, which could equal some item's
    // seq.
    const std::string key = "e:" + chat + ":" + std::to_string(c.epoch);
    std::optional<ApplyOutcome> outcome;
    for (int attempt = 0; attempt <= kMaxTrustRetries; ++attempt) {
      // Runs before every try, the first included, so that a failure noted under this key earlier
      // does not stand in the way of this try.
      if (auto f = groups::forget_failed_items(engine.store, {key}); !f) co_return local(f);
      auto applied = groups::apply_group_message(engine.store, {groups::GroupItem{key, c.commit.bytes}});
      if (!applied) co_return local(applied);
      if (applied->empty()) break;
      outcome = std::move(applied->front());
      const auto* need = outcome->get<ApplyOutcome::NeedKeys>();
      // `outcome` is kept when the loop ends here, so a commit that still needs keys after the
      // last round is logged with that outcome and ends as `wrong`.
      if (!need || attempt == kMaxTrustRetries) break;
      auto failed = co_await trust_user_list(api, token, engine, need->user_ids);
      if (!failed) co_return std::unexpected(std::move(failed.error()));
      // If even one user could not be learned, another try would lack the same keys.
      if (!failed->empty()) break;
    }
    // Only a change of members or this device's own removal counts as the commit having applied.
    // Everything else ends the replay, a duplicate or no outcome at all included, because the next
    // commit builds on this one.
    if (!outcome || !(outcome->get<ApplyOutcome::MembersChanged>() || outcome->get<ApplyOutcome::RemovedFromGroup>())) {
      logging::logger(kTarget)->info("a missed commit did not apply chat={} epoch={} outcome={}", chat, c.epoch,
                                     outcome ? outcome->debug() : std::string("none"));
      co_return MissedCommits::wrong;
    }
    moved = true;
    // Once removed, this device cannot read the commits that follow. The removal still counts as a
    // move.
    if (outcome->get<ApplyOutcome::RemovedFromGroup>()) break;
    const auto& change = *outcome->get<ApplyOutcome::MembersChanged>();
    added.insert(added.end(), change.added.begin(), change.added.end());
    ++epoch;
  }
  if (!moved) co_return MissedCommits::none_held;
  logging::logger(kTarget)->info("read the commits this device's group missed chat={} epoch={}", chat, epoch);
  co_return MissedCommits::moved;
}

// An empty list means that every user was learned. An id that does not parse, or an error that is
// only a code, is noted with its user and the rest are still tried; any other error ends the run
// and the failures gathered so far are dropped with it.
Task<Result<TrustFailures>> trust_user_list(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                            const std::vector<std::string>& user_ids) {
  TrustFailures failures;
  for (const auto& text : user_ids) {
    const auto user = Uuid::parse(text);
    if (!user) {
      failures.emplace_back(text, codes::e2e_local);
      continue;
    }
    auto learned = co_await trust_user_devices(api, token, engine, *user);
    if (learned) continue;
    if (!code_only(learned.error())) co_return std::unexpected(std::move(learned.error()));
    failures.emplace_back(text, client_error_code(learned.error()));
  }
  co_return failures;
}

// Takes the cheapest way that works. A bound group that loads is returned without a request; a
// group the service names and this device already holds is only bound; otherwise the device joins
// by GroupInfo, which makes a commit that the service has to accept. An error after that post has
// succeeded can only come from the local store, since later requests that fail are just logged.
Task<Result<GroupBytes>> join_group_from_info(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                              const Uuid& chat_id) {
  const std::string chat = chat_id.to_string();
  auto bound = groups::group_for_chat(engine.store, chat);
  if (!bound) co_return local(bound);
  if (*bound && loads(engine, **bound)) co_return **bound;
  auto service_group = co_await fetch_chat_group(api, token, chat_id);
  if (!service_group) co_return std::unexpected(std::move(service_group.error()));
  if (!service_group->group_id) co_return std::unexpected(ClientError::code(codes::e2e_not_encrypted));
  const GroupBytes named = service_group->group_id->bytes;
  if (loads(engine, named)) {
    if (auto b = groups::bind_group_to_chat(engine.store, named, chat); !b) co_return local(b);
    co_return named;
  }
  auto info = co_await fetch_group_info(api, token, chat_id);
  if (!info) co_return std::unexpected(std::move(info.error()));

  // A placeholder: the first pass of the loop overwrites it before it is read.
  e2e::E2eResult<groups::JournaledCommit> joined = std::unexpected(e2e::E2eError::NoPendingCommit{});
  for (int attempt = 0;; ++attempt) {
    joined = groups::join_by_group_info(engine.store, info->group_info.bytes);
    const auto* need = joined ? nullptr : joined.error().get<e2e::E2eError::NeedKeys>();
    // A join that succeeded, an error other than missing keys and the last try all leave the loop
    // here; the check below it tells them apart.
    if (!need || attempt >= kMaxTrustRetries) break;
    const std::vector<std::string> users = need->users;
    auto failed = co_await trust_user_list(api, token, engine, users);
    if (!failed) co_return std::unexpected(std::move(failed.error()));
    // One code has to stand for the whole list, so the first user's is reported.
    if (!failed->empty()) co_return std::unexpected(ClientError::code(failed->front().second));
  }
  if (!joined) co_return local(joined);
  const GroupBytes group_id = joined->group_id;
  // Compared before anything is bound or posted, so a mismatch leaves the chat's binding as it was
  // and sends no commit to the service.
  if (group_id != named) {
    logging::logger(kTarget)->warn("the chat's GroupInfo is of another group chat={}", chat);
    drop_group(engine, group_id, chat_id);
    co_return std::unexpected(ClientError::code(codes::e2e_group_mismatch));
  }
  // Bound before the post: when the answer does not come, the journaled commit is kept, and its
  // group can still be found from the chat.
  if (auto b = groups::bind_group_to_chat(engine.store, group_id, chat); !b) co_return local(b);
  auto posted = co_await post_commit(api, token, engine, *joined, chat_id);
  if (!posted) co_return std::unexpected(std::move(posted.error()));
  // The chat's members are the group's roster, as for its creator: a member who sets
  // up later and joins after us is then one of the chat's, not an outsider.
  if (auto members = co_await chat_member_ids(api, token, chat_id)) {
    std::vector<std::string> roster;
    for (const auto& m : *members) roster.push_back(m.to_string());
    if (auto r = groups::replace_group_roster(engine.store, group_id, roster); !r) co_return local(r);
  } else {
    logging::logger(kTarget)->info("the chat's members not read after joining error={}", client_error_code(members.error()));
  }
  // The account's own device list is learned just before revoked devices are looked for. Without
  // it the removal is skipped and the join stands.
  if (auto own = co_await trust_user_devices(api, token, engine, engine.user); !own) {
    logging::logger(kTarget)->info("my own devices not checked error={}", client_error_code(own.error()));
    co_return group_id;
  }
  auto removal = groups::remove_revoked_devices(engine.store, group_id);
  if (!removal) co_return local(removal);
  if (!*removal) co_return group_id;
  // The removal is a second commit with its own post. If that fails, this device is still in the
  // group, so the group is returned all the same.
  if (auto r = co_await post_commit(api, token, engine, **removal, chat_id); !r)
    logging::logger(kTarget)->info("old devices not removed yet error={}", client_error_code(r.error()));
  co_return group_id;
}

// Gives the held group up only if the service names another one, or names this one at a higher
// epoch, and no commit of this device is waiting. In every other case the group is left alone, and
// join_group_from_info returns it if it loads or joins if it does not.
Task<Result<GroupBytes>> rejoin_chat_group(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                           const Uuid& chat_id, const ReadInbox& read_first) {
  auto bound = groups::group_for_chat(engine.store, chat_id.to_string());
  if (!bound) co_return local(bound);
  std::optional<GroupBytes> stale;
  if (*bound) {
    auto service_group = co_await fetch_chat_group(api, token, chat_id);
    if (!service_group) co_return std::unexpected(std::move(service_group.error()));
    // A service that names no group says nothing of this one.
    const bool named = service_group->group_id.has_value();
    const bool same = named && service_group->group_id->bytes == **bound;
    // False for a group that did not load. With the held group at 4 and the service at 5 it is
    // true; at 5 and 5 it is false.
    const auto behind = [&](const auto& group) {
      return group && static_cast<std::int64_t>(group->epoch()) < service_group->epoch;
    };
    auto group = e2e::identity::load_group(engine.store, **bound);
    // The service's epoch was read first: every commit it counts already waits in the
    // inbox, and one read there is the group's next, not a missed one.
    if (group && same && behind(group) && read_first) {
      if (auto read = co_await read_first(); !read) co_return std::unexpected(std::move(read.error()));
      // Reading the inbox may have moved the group on, and the object loaded before still shows
      // the old epoch. Without loading again, a group that has just caught up would be given up.
      group = e2e::identity::load_group(engine.store, **bound);
    }
    // Read after the inbox pass, so that it shows the journal as that pass left it.
    auto journal = groups::read_journaled_commits(engine.store, **bound);
    if (!journal) co_return local(journal);
    // A commit of this device still waiting for its answer is not a missed one.
    if (group && named && (!same || behind(group)) && journal->empty()) {
      // Nor is one that waits here for a member's keys (a changed code not yet
      // accepted): a join around it would give up what was written after it.
      auto awaited = groups::users_awaited_in_chat(engine.store, chat_id.to_string());
      if (!awaited) co_return local(awaited);
      if (!awaited->empty()) {
        auto failed = co_await trust_user_list(api, token, engine, *awaited);
        if (!failed) co_return std::unexpected(std::move(failed.error()));
        // Returning here leaves the old group and its waiting messages untouched, so a later call
        // can decide again.
        if (!failed->empty()) co_return std::unexpected(ClientError::code(failed->front().second));
      }
      logging::logger(kTarget)->info("this device's group fell behind the chat's; joining it again chat={}",
                                     chat_id.to_string());
      // Has to succeed before the join: forget_group keeps the binding, and join_group_from_info
      // would return the old group at once if it still loaded.
      if (!forget_group(engine, **bound, chat_id)) co_return std::unexpected(ClientError::code(codes::e2e_local));
      // Remembered because the join below may bind the chat to a group with another id.
      stale = **bound;
    }
  }
  auto joined = co_await join_group_from_info(api, token, engine, chat_id);
  if (joined && stale) {
    // What the user wrote into the old group goes into the one joined now.
    if (auto m = groups::move_outbox_messages(engine.store, *stale, *joined); !m) co_return local(m);
  }
  co_return joined;
}

// Settles one Welcome. A refusal is recorded under its key, so a later pass sees it as a
// duplicate; a returned error leaves it unrecorded by this function, to be tried again.
Task<Result<ApplyOutcome>> join_inbox_welcome(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                              const Welcome& welcome) {
  const std::string item_id = welcome_key(welcome);
  // Asked of the local store first, so a Welcome already dealt with costs no request.
  auto processed = groups::is_item_processed(engine.store, item_id);
  if (!processed) co_return local(processed);
  if (*processed) co_return ApplyOutcome{ApplyOutcome::Duplicate{item_id}};
  auto chat = co_await get_conversation(api, token, welcome.conversation_id);
  if (!chat) {
    const auto* s = chat.error().get<ClientError::Server>();
    // Only a clear answer that the chat is missing or closed to this account falls through to the
    // refusal. A lost connection or a 500 returns the error, because a refusal could not be taken
    // back by the next pass.
    if (!s || (s->code != codes::conversation_not_found && s->status != 403 && s->status != 404))
      co_return std::unexpected(std::move(chat.error()));
  }
  const bool member = chat && std::ranges::any_of(chat->members, [&](const Member& m) { return m.user.id == engine.user; });
  // A large chat lists no members: the service answered it to a member.
  if (!chat || (!member && !chat->large)) {
    logging::logger(kTarget)->warn("a Welcome for a chat this account is not in chat={}", welcome.conversation_id.to_string());
    auto refused = refuse_welcome(engine, item_id, kNotMember);
    if (!refused) co_return local(refused);
    co_return std::move(*refused);
  }
  const std::string chat_text = welcome.conversation_id.to_string();
  auto outcome = groups::join_group_from_welcome(engine.store, groups::GroupItem{item_id, welcome.data.bytes},
                                                 std::string_view(chat_text));
  if (!outcome) {
    // A Welcome that can never be joined (no key package of this device fits, a
    // broken message, a group of another chat) is refused for good, so that it does
    // not stall the inbox; only a local failure that may pass leaves it for later.
    if (transient_e2e(outcome.error())) co_return local(outcome);
    const bool other_chat = outcome.error().is<e2e::E2eError::GroupMismatch>();
    // The reason is stored with the refusal: a fixed sentence for a group of another chat,
    // otherwise the error's own message.
    const std::string reason = other_chat ? std::string(kOtherChat) : outcome.error().message();
    auto refused = refuse_welcome(engine, item_id, reason);
    if (!refused) co_return local(refused);
    co_return std::move(*refused);
  }
  if (const auto* joined = outcome->get<ApplyOutcome::Joined>()) {
    // The Welcome is joined and recorded: a binding that fails is logged and the pass
    // goes on (its messages bind the group when they come, or a later join does).
    if (auto b = groups::bind_group_to_chat(engine.store, joined->group_id, chat_text); !b)
      logging::logger(kTarget)->warn("a joined group was not bound chat={} error={}", chat_text, b.error().message());
  }
  // Outcomes other than a join are handed on unchanged.
  co_return std::move(*outcome);
}

// Lists the user and device of each group member. Nothing at all means the question could not be
// answered: no engine, no bound group or a failed read. An empty list means that the group was
// read but no identity in it parsed. It takes the engine lock itself, and the slot is passed by
// value so that it lives as long as the task.
Task<std::optional<std::vector<std::pair<Uuid, Uuid>>>> chat_group_identities(std::shared_ptr<EngineSlot> slot,
                                                                              const Uuid& chat_id) {
  if (!slot) co_return std::nullopt;
  auto guard = co_await lock_engine(slot);
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::nullopt;
  auto group = groups::group_for_chat(engine->store, chat_id.to_string());
  if (!group || !*group) co_return std::nullopt;
  auto identities = groups::group_member_identities(engine->store, **group);
  if (!identities) co_return std::nullopt;
  std::vector<std::pair<Uuid, Uuid>> out;
  for (const auto& text : *identities) {
    auto ids = e2e::trust::parse_identity(std::string_view(text));
    // An identity that does not parse is left out and does not spoil the rest, so the list can be
    // shorter than the group.
    if (!ids) continue;
    auto user = Uuid::parse(ids->user_id);
    auto device = Uuid::parse(ids->device_id);
    if (user && device) out.emplace_back(*user, *device);
  }
  co_return out;
}

Task<Result<std::vector<MyDevice>>> fetch_my_devices(const ApiContext& api, std::string_view token) {
  auto devices = co_await get<MyDevices>(api, "v1/e2e/devices", token);
  if (!devices) co_return std::unexpected(std::move(devices.error()));
  co_return std::move(devices->items);
}

// Works through the chats one after another; a chat that fails does not stop the ones after it.
// The ids returned are those to try again, in the order given.
Task<std::vector<Uuid>> rejoin_encrypted_chats(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                               std::vector<Uuid> chats) {
  std::vector<Uuid> missed;
  for (const auto& chat : chats) {
    auto joined = co_await rejoin_chat_group(api, token, engine, chat);
    if (joined) continue;
    // The service saying the chat is not encrypted (any more) is no failure.
    if (const auto* s = joined.error().get<ClientError::Server>(); s && s->code == codes::e2e_not_encrypted) continue;
    logging::logger(kTarget)->warn("could not rejoin an encrypted chat error={} chat={}", client_error_code(joined.error()),
                 chat.to_string());
    missed.push_back(chat);
  }
  co_return missed;
}

// Restores the identity from the recovery words, then joins the account's encrypted chats again.
// Success can still carry chat ids: those could not be rejoined, while the identity itself was
// recovered.
Task<Result<std::vector<Uuid>>> e2e_recover(CoreClient& client, ChatParts chat, SecretText words) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  // Refreshed first because the chats to rejoin are picked from the summaries; a stale list could
  // lack an encrypted chat.
  if (auto r = co_await refresh_chat_list(chat); !r) co_return std::unexpected(std::move(r.error()));
  std::vector<Uuid> encrypted;
  {
    // The ids are copied inside this block so that the state lock is released before the engine
    // lock is taken and the requests begin.
    auto state = co_await chat.state.lock();
    for (const auto& [cid, summary] : state->summaries)
      if (summary.encrypted) encrypted.push_back(cid);
  }
  SessionCore& core = client.session;
  auto result = co_await with_session_token(core, [&](std::string_view token) -> Task<Result<std::vector<Uuid>>> {
    auto guard = co_await lock_engine(*slot);
    if (auto r = co_await recover_identity(core, guard, token, words); !r) co_return std::unexpected(std::move(r.error()));
    // Taken from the guard only after the recovery, which is given the guard and may change what
    // it holds.
    OpenEngine* engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
    co_return co_await rejoin_encrypted_chats(core.api, token, *engine, encrypted);
  });
  // Wiped once the session call is over and before its result is looked at, so a failed recovery
  // clears the words too.
  words.clear();
  if (!result) co_return result;
  if (auto* engine = engine_of(chat)) {
    // The marks are reset before the worker is woken, so that its next run starts without the old
    // ones.
    engine->reset_worker(chat, EncryptionPort::WorkerReset::marks);
    engine->wake_worker(chat);
  }
  co_return result;
}

}  // namespace murmelo::core
