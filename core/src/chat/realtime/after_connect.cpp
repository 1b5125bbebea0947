// The catch-up after each connect and the client policy.

#include <map>
#include <vector>

#include "chat/chat_list/refresh.h"
#include "chat/conversation/refresh.h"
#include "chat/folders/folders.h"
#include "chat/history/pages.h"
#include "chat/members/encryption_tasks.h"
#include "chat/people/lists.h"
#include "chat/pins/pins.h"
#include "chat/realtime/session.h"
#include "chat/sending/unsent_restore.h"
#include "chat/spaces/spaces.h"
#include "chat/stickers/fetch.h"
#include "logging/log.h"
#include "session/authorized.h"

namespace murmelo::core {

namespace {
constexpr auto kTarget = "murmelo_core::chat";

void log_failure(std::string_view what, const Result<void>& r) {
  if (!r) logging::logger(kTarget)->info("{} code={}", what, client_error_code(r.error()));
}

// Marks a kept window as out of date, so that opening the chat reloads it.
void mark_reload_on_open(ChatState& state, const Uuid& conversation_id) {
  state.restored_windows.insert(conversation_id);
}

events::PreviewCap ui_preview(PushPreviewMax p) {
  switch (p) {
    case PushPreviewMax::none: return events::PreviewCap::none;
    case PushPreviewMax::name: return events::PreviewCap::name;
    default: return events::PreviewCap::full;
  }
}
}  // namespace

void apply_client_policy(ChatCore& core, const ClientPolicy& policy) {
  core.client->session.max_offline_secs.store(policy.max_offline_seconds);
  core.read_receipts.store(policy.read_receipts);
  {
    std::lock_guard lock(core.realtime.policy_mutex);
    core.realtime.calls_allowed = policy.calls;
    core.realtime.video_calls_allowed = policy.calls && policy.video_calls;
  }
  if (core.sink) {
    std::optional<std::string> min_version;
    if (policy.desktop_min_version) min_version = to_string(*policy.desktop_min_version);
    core.sink->handle_chat_event(events::Policy{policy.read_receipts, policy.calls, policy.calls && policy.video_calls,
                                                policy.delete_window_seconds, policy.delete_chats_for_everyone,
                                                std::move(min_version),
                                                policy.calls ? policy.call_max_participants : 0});
  }
  {
    std::lock_guard lock(core.realtime.policy_mutex);
    core.realtime.device_policy = policy;
  }
  if (core.sink)
    core.sink->handle_chat_event(events::DevicePolicy{policy.app_lock, ui_preview(policy.push_preview_max),
                                                      policy.save_to_device, policy.screenshots});
  core.realtime.policy_received.store(true);
  core.snapshot_dirty.store(true);
}

StoredPolicy stored_client_policy(ChatCore& core) {
  StoredPolicy stored;
  stored.read_receipts = core.read_receipts.load();
  std::lock_guard lock(core.realtime.policy_mutex);
  stored.calls = core.realtime.calls_allowed;
  stored.video_calls = core.realtime.video_calls_allowed;
  if (const auto& p = core.realtime.device_policy; p && core.realtime.policy_received.load()) {
    StoredPolicy::Record r;
    if (p->desktop_min_version) r.desktop_min_version = to_string(*p->desktop_min_version);
    r.delete_window_seconds = p->delete_window_seconds;
    r.call_max_participants = p->calls ? p->call_max_participants : 0;
    r.delete_chats_for_everyone = p->delete_chats_for_everyone;
    r.device = events::DevicePolicy{p->app_lock, ui_preview(p->push_preview_max), p->save_to_device, p->screenshots};
    stored.record = std::move(r);
  }
  return stored;
}

Task<void> fetch_client_policy(ChatCore& core) {
  auto policy = co_await authorized_read<ClientPolicy>(core.client->session,
                                                       ApiCall{HttpMethod::get, "v1/client/policy", std::nullopt});
  if (!policy) {
    log_failure("could not read the client policy", std::unexpected(policy.error()));
    co_return;
  }
  apply_client_policy(core, *policy);
}

Task<Result<void>> load_after_connect(ChatCore& core) {
  ChatParts chat = core.chat_parts();
  std::map<Uuid, std::int64_t> listed;
  {
    auto state = co_await chat.state.lock();
    for (const auto& [id, summary] : state->summaries) listed.emplace(id, summary.last_seq);
  }
  if (auto r = co_await refresh_chat_list(chat); !r) co_return r;
  // While this computer was not connected, the word that an encrypted chat's members
  // changed (this account taken out and let back in, say) went unheard: a chat that
  // came or moved since the list was last read has its group put in order as that word
  // would have, before a text written to it from now on finds the group stale. A first
  // list of this run leaves it to the run that puts every encrypted chat in order.
  if (!listed.empty()) {
    std::vector<Uuid> moved;
    {
      auto state = co_await chat.state.lock();
      for (const auto& [id, summary] : state->summaries) {
        const auto before = listed.find(id);
        if (summary.encrypted && (before == listed.end() || before->second != summary.last_seq)) moved.push_back(id);
      }
    }
    for (const auto& id : moved) spawn_chat_e2e_task(chat, id, EncryptionPort::ChatTaskCause::members_changed);
  }
  co_await check_joined_call(core);
  log_failure("could not load the chat folders", co_await get_folders(chat));
  log_failure("could not load the spaces", co_await refresh_spaces(chat));
  log_failure("could not load the stickers", co_await refresh_my_stickers(chat));
  log_failure("could not load the contacts", co_await refresh_contacts(chat));
  log_failure("could not load the blocked list", co_await refresh_blocked_list(chat));

  std::optional<Uuid> open;
  {
    auto state = co_await chat.state.lock();
    open = state->open_conversation;
    for (const auto& [id, window] : state->windows)
      if (id != open) mark_reload_on_open(*state, id);
    std::erase_if(state->pins, [&](const auto& entry) { return entry.first != open; });
    state->scheduled_messages.clear();
  }
  // One open chat whose loads fail is logged and skipped: the connection still goes online.
  if (open) {
    log_failure("could not load the open chat", co_await load_history_page(chat, *open));
    log_failure("could not refresh conversation details", co_await refresh_conversation(chat, *open));
    log_failure("could not load pinned messages", co_await load_pins(chat, *open));
  }
  // The file sends the last run did not finish come back as not sent, before the sends
  // this run left pending go again.
  co_await restore_unsent_sends(chat);
  co_await resume_pending_sends(chat);
  co_return Result<void>{};
}

}  // namespace murmelo::core
