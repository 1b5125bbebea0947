#include "chat/folders/pinned_chats.h"

#include <algorithm>

#include "chat/chat_list/refresh.h"
#include "chat/folders/folders.h"
#include "json/time.h"
#include "logging/log.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

std::optional<std::int32_t> position_of(const std::vector<Uuid>& ids, const Uuid& id) {
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return std::nullopt;
  return static_cast<std::int32_t>(it - ids.begin());
}

// Events go out under the lock, pinned chats in their new order first, then the
// chats that were unpinned, so the list never shows an order that did not exist.
void update_main_list(const ChatOutlet& out, ChatState& state, const std::vector<Uuid>& chat_ids) {
  const std::string now = json::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now()));
  std::vector<ConversationSummary*> changed;
  for (auto& [id, summary] : state.summaries) {
    auto& s = summary.settings;
    const auto position = position_of(chat_ids, id);
    if (position == s.pinned_position) continue;
    if (!position) {
      s.pinned_at.reset();
      s.pinned_position.reset();
    } else {
      if (!s.pinned_at) s.pinned_at = now;
      s.pinned_position = position;
    }
    changed.push_back(&summary);
  }
  std::sort(changed.begin(), changed.end(), [](const ConversationSummary* a, const ConversationSummary* b) {
    const auto pa = a->settings.pinned_position.value_or(INT32_MAX);
    const auto pb = b->settings.pinned_position.value_or(INT32_MAX);
    return pa != pb ? pa < pb : a->id < b->id;
  });
  for (const auto* s : changed) emit_conversation(out, *s);
}

void update_folder(const ChatOutlet& out, ChatState& state, const Uuid& folder_id, const std::vector<Uuid>& chat_ids) {
  auto list = stored_folder_list(state);
  if (!list) return;
  auto it = std::find_if(list->folders.begin(), list->folders.end(), [&](const Folder& f) { return f.id == folder_id; });
  if (it == list->folders.end()) return;
  it->pinned_chat_ids = chat_ids;
  store_folder_list(state, out, *list);
}

void update_local(const ChatOutlet& out, ChatState& state, const std::optional<Uuid>& folder_id,
                  const std::vector<Uuid>& chat_ids) {
  if (folder_id)
    update_folder(out, state, *folder_id, chat_ids);
  else
    update_main_list(out, state, chat_ids);
}

// A reload from the service shows the order it holds; an order asked for meanwhile goes
// out next, so it is shown again over the reload.
Task<Result<void>> reload(ChatParts chat, const std::optional<Uuid>& folder_id, ChangeClock::Ticket mine) {
  auto reloaded = folder_id ? co_await get_folders(chat) : co_await refresh_chat_list(chat);
  auto state = co_await chat.state.lock();
  if (state->changes.changed_since(mine, ChangeKind::pins, folder_id))
    update_local(chat.out, *state, folder_id, state->pin_queues[folder_id].wanted);
  co_return reloaded;
}

std::string pins_body(const std::optional<Uuid>& folder_id, const std::vector<Uuid>& chat_ids) {
  json::Writer w;
  w.begin_object();
  w.key("chat_ids");
  json::write(w, chat_ids);
  w.key("folder_id");
  json::write(w, folder_id);
  w.end_object();
  return w.take();
}

}  // namespace

// Each call changes the local copy at once, then the calls send one at a time, in the
// order they were asked: the service ends with the latest order. Only the latest order's
// call reloads: an earlier one that was refused leaves it to the order that follows.
Task<Result<void>> set_pinned_chats(ChatParts chat, std::optional<Uuid> folder_id, const std::vector<Uuid>& chat_ids) {
  if (chat_ids.size() > kMaxPins) co_return std::unexpected(ClientError::config("too many pins"));
  ChangeClock::Ticket mine = 0;
  {
    auto state = co_await chat.state.lock();
    mine = state->changes.stamp(ChangeKind::pins, folder_id);
    state->pin_queues[folder_id].wanted = chat_ids;
    update_local(chat.out, *state, folder_id, chat_ids);
  }
  auto turn = co_await chat.state.pins_lock().lock();
  {
    auto state = co_await chat.state.lock();
    auto& last_sent = state->pin_queues[folder_id].sent;
    // A later order reached the lock first and is on the service already.
    if (last_sent > mine) co_return Result<void>{};
    last_sent = mine;
  }
  auto sent = co_await authorized_send(chat.session,
                                       ApiCall{HttpMethod::put, "v1/me/pins", JsonBody(pins_body(folder_id, chat_ids))});
  bool latest = false;
  {
    auto state = co_await chat.state.lock();
    latest = !state->changes.changed_since(mine, ChangeKind::pins, folder_id);
    auto& answered = state->pin_queues[folder_id].answered;
    answered = std::max(answered, mine);
  }
  if (!sent) {
    if (latest) {
      auto reloaded = co_await reload(chat, folder_id, mine);
      if (!reloaded) {
        logging::logger("murmelo_core::chat::organise")
            ->info("could not reload pins after a refusal code={}", client_error_code(reloaded.error()));
      }
    }
    co_return sent;
  }
  if (folder_id && latest) co_return co_await reload(chat, folder_id, mine);
  co_return Result<void>{};
}

}  // namespace murmelo::core
