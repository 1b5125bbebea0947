#include "e2e_engine/worker/inbox_pass.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <unordered_map>

#include <boost/json.hpp>

#include "e2e_engine/groups/inbox_records.h"
#include "e2e_engine/groups/joins.h"
#include "e2e_engine/identity/group_chat.h"
#include "e2e_engine/worker/inbox_checks.h"
#include "e2e_engine/worker/maintenance.h"
#include "groups/group_store.h"
#include "groups/inbox.h"
#include "json/unix_time.h"
#include "logging/log.h"
#include "mls/mls_message.h"
#include "payload/padding.h"
#include "result/try.h"
#include "session/authorized.h"
#include "trust/identity.h"

namespace murmelo::core {
namespace {

namespace groups = e2e::groups;
using groups::ApplyOutcome;

constexpr std::string_view kTarget = "murmelo_core::e2e";
constexpr int kWelcomeTrustRounds = 3;
constexpr int kApplyAttempts = 4;
constexpr std::int64_t kRowsPerPage = 1000;
// Kept items of waiting chats taken up with each page.
constexpr std::int64_t kKeptPerPage = 1000;
// Passes a decrypted row may fail to be delivered in and end before it stops holding
// up the others: it is then kept, and its item left unacknowledged, until it is stored.
constexpr int kDeliveryTries = 5;
using Clock = std::chrono::steady_clock;

using ItemIndex = std::unordered_map<std::string, const Item*>;
using FailedTrust = std::map<std::string, std::string>;

ClientError local(const e2e::E2eError& e) { return app_error_from_e2e(e); }

// A failure that may pass (the network, the service, the local database): the pass
// ends and the rest waits for the next one. Anything else is the item's own fault.
bool transient(const ClientError& e) {
  if (e.is<ClientError::Offline>() || e.is<ClientError::Timeout>()) return true;
  if (e.get<ClientError::Server>()) return true;
  const std::string code = client_error_code(e);
  return code == codes::e2e_local || code == codes::client_wrong_state || code == codes::client_protocol;
}

// Trusts the users not yet failed in this pass; failures enter `failed`.
Task<Result<bool>> trust_missing(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                 std::vector<std::string> users, FailedTrust& failed) {
  std::erase_if(users, [&](const std::string& u) { return failed.contains(u); });
  std::ranges::sort(users);
  users.erase(std::unique(users.begin(), users.end()), users.end());
  if (users.empty()) co_return false;
  VY_CO_TRY_CONTEXT("while trusting the senders' devices", auto trusted, co_await trust_user_list(api, token, engine, users));
  for (auto& [user, code] : trusted) failed.emplace(user, code);
  co_return true;
}

std::string held_code(const std::vector<std::string>& users, const FailedTrust& failed) {
  for (const auto& u : users)
    if (auto f = failed.find(u); f != failed.end()) return f->second;
  return codes::e2e_need_keys;
}

std::optional<std::uint64_t> ms_from_rfc3339(std::string_view text) {
  auto ms = json::unix_ms_from_rfc3339(text);
  if (!ms) return std::nullopt;
  return *ms < 0 ? 0 : static_cast<std::uint64_t>(*ms);
}

void refused(const Item& item, std::string_view why) {
  logging::logger(kTarget)->warn("an encrypted message was refused chat={} why={}", item.conversation_id.to_string(), why);
}

enum class Fate { keep, remove };

// One journaled row: stored and removed, removed as refused, or kept for its item's
// next delivery. An error ends the pass.
Task<Result<Fate>> deliver_row(SessionCore& core, EngineGuard& guard, const groups::InboxRow& row,
                               const ItemIndex& index, std::vector<std::pair<ChatId, MessageId>>& changed) {
  if (row.kind != "message") co_return Fate::remove;
  const auto found = index.find(row.item_id);
  if (found == index.end()) co_return Fate::keep;
  const Item& item = *found->second;
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  VY_CO_TRY_CONTEXT("while reading the chat of a row's group", const auto bound,
                    chat_for_group(engine->store, row.group_id));

  if (!row.sender) {
    refused(item, "no sender");
    co_return Fate::remove;
  }
  auto ids = e2e::trust::parse_identity(std::string_view(*row.sender));
  if (!ids || !Uuid::parse(ids->user_id)) {
    refused(item, "unreadable sender");
    co_return Fate::remove;
  }
  if (*Uuid::parse(ids->user_id) != item.sender_id) {
    refused(item, "someone else's name");
    co_return Fate::remove;
  }
  const std::string chat = item.conversation_id.to_string();
  if (bound && *bound != item.conversation_id) {
    refused(item, "another chat's group");
    co_return Fate::remove;
  }
  if (!bound) {
    // A group bound to another chat meanwhile is the row's fault, not the pass's.
    if (auto b = groups::bind_group_to_chat(engine->store, row.group_id, chat); !b) {
      if (!b.error().is<e2e::E2eError::GroupMismatch>()) co_return std::unexpected(local(b.error()));
      logging::logger(kTarget)->warn("an encrypted message from a group that is not this chat's chat={}", chat);
      co_return Fate::remove;
    }
  }
  auto payload = e2e::payload::decode_payload(row.body);
  if (!payload) {
    logging::logger(kTarget)->warn("an encrypted message did not decode error={}", payload.error().message());
    co_return Fate::remove;
  }
  if (!item.client_msg_id) {
    logging::logger(kTarget)->warn("an encrypted message without its id");
    co_return Fate::remove;
  }
  // A time that is no time is the item's own fault: refused, never a stalled inbox.
  const auto at_ms = ms_from_rfc3339(item.created_at);
  if (!at_ms) {
    refused(item, "bad time");
    co_return Fate::remove;
  }
  const auto target = payload->b.target();
  std::optional<e2e::payload::LocalTarget> summary;
  if (target) {
    const Uuid target_id(target->bytes);
    VY_CO_TRY_CONTEXT("while reading the target of a change", summary,
                 co_await describe_stored_target(core, guard, item.conversation_id, target_id));
  }
  const std::string& sender = *row.sender;
  const std::span<const std::uint8_t> sender_bytes(reinterpret_cast<const std::uint8_t*>(sender.data()), sender.size());
  const std::string client_msg_id = item.client_msg_id->to_string();
  if (auto checked = e2e::payload::check_payload_references(*payload, sender_bytes, client_msg_id, *at_ms, summary);
      !checked) {
    logging::logger(kTarget)->warn("an encrypted message failed the checks error={}", checked.error().message());
    co_return Fate::remove;
  }
  std::optional<Uuid> message_id = target ? std::optional<Uuid>(Uuid(target->bytes)) : item.message_id;
  if (!message_id) co_return Fate::remove;
  // A chat cleared on the service may send no message_seq: the item's own seq keeps
  // the message in order instead of dropping it.
  const std::int64_t message_seq = item.message_seq.value_or(item.seq);
  auto stored = co_await store_decrypted_body(core, guard, item.conversation_id, *message_id, message_seq, item.seq,
                                              sender, item.created_at, payload->b);
  if (!stored) {
    if (transient(stored.error())) co_return std::unexpected(std::move(stored.error()));
    logging::logger(kTarget)->warn("an encrypted message was not stored chat={} error={}", chat,
                 client_error_code(stored.error()));
    co_return Fate::remove;
  }
  // The same row delivered again after a lost deletion changes nothing to show.
  if (*stored) changed.emplace_back(ChatId::of(item.conversation_id), MessageId::of(*message_id));
  co_return Fate::remove;
}

// The journaled rows of the page's items into the local history; finished rows go.
// The items of rows kept because they keep failing go into `unstored`.
Task<Result<void>> deliver_inbox_rows(SessionCore& core, EngineGuard& guard, const ItemIndex& index,
                                      std::vector<std::pair<ChatId, MessageId>>& changed,
                                      std::set<std::string>& unstored) {
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  VY_CO_TRY_CONTEXT("while reading the journaled rows", const auto rows,
                    core_result(groups::read_inbox_rows(engine->store, kRowsPerPage)));
  std::vector<std::int64_t> finished;
  for (const auto& row : rows) {
    auto fate = co_await deliver_row(core, guard, row, index, changed);
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
    if (!fate) {
      // A row that fails every time would stop every later message: after a few
      // passes the others go on without it. It is never dropped (a full disk would
      // lose the message): the row stays and its item is not acknowledged, so that it
      // comes again and is stored once the history takes it.
      if (++engine->delivery_failures[row.id] < kDeliveryTries) {
        if (!finished.empty()) (void)groups::delete_inbox_rows(engine->store, finished);
        co_return std::unexpected(std::move(fate.error()));
      }
      if (engine->delivery_failures[row.id] == kDeliveryTries)
        logging::logger(kTarget)->warn("an encrypted message is kept until it can be stored error={}",
                                       client_error_code(fate.error()));
      unstored.insert(row.item_id);
      fate = Fate::keep;
    }
    if (*fate == Fate::remove) {
      engine->delivery_failures.erase(row.id);
      finished.push_back(row.id);
    }
  }
  engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  VY_CO_TRY_VOID_CONTEXT("while removing the delivered rows", core_result(groups::delete_inbox_rows(engine->store, finished)));
  co_return Result<void>{};
}

Task<Result<void>> join_welcomes(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                 const std::vector<Welcome>& welcomes, FailedTrust& failed, InboxPassResult& result,
                                 std::vector<Uuid>& acked, std::set<Uuid>& waiting_chats) {
  for (const auto& welcome : welcomes) {
    auto outcome = co_await join_inbox_welcome(api, token, engine, welcome);
    for (int round = 0; round < kWelcomeTrustRounds && outcome; ++round) {
      const auto* need = outcome->get<ApplyOutcome::NeedKeys>();
      if (!need) break;
      VY_CO_TRY_CONTEXT("while trusting a welcome's senders", const bool trusted,
                   co_await trust_missing(api, token, engine, need->user_ids, failed));
      if (!trusted) break;
      outcome = co_await join_inbox_welcome(api, token, engine, welcome);
    }
    VY_CO_TRY(const auto applied, std::move(outcome));
    if (const auto* need = applied.get<ApplyOutcome::NeedKeys>()) {
      result.held.emplace_back(welcome.conversation_id, held_code(need->user_ids, failed));
      waiting_chats.insert(welcome.conversation_id);
      continue;
    }
    if (applied.get<ApplyOutcome::Joined>()) result.joined.push_back(welcome.conversation_id);
    else if (!applied.get<ApplyOutcome::Duplicate>())
      logging::logger(kTarget)->warn("a Welcome was not applied other={}", applied.debug());
    acked.push_back(welcome.id);
  }
  co_return Result<void>{};
}

Task<Result<void>> refresh_rosters(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                   const std::vector<Item>& items) {
  std::vector<Uuid> chats;
  for (const auto& item : items)
    if (item.kind == ItemKind::commit) chats.push_back(item.conversation_id);
  std::ranges::sort(chats, [](const Uuid& a, const Uuid& b) { return a.bytes() < b.bytes(); });
  chats.erase(std::unique(chats.begin(), chats.end()), chats.end());
  for (const auto& chat : chats) {
    VY_CO_TRY_CONTEXT("while reading a roster's group", const auto group,
                      core_result(groups::group_for_chat(engine.store, chat.to_string())));
    if (!group) continue;
    auto members = co_await chat_member_ids(api, token, chat);
    // A chat this account left or that is gone keeps its roster; it is not the pass's fault.
    if (!members) {
      const auto* s = members.error().get<ClientError::Server>();
      if (s && (s->status == 403 || s->status == 404)) continue;
      co_return std::unexpected(std::move(members.error()));
    }
    std::vector<std::string> users;
    for (const auto& m : *members) users.push_back(m.to_string());
    VY_CO_TRY_VOID_CONTEXT("while replacing a group's roster",
                           core_result(groups::replace_group_roster(engine.store, *group, users)));
  }
  co_return Result<void>{};
}

// The keys of the items that failed to apply, by chat.
using FailedItems = std::map<Uuid, std::vector<std::string>>;

// Applies the page's items in order; answers the keys of those still waiting for keys.
// The chats of items that did not apply go into `unreadable`, the keys of those that
// failed (not refused) into `failed_items`, and the chats whose commit let in someone
// no longer on the roster into `former_joined`.
Task<Result<std::map<std::string, std::vector<std::string>>>> apply_items(const ApiContext& api,
                                                                          std::string_view token, OpenEngine& engine,
                                                                          const std::vector<Item>& items,
                                                                          FailedTrust& failed,
                                                                          std::set<Uuid>& unreadable,
                                                                          FailedItems& failed_items,
                                                                          std::set<Uuid>& former_joined) {
  std::vector<const Item*> pending;
  std::map<std::string, Uuid> chat_of;
  for (const auto& item : items) {
    pending.push_back(&item);
    chat_of.emplace(item_key(item), item.conversation_id);
  }
  const auto note_unreadable = [&](const std::string& key) {
    if (auto c = chat_of.find(key); c != chat_of.end()) unreadable.insert(c->second);
  };
  std::map<std::string, std::vector<std::string>> needed;
  for (int attempt = 0; attempt < kApplyAttempts && !pending.empty(); ++attempt) {
    std::vector<groups::GroupItem> batch;
    for (const Item* item : pending) batch.push_back(groups::GroupItem{item_key(*item), item->data.bytes});
    VY_CO_TRY(const auto outcomes, core_result(groups::apply_group_message(engine.store, batch)));
    needed.clear();
    std::set<std::string> answered;
    for (const auto& o : outcomes) {
      answered.insert(o.item_id());
      if (const auto* need = o.get<ApplyOutcome::NeedKeys>()) needed[o.item_id()] = need->user_ids;
      else if (const auto* m = o.get<ApplyOutcome::MembersChanged>()) {
        // Someone no longer in the chat came in (a join ordered before their leaving):
        // out again before this device sends there.
        VY_CO_TRY_CONTEXT("while reading a changed group's roster", const auto roster,
                          core_result(groups::read_group_roster(engine.store, m->group_id)));
        for (const auto& added : m->added) {
          auto ids = e2e::trust::parse_identity(std::string_view(added));
          if (roster && ids && !roster->contains(ids->user_id))
            if (auto c = chat_of.find(o.item_id()); c != chat_of.end()) former_joined.insert(c->second);
        }
      }
      else if (const auto* r = o.get<ApplyOutcome::Refused>()) {
        logging::logger(kTarget)->warn("an encrypted item was not applied reason={}", r->reason);
        note_unreadable(r->item_id);
      } else if (const auto* f = o.get<ApplyOutcome::Failed>()) {
        logging::logger(kTarget)->warn("an encrypted item was not applied reason={}", f->reason);
        note_unreadable(f->item_id);
        if (auto c = chat_of.find(f->item_id); c != chat_of.end()) failed_items[c->second].push_back(f->item_id);
      }
    }
    std::erase_if(pending, [&](const Item* item) {
      const std::string key = item_key(*item);
      return answered.contains(key) && !needed.contains(key);
    });
    std::vector<std::string> users;
    for (const auto& [key, list] : needed) users.insert(users.end(), list.begin(), list.end());
    VY_CO_TRY_CONTEXT("while trusting the items' senders", const bool trusted,
                 co_await trust_missing(api, token, engine, std::move(users), failed));
    if (!trusted) break;
  }
  for (const Item* item : pending) needed.try_emplace(item_key(*item));
  co_return needed;
}

Result<void> note_missed(OpenEngine& engine, const Uuid& chat, const std::vector<Item>& items,
                         const std::vector<std::string>& lost, InboxPassResult& result) {
  std::optional<InboxPassResult::Missed> run;
  for (const auto& item : items) {
    if (item.kind != ItemKind::application || std::ranges::find(lost, item_key(item)) == lost.end()) continue;
    // A message without its message_seq (a chat cleared on the service) stands at the
    // item's seq, as a stored one does; an item that names no message is none.
    std::optional<std::int64_t> seq = item.message_seq;
    if (!seq && item.message_id) seq = item.seq;
    if (!seq) continue;
    if (!run) run = InboxPassResult::Missed{chat, *seq, *seq};
    run->from_seq = std::min(run->from_seq, *seq);
    run->to_seq = std::max(run->to_seq, *seq);
  }
  if (!run) return {};
  VY_TRY_VOID(core_result(groups::note_missed_texts(engine.store, {chat.to_string(), run->from_seq, run->to_seq})));
  logging::logger(kTarget)->warn("texts of an epoch this device could not read were given up chat={} from_seq={} to_seq={}",
                                 chat.to_string(), run->from_seq, run->to_seq);
  result.missed.push_back(*run);
  return {};
}

// An item of an epoch before the one its group stands at never reads once it failed:
// no missed commit brings an epoch back. It is applied once more, as a commit later in
// the page may have moved the group past an epoch it still keeps; one that fails again
// was given up with its epoch (a join went past it): counted as missed and
// acknowledged, with no read of commits nor wait for it. The chats whose failed items
// were all such leave `unreadable`, unless they wait for their missed commits.
Task<Result<void>> settle_past_epochs(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                      const std::vector<Item>& items, FailedTrust& failed, FailedItems& failed_items,
                                      std::set<Uuid>& unreadable,
                                      std::map<std::string, std::vector<std::string>>& waiting,
                                      std::set<Uuid>& former_joined, InboxPassResult& result) {
  ItemIndex index;
  for (const auto& item : items) index.emplace(item_key(item), &item);
  std::vector<Item> past;
  for (const auto& [chat, keys] : failed_items) {
    VY_CO_TRY_CONTEXT("while reading a failed item's group", const auto bound,
                      core_result(groups::group_for_chat(engine.store, chat.to_string())));
    if (!bound) continue;
    auto group = e2e::identity::load_group(engine.store, *bound);
    if (!group) continue;
    for (const auto& key : keys) {
      const auto found = index.find(key);
      if (found == index.end() || found->second->kind != ItemKind::application) continue;
      auto message = e2e::mls::decode_protocol_message(found->second->data.bytes);
      if (!message || !message->group_id() || *message->group_id() != *bound) continue;
      if (message->epoch() < group->epoch()) past.push_back(*found->second);
    }
  }
  if (past.empty()) co_return Result<void>{};
  std::vector<std::string> past_keys;
  for (const auto& item : past) past_keys.push_back(item_key(item));
  VY_CO_TRY_VOID_CONTEXT("while forgetting the items of past epochs",
                         core_result(groups::forget_failed_items(engine.store, past_keys)));
  std::set<Uuid> still;
  FailedItems gone;
  VY_CO_TRY_CONTEXT("while applying the items of past epochs again", auto waiting_again,
                    co_await apply_items(api, token, engine, past, failed, still, gone, former_joined));
  for (auto& [key, users] : waiting_again) waiting[key] = std::move(users);
  std::set<Uuid> chats;
  for (const auto& item : past) chats.insert(item.conversation_id);
  for (const auto& chat : chats) {
    auto& keys = failed_items[chat];
    std::erase_if(keys, [&](const std::string& k) { return std::ranges::find(past_keys, k) != past_keys.end(); });
    if (auto g = gone.find(chat); g != gone.end())
      VY_CO_TRY_VOID_CONTEXT("while noting the texts given up", note_missed(engine, chat, items, g->second, result));
    if (!keys.empty()) continue;
    failed_items.erase(chat);
    // A chat that waits for its missed commits still says so.
    if (!engine.commit_waits.contains(chat)) unreadable.erase(chat);
  }
  co_return Result<void>{};
}

std::string ack_body(const std::vector<const Item*>& items, const std::vector<Uuid>& welcomes) {
  boost::json::object body;
  if (!items.empty()) {
    boost::json::array list;
    for (const Item* i : items)
      list.push_back(boost::json::object{{"conversation_id", i->conversation_id.to_string()}, {"seq", i->seq}});
    body["items"] = std::move(list);
  }
  if (!welcomes.empty()) {
    boost::json::array list;
    for (const auto& w : welcomes) list.push_back(boost::json::string(w.to_string()));
    body["welcomes"] = std::move(list);
  }
  return boost::json::serialize(body);
}

// An item that does not apply may mean this device's group fell behind (a commit
// missed or refused): the commits it missed are read where the service still holds
// them and the items that failed applied again; otherwise it joins again, so that
// what comes next reads.
// A chat whose commits cannot be read now waits alone: its items that failed stay
// unacknowledged and are applied again by a later pass.
// Answers the keys of the items held with their chat's wait; the items still waiting
// for keys once applied again enter `waiting`.
Task<Result<std::set<std::string>>> catch_up_unreadable_chats(
    SessionCore& core, EngineGuard& guard, std::string_view token, const std::vector<Item>& items,
    const std::set<Uuid>& unreadable, const FailedItems& failed_items, FailedTrust& failed,
    std::map<std::string, std::vector<std::string>>& waiting, std::set<Uuid>& former_joined, InboxPassResult& result,
    std::optional<Clock::time_point>& again_at) {
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  std::set<std::string> waits;
  const auto hold = [&](const Uuid& chat, Clock::time_point until) -> Result<void> {
    if (auto keys = failed_items.find(chat); keys != failed_items.end()) {
      VY_TRY_VOID(core_result(groups::forget_failed_items(engine->store, keys->second)));
      waits.insert(keys->second.begin(), keys->second.end());
    }
    if (!again_at || until < *again_at) again_at = until;
    return {};
  };
  // The user is told that the chat's texts wait for the service.
  const auto tell_waiting = [&](const Uuid& chat) {
    if (std::ranges::none_of(result.held, [&](const auto& h) { return h.first == chat; }))
      result.held.emplace_back(chat, codes::e2e_commits_waiting);
  };
  for (const auto& chat : unreadable) {
    // Only a group held here can fall behind; a chat without one waits for its Welcome.
    auto bound = groups::group_for_chat(engine->store, chat.to_string());
    if (!bound || !*bound || !e2e::identity::load_group(engine->store, **bound)) continue;
    if (auto w = engine->commit_waits.find(chat); w != engine->commit_waits.end() && Clock::now() < w->second.not_before) {
      VY_CO_TRY_VOID_CONTEXT("while keeping a waiting chat's items", hold(chat, w->second.not_before));
      tell_waiting(chat);
      continue;
    }
    const auto keys = failed_items.find(chat);
    std::vector<std::string> added;
    auto caught = co_await read_missed_commits(core.api, token, *engine, chat, added);
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
    // A local failure is the pass's, as anywhere else.
    if (failed_here(caught)) {
      if (keys != failed_items.end()) (void)groups::forget_failed_items(engine->store, keys->second);
      co_return std::unexpected(std::move(caught.error()));
    }
    if (!added.empty()) {
      VY_CO_TRY_CONTEXT("while reading a changed group's roster", const auto roster,
                        core_result(groups::read_group_roster(engine->store, **bound)));
      for (const auto& identity : added) {
        auto ids = e2e::trust::parse_identity(std::string_view(identity));
        if (roster && ids && !roster->contains(ids->user_id)) former_joined.insert(chat);
      }
    }
    bool readable = caught && *caught == MissedCommits::moved;
    if (!caught || *caught == MissedCommits::wrong) {
      if (note_failed_commit_read(*engine, chat, caught)) {
        VY_CO_TRY_VOID_CONTEXT("while keeping a waiting chat's items", hold(chat, engine->commit_waits[chat].not_before));
        tell_waiting(chat);
        continue;
      }
    }
    engine->commit_waits.erase(chat);
    // The messages that failed are applied again; a commit that failed is one of those read.
    std::vector<Item> again;
    std::vector<std::string> lost = keys != failed_items.end() ? keys->second : std::vector<std::string>{};
    if (readable && keys != failed_items.end())
      for (const auto& item : items)
        if (item.kind == ItemKind::application && std::ranges::find(keys->second, item_key(item)) != keys->second.end())
          again.push_back(item);
    if (!again.empty()) {
      std::vector<std::string> again_keys;
      for (const auto& item : again) again_keys.push_back(item_key(item));
      VY_CO_TRY_VOID_CONTEXT("while forgetting the items that failed",
                             core_result(groups::forget_failed_items(engine->store, again_keys)));
      std::set<Uuid> still;
      FailedItems failed_again;
      VY_CO_TRY_CONTEXT("while applying the items again", auto waiting_again,
                        co_await apply_items(core.api, token, *engine, again, failed, still, failed_again,
                                             former_joined));
      for (auto& [key, users] : waiting_again) waiting[key] = std::move(users);
      readable = !still.contains(chat);
      if (auto f = failed_again.find(chat); f != failed_again.end()) lost = f->second;
    }
    if (readable) continue;
    // The texts that still fail are given up with the epoch they were written in: the
    // chat's line says so, now and after a restart.
    VY_CO_TRY_VOID_CONTEXT("while noting the texts given up", note_missed(*engine, chat, items, lost, result));
    if (auto r = co_await rejoin_chat_group(core.api, token, *engine, chat); !r)
      logging::logger(kTarget)->info("an encrypted chat not joined again yet error={} chat={}",
                                     client_error_code(r.error()), chat.to_string());
    engine = guard.engine();
    if (!engine) co_return std::unexpected(ClientError::wrong_state());
  }
  co_return waits;
}

// One page; answers whether the service holds more and something was acknowledged.
Task<Result<bool>> read_page(SessionCore& core, EngineGuard& guard, std::string_view token, FailedTrust& failed,
                             InboxPassResult& result, std::optional<Clock::time_point>& again_at) {
  ApiCall get{HttpMethod::get, "v1/e2e/inbox?limit=200", std::nullopt};
  VY_CO_TRY_CONTEXT("while reading the inbox page", auto page,
               co_await send_read<Inbox>(make_api_request(core.api, get, token), json::Rules::service));
  OpenEngine* engine = guard.engine();
  if (!engine) co_return std::unexpected(ClientError::wrong_state());
  // The items kept here of chats whose wait is over go first: each is older than what
  // the service still holds of its chat.
  std::vector<Item> items;
  std::set<std::string> kept_keys;
  {
    VY_CO_TRY_CONTEXT("while reading the kept items", const auto kept,
                      core_result(groups::read_kept_items(engine->store, kKeptPerPage)));
    for (const auto& k : kept) {
      auto chat = Uuid::parse(k.chat);
      if (!chat) continue;
      if (auto w = engine->commit_waits.find(*chat); w != engine->commit_waits.end() && Clock::now() < w->second.not_before)
        continue;
      auto item = json::read_text<Item>(k.record, json::Rules::stored);
      if (!item) {
        logging::logger(kTarget)->warn("a kept inbox item did not read chat={}", k.chat);
        continue;
      }
      kept_keys.insert(item_key(*item));
      items.push_back(std::move(*item));
    }
  }
  for (auto& item : page.items)
    if (!kept_keys.contains(item_key(item))) items.push_back(std::move(item));

  std::vector<Uuid> welcomes;
  std::set<Uuid> welcome_waits;
  VY_CO_TRY_VOID_CONTEXT("while joining the inbox page's welcomes",
                    co_await join_welcomes(core.api, token, *engine, page.welcomes, failed, result, welcomes, welcome_waits));
  VY_CO_TRY_VOID_CONTEXT("while refreshing the inbox page's rosters",
                    co_await refresh_rosters(core.api, token, *engine, items));
  // The items of a chat whose Welcome waits for keys (a changed code not yet accepted),
  // with no group of it here, wait with the Welcome: applied now, they would be refused
  // as of an unknown group, acknowledged and lost before the accept could read them.
  std::vector<Item> to_apply;
  std::vector<std::string> with_welcome;
  for (const auto& item : items) {
    if (welcome_waits.contains(item.conversation_id)) {
      VY_CO_TRY_CONTEXT("while reading a waiting Welcome's group", const auto bound,
                        core_result(groups::group_for_chat(engine->store, item.conversation_id.to_string())));
      if (!bound) {
        with_welcome.push_back(item_key(item));
        continue;
      }
    }
    to_apply.push_back(item);
  }
  std::set<Uuid> unreadable;
  FailedItems failed_items;
  std::set<Uuid> former_joined;
  VY_CO_TRY_CONTEXT("while applying the inbox page's items", auto waiting,
               co_await apply_items(core.api, token, *engine, to_apply, failed, unreadable, failed_items,
                                    former_joined));
  for (auto& key : with_welcome) waiting.try_emplace(std::move(key));
  VY_CO_TRY_VOID_CONTEXT("while settling the items of past epochs",
                         co_await settle_past_epochs(core.api, token, *engine, items, failed, failed_items, unreadable,
                                                     waiting, former_joined, result));
  VY_CO_TRY(const auto waits, co_await catch_up_unreadable_chats(core, guard, token, items, unreadable, failed_items,
                                                                  failed, waiting, former_joined, result, again_at));

  if (!former_joined.empty())
    if (auto slot = engine_slot(core))
      for (const auto& chat : former_joined) note_departure(*slot, chat);

  ItemIndex index;
  for (const auto& item : items) index.emplace(item_key(item), &item);
  std::set<std::string> unstored;
  VY_CO_TRY_VOID_CONTEXT("while delivering the inbox page's rows",
                         co_await deliver_inbox_rows(core, guard, index, result.changed, unstored));
  std::vector<const Item*> acked;
  std::vector<std::string> kept_done;
  for (const auto& item : items) {
    const std::string key = item_key(item);
    if (auto w = waiting.find(key); w != waiting.end()) {
      const bool listed = std::ranges::any_of(result.held, [&](const auto& h) { return h.first == item.conversation_id; });
      if (!listed) result.held.emplace_back(item.conversation_id, held_code(w->second, failed));
    } else if (!waits.contains(key) && !unstored.contains(key)) {
      // A kept item was acknowledged when it was kept: only its copy here goes.
      if (kept_keys.contains(key)) kept_done.push_back(key);
      else acked.push_back(&item);
    }
  }
  VY_CO_TRY_VOID_CONTEXT("while dropping the kept items that were read",
                         core_result(groups::drop_kept_items(engine->store, kept_done)));
  // A page wholly of items that cannot be acknowledged stops every chat behind it. Those
  // of chats that wait for their missed commits are kept here instead, and acknowledged,
  // so that the next page reads past them; they are applied once their chat's wait ends.
  if (acked.empty() && page.more) {
    std::vector<groups::KeptItem> keep;
    for (const auto& item : items) {
      const std::string key = item_key(item);
      if (kept_keys.contains(key) || !waits.contains(key)) continue;
      keep.push_back(groups::KeptItem{key, item.conversation_id.to_string(), item.seq, json::write_text(item)});
      acked.push_back(&item);
    }
    if (!keep.empty()) {
      VY_CO_TRY_VOID_CONTEXT("while keeping a waiting chat's items", core_result(groups::keep_inbox_items(engine->store, keep)));
      logging::logger(kTarget)->info("kept the items of waiting chats to read past them items={}", keep.size());
    }
  }
  if (acked.empty() && welcomes.empty()) co_return false;
  ApiCall ack{HttpMethod::post, "v1/e2e/inbox/ack", JsonBody(ack_body(acked, welcomes))};
  VY_CO_TRY_VOID_CONTEXT("while acknowledging the inbox page", co_await send_expect_success(make_api_request(core.api, ack, token)));
  note_acknowledged(core, acked);
  co_return page.more;
}

}  // namespace

// A chat whose missed commits could not be read waits 2, 4, 8 s and so on, up to a
// minute, before the next read. The fourth wrong answer joins its group again, as a
// device joins a group it has no usable state of; a service that does not answer (down,
// busy, no network) settles nothing, so the chat waits for it however long: a join
// gives up the missed epoch's texts for good.
bool note_failed_commit_read(OpenEngine& engine, const Uuid& chat, const Result<MissedCommits>& caught) {
  constexpr int kWrongAnswers = 4;
  constexpr std::chrono::seconds kFirstWait{2};
  constexpr std::chrono::seconds kLongestWait{60};
  auto& wait = engine.commit_waits[chat];
  ++wait.failures;
  const auto* server = caught ? nullptr : caught.error().get<ClientError::Server>();
  const bool unanswered = !caught && (caught.error().is<ClientError::Offline>() ||
                                      caught.error().is<ClientError::Timeout>() || caught.error().is<ClientError::Tls>() ||
                                      (server && (server->status == 429 || server->status >= 500)));
  if (!unanswered) ++wait.wrong;
  logging::logger(kTarget)->info("the commits this device's group missed were not read chat={} tries={} error={}",
                                 chat.to_string(), wait.failures,
                                 caught ? std::string("a wrong answer") : client_error_code(caught.error()));
  if (!unanswered && wait.wrong >= kWrongAnswers) {
    engine.commit_waits.erase(chat);
    return false;
  }
  const auto backoff = std::min<std::chrono::seconds>(kFirstWait * (1 << std::min(wait.failures - 1, 5)), kLongestWait);
  wait.not_before = Clock::now() + backoff;
  return true;
}

bool failed_here(const Result<MissedCommits>& caught) {
  return !caught &&
         (client_error_code(caught.error()) == codes::e2e_local || caught.error().is<ClientError::WrongState>());
}

Task<InboxPass> run_inbox_pass(SessionCore& core, EngineGuard& guard, std::string_view token) {
  InboxPass pass;
  if (inbox_waits_for_history(core)) co_return pass;
  // What earlier joins gave up is told once a start, as the held chats are by each pass;
  // a read that fails is tried by the next pass and holds up no text.
  if (OpenEngine* engine = guard.engine(); engine && !engine->missed_told) {
    if (auto kept = groups::read_missed_texts(engine->store)) {
      for (const auto& m : *kept)
        if (auto chat = Uuid::parse(m.chat)) pass.result.missed.push_back({*chat, m.from_seq, m.to_seq});
      engine->missed_told = true;
    } else {
      logging::logger(kTarget)->warn("the texts joins gave up were not read error={}", kept.error().message());
    }
  }
  FailedTrust failed;
  for (;;) {
    auto more = co_await read_page(core, guard, token, failed, pass.result, pass.read_again_at);
    if (!more) {
      pass.error = std::move(more.error());
      co_return pass;
    }
    if (!*more) co_return pass;
  }
}

}  // namespace murmelo::core
