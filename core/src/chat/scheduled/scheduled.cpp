/*
 * Keeps each chat's scheduled messages in the chat state in step with the service and runs the
 * commands that change one of them. A command sends its request first and touches the state only
 * with the answer: edit and reschedule go on through refresh_scheduled_messages, send now and
 * cancel through remove_scheduled_message. A whole-list load can cross such a change, so merged
 * changes are stamped on the state's change clock and a load takes a ticket before it asks. Stamps
 * newer than the ticket then decide where the state's copy overrides the list that was read.
 */
#include "chat/scheduled/scheduled.h"

#include <algorithm>

#include <boost/json/object.hpp>

#include "api/send.h"
#include "chat/history/windows.h"
#include "json/time.h"
#include "logging/log.h"
#include "model/page_records.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

constexpr std::string_view kTarget = "murmelo_core::chat::scheduled";
// Counted in code points after trimming, not in bytes: 4000 two-byte letters take 8000 bytes and
// still pass.
constexpr std::size_t kMaxBodyChars = 4000;

// The tail brings its own slash: "/send" gives v1/scheduled/{id}/send, and no tail names the
// record itself, as the patch and the delete need.
std::string scheduled_path(const Uuid& id, std::string_view tail = {}) {
  return "v1/scheduled/" + id.to_string() + std::string(tail);
}

std::vector<events::RecordJson> views(const std::vector<ScheduledMessage>& list) {
  std::vector<events::RecordJson> out;
  out.reserve(list.size());
  for (const auto& record : list) out.push_back({json::write_text(record)});
  return out;
}

// Has the form of a service error with status 400, though no request was made.
ClientError too_long() { return ClientError::server(codes::message_too_long, std::nullopt, 400); }

// Whether the last change of a scheduled message took it out of its list.
bool gone_last(const ChangeClock& changes, const Uuid& id) {
  // Stamps of 5 for scheduled and 8 for scheduled_gone give true; a message that came back at 9
  // gives false.
  return changes.last(ChangeKind::scheduled_gone, id) > changes.last(ChangeKind::scheduled, id);
}

// A list read at `asked`, with what changed since applied over it: the copy the state
// holds of a message changed meanwhile, or none once it left its list. Untouched, the
// service's order stays.
std::vector<ScheduledMessage> merge_changed(const ChatState& state, const Uuid& conversation_id,
                                            ChangeClock::Ticket asked, std::vector<ScheduledMessage> read) {
  const auto& changes = state.changes;
  // Either kind of stamp counts, since a message may have been altered or have left its list while
  // the answer was on its way.
  const auto changed = [&](const Uuid& id) {
    return changes.changed_since(asked, ChangeKind::scheduled, id) ||
           changes.changed_since(asked, ChangeKind::scheduled_gone, id);
  };
  // Points into the state's own map, so the caller must hold the state lock until the merge
  // returns.
  const std::vector<ScheduledMessage>* shown = nullptr;
  if (auto it = state.scheduled_messages.find(conversation_id); it != state.scheduled_messages.end())
    shown = &it->second;
  const auto shown_copy = [&](const Uuid& id) -> const ScheduledMessage* {
    if (!shown) return nullptr;
    auto it = std::find_if(shown->begin(), shown->end(), [&](const auto& r) { return r.id == id; });
    return it == shown->end() ? nullptr : &*it;
  };
  bool moved = false;
  std::vector<ScheduledMessage> merged;
  merged.reserve(read.size());
  // Say A, B and C were read, and since the ticket B left the list and C was edited. A is kept as
  // read, B is dropped, and C is taken from the state.
  for (auto& record : read) {
    if (!changed(record.id)) {
      merged.push_back(std::move(record));
      continue;
    }
    moved = true;
    if (const auto* copy = shown_copy(record.id)) {
      merged.push_back(*copy);
    } else if (!gone_last(changes, record.id)) {
      merged.push_back(std::move(record));  // changed while no list was held
    }
  }
  // Adds what the read could not contain: a message stamped since the ticket, still in its list
  // and not merged yet. A kept message without such a stamp that the service did not list is left
  // out, so the new list loses it.
  if (shown) {
    for (const auto& record : *shown) {
      if (!changes.changed_since(asked, ChangeKind::scheduled, record.id) || gone_last(changes, record.id)) continue;
      if (std::any_of(merged.begin(), merged.end(), [&](const auto& r) { return r.id == record.id; })) continue;
      merged.push_back(record);  // joined after the read
      moved = true;
    }
  }
  if (moved) {
    // Needed only when an override may have broken the order. Being stable, the sort leaves
    // messages with the same send time in their relative order.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& a, const auto& b) { return sends_before(a.send_at, b.send_at); });
  }
  return merged;
}

