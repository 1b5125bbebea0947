#include "chat/forget/forget.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_set>

#include "chat/pending/unsent_sends.h"
#include "chat/state/local_copy.h"
#include "session/session_state.h"
#include "text/unicode_text.h"

namespace murmelo::core {

namespace {

namespace fs = std::filesystem;

// Runs file work on the session's blocking pool (which it must have); a failed task
// counts as nothing done.
template <class F>
Task<std::invoke_result_t<F&>> on_blocking(SessionCore& session, F work) {
  using R = std::invoke_result_t<F&>;
  auto& pool = required_pool(session.blocking);
  try {
    co_return co_await run_blocking(pool, std::move(work));
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) throw;
  } catch (...) {
  }
  if constexpr (!std::is_void_v<R>) co_return R{};
}

void collect_files(const Message& message, std::unordered_set<Uuid>& ids) {
  for (const Attachment* a : message_files(message)) ids.insert(a->id);
}

// The attachment ids whose ".chat" file in `folder` names `conversation` exactly.
std::vector<Uuid> attachments_naming(const fs::path& folder, const std::string& conversation) {
  std::vector<Uuid> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    constexpr std::string_view suffix = ".chat";
    if (!std::string_view(name).ends_with(suffix)) continue;
    auto id = Uuid::parse(std::string_view(name).substr(0, name.size() - suffix.size()));
    if (!id) continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) continue;
    if (!unicode::decode_utf8(text)) continue;  // not UTF-8
    if (unicode::trim(text) == conversation) found.push_back(*id);
  }
  return found;
}

}  // namespace

fs::path cached_file_path(const fs::path& cache_folder, const Uuid& account_id, const Uuid& attachment_id) {
  return cache_folder / account_id.to_string() / attachment_id.to_string();
}
fs::path cached_file_part_path(const fs::path& cache_folder, const Uuid& account_id, const Uuid& attachment_id) {
  return cache_folder / account_id.to_string() / (attachment_id.to_string() + ".part");
}
fs::path cached_file_chat_path(const fs::path& cache_folder, const Uuid& account_id, const Uuid& attachment_id) {
  return cache_folder / account_id.to_string() / (attachment_id.to_string() + ".chat");
}

Task<void> remove_cached_files(SessionCore& session, const fs::path& cache_folder, const Uuid& account_id,
                               const Uuid& attachment_id) {
  for (auto path : {cached_file_path(cache_folder, account_id, attachment_id),
                    cached_file_part_path(cache_folder, account_id, attachment_id),
                    cached_file_chat_path(cache_folder, account_id, attachment_id)}) {
    co_await on_blocking(session, [path = std::move(path)] {
      std::error_code ec;
      fs::remove(path, ec);
    });
  }
}

void cancel_upload_batch(ChatState& state, const Uuid& client_msg_id) {
  auto batch = state.upload_batches.find(client_msg_id);
  if (batch == state.upload_batches.end()) return;
  batch->second.task.cancel();
  // Nothing sends these files any more: what the service already holds of them goes.
  if (batch->second.cancel_on_service)
    for (auto& slot : batch->second.slots)
      if (slot.target) {
        batch->second.cancel_on_service(std::move(*slot.target));
        slot.target.reset();
      }
  state.upload_batches.erase(batch);
}

LocalCopySources local_copy_of(const ChatParts& chat) {
  static const std::atomic<bool> kept_on{true};
  return LocalCopySources{chat.session, chat.state, chat.read_receipts ? *chat.read_receipts : kept_on};
}

Task<void> forget_conversation(ChatParts chat, const Uuid& conversation_id) {
  std::unordered_set<Uuid> attachments;
  std::optional<Uuid> account;
  {
    auto state = co_await chat.state.lock();
    state->summaries.erase(conversation_id);
    if (auto w = state->windows.find(conversation_id); w != state->windows.end()) {
      for (const auto& [seq, m] : w->second.messages) collect_files(m, attachments);
      state->windows.erase(w);
    }
    if (auto p = state->pins.find(conversation_id); p != state->pins.end()) {
      for (const auto& m : p->second) collect_files(m, attachments);
      state->pins.erase(p);
    }
    if (state->open_thread && state->open_thread->root.conversation_id == conversation_id) {
      collect_files(state->open_thread->root, attachments);
      for (const auto& [seq, m] : state->open_thread->replies) collect_files(m, attachments);
      state->open_thread.reset();
    }
    state->details.erase(conversation_id);
    state->scheduled_messages.erase(conversation_id);
    state->restored_windows.erase(conversation_id);
    state->changes.drop(ChangeKind::draft, conversation_id);
    for (const auto& p : state->pending)
      if (p.conversation_id == conversation_id) cancel_upload_batch(*state, p.client_msg_id);
    std::erase_if(state->pending, [&](const PendingMessage& p) { return p.conversation_id == conversation_id; });
    if (state->open_conversation == conversation_id) state->open_conversation.reset();
    std::erase_if(state->attachment_conversations, [&](const auto& e) { return e.second == conversation_id; });
    state->changes.stamp(ChangeKind::forgotten, conversation_id);
    account = state->own_user_id;
  }
  if (!account) {
    if (auto me = co_await current_me(chat.session)) account = me->id;
  }

  // Which bytes in memory came from this chat is not known (a person's photo, a page
  // since unloaded): the file memory caches empty before they serve again.
  if (chat.memory_flushes) chat.memory_flushes->fetch_add(1);
  if (chat.files_dir && account) {
    const fs::path folder = *chat.files_dir / account->to_string();
    auto named = co_await on_blocking(chat.session, [folder, text = conversation_id.to_string()] {
      return attachments_naming(folder, text);
    });
    attachments.insert(named.begin(), named.end());
    for (const auto& id : attachments) co_await remove_cached_files(chat.session, *chat.files_dir, *account, id);
  }

  // Its unsent files are given up with it.
  co_await settle_unsent_sends(chat);
  emit_event(chat.out, events::ConversationRemoved{conversation_id});
  // At once and even with an empty chat list, which the periodic saver never writes.
  auto sources = local_copy_of(chat);
  if (auto snapshot = co_await take_snapshot(sources)) co_await write_local_copy(chat.session, std::move(*snapshot));
}

}  // namespace murmelo::core
