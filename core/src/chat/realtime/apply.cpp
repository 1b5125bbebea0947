// Applying one realtime event to the chat state, in arrival order.

#include <boost/json/parse.hpp>

#include "chat/changes/apply.h"
#include "chat/chat_list/refresh.h"
#include "chat/deletion/deletion.h"
#include "chat/files/download.h"
#include "chat/forget/forget.h"
#include "chat/history/windows.h"
#include "chat/realtime/session.h"
#include "chat/state/list_events.h"
#include "session/session_state.h"
#include "logging/log.h"
#include "chat/members/encryption_tasks.h"
#include "chat/files/limits.h"
#include "chat/folders/folders.h"
#include "chat/people/lists.h"
#include "chat/spaces/spaces.h"
#include "chat/stickers/fetch.h"

namespace murmelo::core {

namespace {
constexpr auto kTarget = "murmelo_core::chat";

void log_failure(std::string_view what, const Result<void>& r) {
  // The failure ends here as a log line with its code, so a handler goes on after a refresh that
  // did not work.
  if (!r) logging::logger(kTarget)->info("{} code={}", what, client_error_code(r.error()));
}

events::TypingAction ui_action(TypingAction a) {
  switch (a) {
    case TypingAction::recording_voice: return events::TypingAction::recording_voice;
    case TypingAction::uploading: return events::TypingAction::uploading;
    case TypingAction::cancel: return events::TypingAction::cancel;
    default: return events::TypingAction::typing;
  }
}

// Replaces every copy of `attachment` that `message` carries; answers whether any was.
bool replace_attachment(Message& message, const Attachment& attachment) {
  // Both places are searched without stopping at the first match, as one message can carry the
  // same file in `attachment` and in `attachments`.
  bool replaced = false;
  if (message.attachment && message.attachment->id == attachment.id) {
    message.attachment = attachment;
    replaced = true;
  }
  for (auto& a : message.attachments) {
    if (a.id == attachment.id) {
      a = attachment;
      replaced = true;
    }
  }
  return replaced;
}

// Takes one of three ways. A removed chat is forgotten; an event without the last_message member
// says too little, so the list is fetched again; one that has the member, even with no message in
// it, is patched into the held summary without a request.
Task<void> conversation_updated(ChatCore& core, ChatParts chat, const ConversationUpdatedData& data) {
  if (data.removed) {
    // Deleted for everyone: its decrypted copies leave the local history too, so that no
    // search finds a chat that is gone. Taken out of it only: what this account read
    // there stays, as the service cannot give it back (and it may be added again).
    if (data.deleted) co_await clear_deleted_chat_data(chat, data.conversation_id);
    co_await forget_conversation(chat, data.conversation_id);
    co_return;
  }
  if (data.last_message.absent()) {
    bool had_details = false;
    {
      auto state = co_await chat.state.lock();
      had_details = state->details.contains(data.conversation_id);
    }
    log_failure("could not refresh the chat list", co_await refresh_chat_list(chat));
    if (data.deleted) {
      // A deletion told without `removed`: the chat went with the refresh, and so do its
      // decrypted copies.
      bool gone = false;
      {
        // If the refresh failed, the chat can still be listed; `gone` is then false, its decrypted
        // copies stay, and the event is handled as an ordinary change.
        auto state = co_await chat.state.lock();
        gone = !state->summaries.contains(data.conversation_id);
      }
      if (gone) {
        co_await clear_deleted_chat_data(chat, data.conversation_id);
        co_return;
      }
    }
    if (had_details)
      log_failure("could not refresh conversation details", co_await refresh_conversation(chat, data.conversation_id));
    // The members may have changed: the chat's group follows them.
    spawn_chat_e2e_task(chat, data.conversation_id, EncryptionPort::ChatTaskCause::members_changed);
    (void)core;
    co_return;
  }
  // The lock is held to the end, since `summary` refers into the map and the event has to carry
  // the values just set.
  auto state = co_await chat.state.lock();
  auto it = state->summaries.find(data.conversation_id);
  if (it == state->summaries.end()) co_return;
  auto& summary = it->second;
  const auto& message = data.last_message.as_optional();
  // The time is taken from the event if it has one, else from the message, and cleared when there
  // is neither, so that an emptied chat keeps no old time.
  if (data.last_message_at.has_value()) summary.last_message_at = data.last_message_at.value();
  else if (message) summary.last_message_at = message->created_at;
  else summary.last_message_at.reset();
  summary.last_message = message;
  emit_conversation(chat.out, summary);
}

Task<void> typing(ChatParts chat, const TypingData& data) {
  {
    // Typing by the own account is not told. The lock is needed for this look-up and not for the
    // event.
    auto state = co_await chat.state.lock();
    if (state->is_own(data.user_id)) co_return;
  }
  emit_event(chat.out, events::Typing{data.conversation_id, data.user_id, ui_action(data.action)});
}

Task<void> draft_updated(ChatParts chat, const DraftData& data) {
  auto state = co_await chat.state.lock();
  // While this connection has no session id, `own` is false and the draft is treated as one from
  // elsewhere.
  const bool own = state->realtime_session_id && *state->realtime_session_id == data.session_id;
  // An own event without a draft goes on: it clears the stored draft, but is not announced as
  // coming from elsewhere.
  if (own && data.draft) co_return;  // the echo of this connection's own save
  // One stamp per chat, its threads' drafts included, as the save takes it: a save
  // still under way then never overwrites this newer draft.
  state->changes.stamp(ChangeKind::draft, data.conversation_id);
  if (!data.thread_root_id) {
    if (auto it = state->summaries.find(data.conversation_id); it != state->summaries.end()) {
      it->second.draft = data.draft;
      emit_conversation(chat.out, it->second);
    }
  } else if (state->open_thread && state->open_thread->root.id == *data.thread_root_id) {
    // A thread's draft is kept here while that thread is the open one; for another thread nothing
    // is stored, and the event below carries the draft on if it came from elsewhere.
    state->open_thread->draft = data.draft;
  }
  if (!own) {
    std::optional<events::RecordJson> draft;
    if (data.draft) draft = events::RecordJson{json::write_text(*data.draft)};
    emit_event(chat.out, events::DraftFromElsewhere{data.conversation_id, data.thread_root_id, std::move(draft)});
  }
}

// A file the service flagged (infected, rejected, deleted) leaves every cache.
Task<void> drop_unusable_file(ChatCore& core, ChatParts chat, const Uuid& attachment_id) {
  if (core.files) {
    for (LockedMemoryCache* m : {&core.files->file_memory, &core.files->media_memory}) {
      // Each cache has its own mutex, and the guard ends with the round, so the two are not held
      // together.
      std::lock_guard lock(m->mutex);
      m->cache.memory_cache_remove(attachment_id);
    }
    cancel_download(*core.files, attachment_id);
  }
  auto account = co_await current_account_id(chat);
  // Without a files directory or a known account, the disk step and the Cached event are both left
  // out.
  if (!chat.files_dir || !account) co_return;
  co_await remove_cached_files(chat.session, *chat.files_dir, *account, attachment_id);
  emit_event(chat.out, events::Cached{{attachment_id}, false});
}

Task<void> attachment_updated(ChatCore& core, ChatParts chat, const Attachment& attachment) {
  // This rests on the order of AttachmentStatus: what ranks above `ready` counts as unusable, so a
  // status added there is dropped from the caches too. It is done before the chat-state lock is
  // taken, as it waits for file work.
  if (attachment.status > AttachmentStatus::ready) co_await drop_unusable_file(core, chat, attachment.id);
  auto state = co_await chat.state.lock();
  for (auto& [id, window] : state->windows) {
    // Every held message that carries the file, not only the first.
    for (auto& [seq, message] : window.messages) {
      // The message is sent alone, with the window's has-more flags as they stand, because the
      // extent of the window has not changed.
      if (replace_attachment(message, attachment))
        emit_messages(chat.out, id, {message}, false, window.has_more_before, window.has_more_after);
    }
  }
  for (auto& [id, summary] : state->summaries) {
    // A summary holds its own copy of the last message, so the change made in the windows above
    // does not reach it.
    if (summary.last_message && replace_attachment(*summary.last_message, attachment))
      emit_conversation(chat.out, summary);
  }
}

// Changes the signed-in account's record when `user` is that account; the session
// lock's release publishes the auth state when it changed.
template <class Change>
Task<void> change_own_me(ChatParts chat, const Uuid& user, Change change) {
  auto session = co_await lock_session(chat.session);
  if (!session->state.me || session->state.me->id != user) co_return;
  // `change` works on a copy that then replaces the record whole, under the session lock.
  Me me = *session->state.me;
  change(me);
  session->state.me = std::move(me);
}

Task<void> user_updated(ChatParts chat, const User& user) {
  {
    // The state lock ends with this block, before change_own_me takes the session lock, so this
    // handler does not hold both.
    auto state = co_await chat.state.lock();
    for (auto& [id, summary] : state->summaries)
      if (summary.other_user && summary.other_user->id == user.id) summary.other_user = user;
    for (auto& [id, details] : state->details)
      for (auto& member : details.members)
        if (member.user.id == user.id) member.user = user;
  }
  // The person may be the signed-in account: its record takes the new name and looks.
  co_await change_own_me(chat, user.id, [&](Me& me) {
    me.username = user.username;
    me.display_name = user.display_name;
    me.photo = user.photo;
    me.custom_status = user.custom_status;
  });
  // The summaries and members above were edited without an event of their own, so the local copy
  // is marked as changed here by hand.
  chat.out.local_copy_dirty.store(true);
  emit_event(chat.out, events::UserUpdated{events::RecordJson{json::write_text(user)}});
}

Task<void> username_changed(ChatParts chat, const UsernameChange& change) {
  co_await change_own_me(chat, change.user_id, [&](Me& me) {
    me.username = change.username;
    me.username_locked = change.username_locked;
    me.username_changeable_at = change.username_changeable_at;
  });
  // Sent whichever account the change was for: change_own_me quietly does nothing when it is not
  // the signed-in one.
  emit_event(chat.out, events::UsernameChanged{change.username, change.previous_username, change.by_admin});
}

Task<void> limits_updated(ChatParts chat, const LimitsUpdate& data) {
  if (chat.upload_limits) chat.upload_limits->replace(data.upload);
  std::optional<std::int64_t> window;
  {
    auto state = co_await chat.state.lock();
    // Zero, negative and missing values keep the window already held, and the event carries what
    // is in force: with 900 held and 0 received, it tells 900.
    if (data.edit_window_seconds && *data.edit_window_seconds > 0) state->edit_window_seconds = data.edit_window_seconds;
    window = state->edit_window_seconds;
  }
  emit_event(chat.out, events::Limits{window});
}

Task<void> folders_updated(ChatParts chat, const FoldersData& data) {
  {
    auto state = co_await chat.state.lock();
    // With version 5 held, events for 4 or 5 are skipped and one for 6 leads to a fetch; with no
    // folders held yet, any version does.
    if (state->folders && data.version <= state->folders->version) co_return;
  }
  log_failure("could not refresh the chat folders", co_await get_folders(chat));
}

Task<void> space_updated(ChatParts chat, const SpaceData& data) {
  if (!data.removed) {
    log_failure("could not refresh the spaces", co_await refresh_spaces(chat));
    co_return;
  }
  std::vector<Space> copy;
  {
    auto state = co_await chat.state.lock();
    // With no list held there is nothing to take the space out of, and no event is sent.
    if (!state->spaces) co_return;
    std::erase_if(*state->spaces, [&](const Space& space) { return space.id == data.space_id; });
    // Copied so that the event is built and sent after the lock is released.
    copy = *state->spaces;
  }
  emit_event(chat.out, spaces_event(copy));
}

Task<void> message_created(ChatCore& core, ChatParts chat, const RealtimeEvent& event, MessageCreated& e) {
  // This comes first: `e` lies inside `event`, and the move below would leave the engine an
  // emptied message. The window update thus also follows the engine's work on an encrypted
  // message.
  if (e.data.kind == MessageKind::encrypted) co_await apply_e2e_event(core, event);
  co_await update_history_window(chat, std::move(e.data), true);
}

Task<void> presence(ChatParts chat, const PresenceData& data) {
  emit_event(chat.out, events::Presence{data.user_id, data.online, data.last_seen_at, data.last_seen});
  // Nothing is awaited here; co_return makes this a coroutine, so that it gives a Task as the
  // other handlers do.
  co_return;
}

Task<void> policy_updated(ChatCore& core, const ClientPolicy& policy) {
  apply_client_policy(core, policy);
  co_return;
}

Task<void> refreshed(std::string_view what, Task<Result<void>> refresh) {
  // The caller created `refresh`, and it is awaited here. `what` is a view, so its text has to
  // outlive the wait, as the string literals passed below do.
  log_failure(what, co_await std::move(refresh));
}

// The session took its hello; names this client does not know change nothing.
Task<void> nothing() { co_return; }

// One handler an event, so that an event nobody handles does not compile.
struct Apply {
  // `core` and `event` are references, so the visitor and the tasks it returns must not outlive
  // what the caller holds.
  ChatCore& core;
  ChatParts chat;
  const RealtimeEvent& event;  // whole, for the engine's share of it