// The record the service returns goes into the list, not the patch, so status and update time are
// the service's own. A failed request leaves the kept list as it was.
Task<Result<void>> apply_update(ChatParts chat, const Uuid& id, ScheduledPatch patch) {
  auto updated = co_await with_session_token(chat.session, [&](std::string_view token) {
    return update_scheduled_message(chat.session.api, token, id, patch);
  });
  if (!updated) co_return std::unexpected(std::move(updated.error()));
  // For a chat without a kept list this runs a full load; if that fails it is only logged, and the
  // command still succeeds.
  co_await refresh_scheduled_messages(chat, std::move(*updated));
  co_return Result<void>{};
}

}  // namespace

// Loads and single-record merges both use this test, so a record that stops passing it is stamped
// as gone and leaves its list.
bool keepable(const ScheduledMessage& r) {
  return !r.hold && (r.status == ScheduledStatus::pending || r.status == ScheduledStatus::failed);
}

// Compares instants, not text: 12:00+02:00 is 10:00Z and comes before 11:00Z of the same day,
// though its text sorts later. Also used on update times to tell an older copy from a newer one.
bool sends_before(const std::string& a, const std::string& b) {
  const auto ta = json::parse_rfc3339_time(a);
  const auto tb = json::parse_rfc3339_time(b);
  if (ta && tb) return *ta < *tb;
  // Exactly one time parsed, and that one goes first. This keeps the order strict over mixed
  // lists, which the sorts rely on.
  if (ta || tb) return ta.has_value();
  return a < b;
}

Task<Result<ScheduledMessage>> send_decode_scheduled_message(HttpRequest request) {
  return send_json<ScheduledMessage>(std::move(request));
}

Task<Result<Message>> send_decode_message(HttpRequest request) { return send_json<Message>(std::move(request)); }

Task<Result<ScheduledMessage>> update_scheduled_message(const ApiContext& api, std::string_view token,
                                                        const Uuid& id, const ScheduledPatch& patch) {
  auto request = build_api_request(api, HttpMethod::patch, scheduled_path(id), token);
  boost::json::object body;
  // A field that is not set is left out of the body instead of being sent as null, so an edit
  // sends no time and a reschedule sends no text.
  if (patch.send_at) body["send_at"] = *patch.send_at;
  if (patch.body) body["body"] = *patch.body;
  set_json_body(request, body);
  return send_decode_scheduled_message(std::move(request));
}

void publish_scheduled_list(const ChatOutlet& out, ChatState& state, const Uuid& conversation_id) {
  std::vector<ScheduledMessage> list;
  // A chat without a kept list is published as an empty one, with a count of 0.
  if (auto it = state.scheduled_messages.find(conversation_id); it != state.scheduled_messages.end()) list = it->second;
  if (auto s = state.summaries.find(conversation_id); s != state.summaries.end()) {
    const auto count = static_cast<std::int64_t>(list.size());
    // A list of 3 against a stored count of 2 emits both events; an edited text leaves the count
    // alone and emits only the list.
    if (s->second.scheduled_count != count) {
      s->second.scheduled_count = count;
      emit_conversation(out, s->second);
    }
  }
  emit_event(out, events::Scheduled{conversation_id, views(list)});
}

Task<Result<void>> load_scheduled_messages(ChatParts chat, const Uuid& conversation_id) {
  // The service may have read the list before a change that came in while the answer was
  // on its way (a message that went out, say): that change is applied over the list.
  ChangeClock::Ticket asked = 0;
  {
    // The ticket must come before the request. Taken after the answer, it would make a change
    // stamped in between look old, and the earlier read would overwrite it. The block ends the
    // lock before the request starts.
    auto state = co_await chat.state.lock();
    asked = state->changes.ticket();
  }
  auto items = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_json<Items<ScheduledMessage>>(build_api_request(
        chat.session.api, HttpMethod::get, "v1/conversations/" + conversation_id.to_string() + "/scheduled", token));
  });
  // A failed load leaves the list held so far in place, and nothing is published.
  if (!items) co_return std::unexpected(std::move(items.error()));
  std::vector<ScheduledMessage> kept;
  for (auto& record : items->items)
    if (keepable(record) && record.conversation_id == conversation_id) kept.push_back(std::move(record));
  auto state = co_await chat.state.lock();
  kept = merge_changed(*state, conversation_id, asked, std::move(kept));
  // An empty result is stored too. The chat then counts as having a kept list, and later records
  // are merged into it without another load.
  state->scheduled_messages.insert_or_assign(conversation_id, std::move(kept));
  publish_scheduled_list(chat.out, *state, conversation_id);
  co_return Result<void>{};
}

