/*
 * Keeps the loaded pin lists in the locked chat state and hands each new version to `emit_pins`. A
 * load asks the service first, then swaps the whole list in; message changes patch that list by id
 * and revision, and only if it exists. The command path loads, copies the list under the lock and
 * completes the copy after releasing it.
 */
#include "chat/pins/pins.h"

#include <algorithm>

#include "chat/lookups/lookups.h"
#include "chat/pins/pin_fetch.h"
#include "session/session_end.h"

namespace murmelo::core {

Task<Result<void>> load_pins(ChatParts chat, const Uuid& conversation_id) {
  auto items = co_await with_session_token(chat.session, [&](std::string_view token) {
    return get_pinned_messages(clone_api_context(chat.session.api), token, conversation_id);
  });
  if (!items) co_return std::unexpected(std::move(items.error()));
  // Taken only after the service has answered, so the chat state isn't locked during the request.
  auto state = co_await chat.state.lock();
  std::vector<Message> list;
  list.reserve(items->size());
  for (const auto& m : *items) list.push_back(fill_editable_until(*state, m));
  state->pins[conversation_id] = list;
  emit_pins(chat.out, conversation_id, std::move(list));
  co_return Result<void>{};
}

void update_pinned_list(const ChatOutlet& out, ChatState& state, const Message& m) {
  auto it = state.pins.find(m.conversation_id);
  if (it == state.pins.end()) return;
  auto& list = it->second;
  const bool pinned = m.pinned_at && !m.deleted_at;
  auto held = std::find_if(list.begin(), list.end(), [&](const Message& p) { return p.id == m.id; });
  if (held != list.end()) {
    // An equal `rev` still goes through and emits.
    if (m.rev < held->rev) return;
    if (pinned)
      *held = m;
    else
      list.erase(held);
  } else {
    if (!pinned) return;
    list.push_back(m);
    std::stable_sort(list.begin(), list.end(),
                     [](const Message& a, const Message& b) { return newer_time(a.pinned_at, b.pinned_at); });
  }
  emit_pins(out, m.conversation_id, list);
}

Task<Result<std::vector<Message>>> chat_pins(ChatParts chat, const Uuid& conversation_id) {
  if (auto loaded = co_await load_pins(chat, conversation_id); !loaded)
    co_return std::unexpected(std::move(loaded.error()));
  std::vector<Message> list;
  {
    auto state = co_await chat.state.lock();
    // `find` rather than `operator[]`, since an entry in `pins` marks the chat as loaded.
    if (auto it = state->pins.find(conversation_id); it != state->pins.end()) list = it->second;
  }
  for (auto& m : list) remember_message(chat.out.local_history, chat.out.attachment_index, m);
  co_return list;
}

}  // namespace murmelo::core
