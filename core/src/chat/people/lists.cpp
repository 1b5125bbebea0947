/*
 * Loads the blocked and contact lists through one shared template, and changes them by a request
 * about one person followed by a full reload, so the held list comes from the service's answer and
 * is not edited entry by entry. The chat-state lock is taken in short scopes and released before
 * any request, which is why a load has to check afterwards whether a later one overtook it.
 */
#include "chat/people/lists.h"

#include <utility>
#include <vector>

#include "api/send.h"
#include "chat/forget/forget.h"
#include "chat/people/person_records.h"
#include "chat/state/list_events.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

// Points at the ChatState member that holds one list, so load_list and held_json can serve both
// lists.
template <class Entry>
using Held = std::optional<std::vector<Entry>> ChatState::*;

// One load of a list: stamp its start, fetch, then store and emit unless a load that
// started later has stored its answer already. A load overtaken while it ran still
// stores, so the caller that asked for it reads its answer at once; the later one
// replaces it when it lands.
template <class Entry, class Emit>
Task<Result<void>> load_list(ChatParts chat, std::string path, Held<Entry> held, ChangeKind started,
                             ChangeKind stored, Emit emit) {
  ChangeClock::Ticket mine = 0;
  {
    auto state = co_await chat.state.lock();
    // Taken before the request, so that an answer is judged by when it was asked for and not by
    // when it arrived.
    mine = state->changes.stamp(started, std::nullopt);
  }
  auto list = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_json<Items<Entry>>(build_api_request(clone_api_context(chat.session.api), HttpMethod::get, path, token));
  });
  if (!list) co_return std::unexpected(std::move(list.error()));
  {
    auto state = co_await chat.state.lock();
    if (state->changes.changed_since(mine, stored, std::nullopt)) co_return Result<void>{};
    // Stamped with the start ticket, not a fresh one. If A starts before B and lands first, its
    // stamp is older than B's ticket and B still stores; if B lands first, A finds the later stamp
    // and drops its answer.
    state->changes.stamp_as_of(stored, std::nullopt, mine);
    (*state).*held = list->items;
  }
  // The state took a copy, so the entries are still whole here, after the lock is released.
  emit_event(chat.out, emit(list->items));
  co_return Result<void>{};
}

Task<Result<void>> change_on_service(ChatParts chat, HttpMethod method, std::string path) {
  co_return co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_expect_success(build_api_request(clone_api_context(chat.session.api), method, path, token));
  });
}

template <class Entry>
Task<std::string> held_json(ChatParts chat, Held<Entry> held) {
  auto state = co_await chat.state.lock();
  co_return list_json((*state).*held);
}

}  // namespace

Task<Result<void>> refresh_blocked_list(ChatParts chat) {
  // load_list takes its arguments by value, so they live in its own coroutine frame after this
  // plain function has returned.
  return load_list<BlockedPerson>(chat, "v1/me/blocks", &ChatState::blocks, ChangeKind::blocks_load,
                                  ChangeKind::blocks, &blocks_event);
}

Task<Result<void>> refresh_contacts(ChatParts chat) {
  return load_list<Contact>(chat, "v1/me/contacts", &ChatState::contacts, ChangeKind::contacts_load,
                            ChangeKind::contacts, &contacts_event);
}

Task<void> forget_requests_from(ChatParts chat, const Uuid& user) {
  // Ids are gathered under the lock and the chats forgotten after it, so forgetting cannot change
  // the map while the loop walks it.
  std::vector<Uuid> ids;
  {
    auto state = co_await chat.state.lock();
    for (const auto& [id, summary] : state->summaries) {
      if (!summary.request || summary.request->by_user_id != user) continue;
      if (state->is_own(summary.request->by_user_id)) continue;  // our own request to them
      ids.push_back(id);
    }
  }
  for (const auto& id : ids) co_await forget_conversation(chat, id);
}

Task<Result<void>> block_person(ChatParts chat, const Uuid& user) {
  if (auto done = co_await change_on_service(chat, HttpMethod::put, "v1/me/blocks/" + user.to_string()); !done)
    co_return done;
  // Comes before the reload, so the requests are gone even when the reload fails; a failed PUT
  // returns earlier and leaves the local state alone.
  co_await forget_requests_from(chat, user);
  co_return co_await refresh_blocked_list(chat);
}

Task<Result<void>> unblock_person(ChatParts chat, const Uuid& user) {
  if (auto done = co_await change_on_service(chat, HttpMethod::del, "v1/me/blocks/" + user.to_string()); !done)
    co_return done;
  co_return co_await refresh_blocked_list(chat);
}

Task<Result<void>> change_contact(ChatParts chat, const Uuid& user, bool add) {
  if (auto done = co_await change_on_service(chat, add ? HttpMethod::put : HttpMethod::del,
                                             "v1/me/contacts/" + user.to_string());
      !done)
    co_return done;
  co_return co_await refresh_contacts(chat);
}

Task<std::string> blocked_list_json(ChatParts chat) { return held_json<BlockedPerson>(chat, &ChatState::blocks); }
Task<std::string> contact_list_json(ChatParts chat) { return held_json<Contact>(chat, &ChatState::contacts); }

}  // namespace murmelo::core