Task<void> refresh_scheduled_messages(ChatParts chat, ScheduledMessage record) {
  // Copied out first, because the record may be moved into the list before the id is used for
  // publishing.
  const Uuid conversation_id = record.conversation_id;
  {
    auto state = co_await chat.state.lock();
    // Stamped even when no list is held, so that a load already under way learns of the change
    // when it merges.
    state->changes.stamp(keepable(record) ? ChangeKind::scheduled : ChangeKind::scheduled_gone, record.id);
    if (auto it = state->scheduled_messages.find(conversation_id); it != state->scheduled_messages.end()) {
      auto& list = it->second;
      auto held = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == record.id; });
      if (held != list.end()) {
        // With a held copy updated at 10:05, one from 10:03 is ignored, while one from 10:05 or
        // later replaces or removes it.
        if (sends_before(record.updated_at, held->updated_at)) {
          // An older copy: the kept one stays.
        } else if (!keepable(record)) {
          list.erase(held);
        } else {
          *held = std::move(record);
        }
      } else if (keepable(record)) {
        list.push_back(std::move(record));
      }
      // A reschedule can move a message within the list, and a new one was appended at the end.
      std::stable_sort(list.begin(), list.end(),
                       [](const auto& a, const auto& b) { return sends_before(a.send_at, b.send_at); });
      publish_scheduled_list(chat.out, *state, conversation_id);
      co_return;
    }
  }
  // Reached only when the chat has no kept list. The block above has released the state lock by
  // now, which the load takes for itself.
  if (auto loaded = co_await load_scheduled_messages(chat, conversation_id); !loaded)
    logging::logger(kTarget)->info("could not load scheduled messages code={}", client_error_code(loaded.error()));
}

Task<void> remove_scheduled_message(ChatParts chat, const Uuid& id) {
  auto state = co_await chat.state.lock();
  for (auto& [conversation_id, list] : state->scheduled_messages) {
    // Only the id is known, so the lists are searched in turn until one gives up the record.
    if (std::erase_if(list, [&](const auto& r) { return r.id == id; }) == 0) continue;
    // Without this stamp a load that asked before the removal would bring the message back.
    state->changes.stamp(ChangeKind::scheduled_gone, id);
    publish_scheduled_list(chat.out, *state, conversation_id);
    co_return;
  }
}

Task<Result<void>> chat_scheduled(ChatParts chat, const Uuid& conversation_id) {
  return load_scheduled_messages(chat, conversation_id);
}

Task<Result<void>> chat_edit_scheduled(ChatParts chat, const Uuid& id, std::string_view body) {
  std::string text = unicode::trim(body);
  const auto chars = unicode::decode_utf8_lossy(text).size();
  // Exactly 4000 characters pass. The check runs before any request.
  if (chars > kMaxBodyChars) co_return std::unexpected(too_long());
  // Named, not a temporary of the awaited call: GCC 12 frees such temporaries twice.
  ScheduledPatch patch{std::nullopt, std::move(text)};
  co_return co_await apply_update(chat, id, std::move(patch));
}

// The time goes to the service as given; a refusal comes back as this command's error.
Task<Result<void>> chat_reschedule(ChatParts chat, const Uuid& id, std::string send_at) {
  return apply_update(chat, id, ScheduledPatch{std::move(send_at), std::nullopt});
}

Task<Result<void>> chat_send_scheduled_now(ChatParts chat, const Uuid& id) {
  auto sent = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_decode_message(build_api_request(chat.session.api, HttpMethod::post, scheduled_path(id, "/send"), token));
  });
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // The record leaves the scheduled list before the sent message enters the history, so the state
  // does not hold it in both.
  co_await remove_scheduled_message(chat, id);
  co_await update_history_window(chat, std::move(*sent), false);
  co_return Result<void>{};
}

Task<Result<void>> chat_cancel_scheduled(ChatParts chat, const Uuid& id) {
  auto cancelled = co_await with_session_token(chat.session, [&](std::string_view token) {
    return send_expect_success(build_api_request(chat.session.api, HttpMethod::del, scheduled_path(id), token));
  });
  if (!cancelled) {
    const auto code = client_error_code(cancelled.error());
    // Both codes mean that nothing waits under this id any more, so the kept copy is stale. After
    // other failures the message may still go out, and its copy stays.
    if (code == codes::scheduled_not_found || code == codes::scheduled_already_sent) co_await remove_scheduled_message(chat, id);
    co_return cancelled;
  }
  co_await remove_scheduled_message(chat, id);
  co_return Result<void>{};
}

}  // namespace murmelo::core