  // Taken by non-const reference, as the handler moves the message out of the event. The same
  // holds for MessageUpdated.
  Task<void> operator()(MessageCreated& e) const { return message_created(core, chat, event, e); }
  Task<void> operator()(MessageUpdated& e) const { return apply_message(chat, std::move(e.data)); }
  Task<void> operator()(const ConversationUpdated& e) const { return conversation_updated(core, chat, e.data); }
  Task<void> operator()(const ConversationRead& e) const { return apply_conversation_event(chat, e); }
  Task<void> operator()(const Typing& e) const { return typing(chat, e.data); }
  Task<void> operator()(const Presence& e) const { return presence(chat, e.data); }
  Task<void> operator()(const AttachmentUpdated& e) const { return attachment_updated(core, chat, e.data); }
  Task<void> operator()(const ConversationSettings& e) const { return apply_conversation_event(chat, e); }
  Task<void> operator()(const DraftUpdated& e) const { return draft_updated(chat, e.data); }
  Task<void> operator()(const ThreadRead& e) const { return apply_conversation_event(chat, e); }
  Task<void> operator()(const ThreadFollow& e) const { return apply_conversation_event(chat, e); }
  Task<void> operator()(const PolicyUpdated& e) const { return policy_updated(core, e.data); }
  Task<void> operator()(const LimitsUpdated& e) const { return limits_updated(chat, e.data); }
  Task<void> operator()(const UserUpdated& e) const { return user_updated(chat, e.data); }
  Task<void> operator()(const UsernameChanged& e) const { return username_changed(chat, e.data); }
  Task<void> operator()(const ScheduledUpdated& e) const { return apply_conversation_event(chat, e); }
  Task<void> operator()(const FoldersUpdated& e) const { return folders_updated(chat, e.data); }
  Task<void> operator()(const MessagesHidden& e) const { return apply_conversation_event(chat, e); }
  Task<void> operator()(const ConversationCleared& e) const { return apply_conversation_event(chat, e); }
  Task<void> operator()(const StickersChanged&) const {
    return refreshed("could not refresh the stickers", refresh_my_stickers(chat));
  }
  Task<void> operator()(const ContactsUpdated&) const {
    return refreshed("could not refresh the contacts", refresh_contacts(chat));
  }
  Task<void> operator()(const BlocksUpdated&) const {
    return refreshed("could not refresh the blocked list", refresh_blocked_list(chat));
  }
  Task<void> operator()(const SpaceUpdated& e) const { return space_updated(chat, e.data); }
  // The engine gets the whole event, not the alternative visited, so one function serves these
  // four kinds and encrypted messages.
  Task<void> operator()(const E2eItem&) const { return apply_e2e_event(core, event); }
  Task<void> operator()(const E2eKeyPackagesLow&) const { return apply_e2e_event(core, event); }
  Task<void> operator()(const E2eDeviceRemoved&) const { return apply_e2e_event(core, event); }
  Task<void> operator()(const E2eDeviceAdded&) const { return apply_e2e_event(core, event); }
  Task<void> operator()(const CallIncoming& e) const { return apply_call_event(core, e); }
  Task<void> operator()(const CallUpdated& e) const { return apply_call_event(core, e); }
  Task<void> operator()(const CallEnded& e) const { return apply_call_event(core, e); }
  Task<void> operator()(const GroupCallStarted& e) const { return apply_call_event(core, e); }
  Task<void> operator()(const GroupCallUpdated& e) const { return apply_call_event(core, e); }
  Task<void> operator()(const GroupCallEnded& e) const { return apply_call_event(core, e); }
  Task<void> operator()(const SessionHello&) const { return nothing(); }
  Task<void> operator()(const UnknownEvent&) const { return nothing(); }
};

}  // namespace

Task<void> apply_realtime_event(ChatCore& core, RealtimeEvent event) {
  // `event` was taken by value and stays in this coroutine's frame, so the references the handlers
  // keep remain valid across their waits. The visit itself gives back a task; awaiting it here
  // means that this one ends when the handler has.
  co_await std::visit(Apply{core, core.chat_parts(), event}, event);
}

}  // namespace murmelo::core
