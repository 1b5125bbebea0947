// The conversation commands: direct chats, people search, typing and read marks,
// details, threads and receipts, drafts, deletion and hiding, scheduled messages.
// Each runs its core operation on the chat core's parts.

#include <algorithm>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "bridge/contract.gen.h"
#include "chat/realtime/supervisor.h"
#include "chat/conversation/details.h"
#include "chat/deletion/deletion.h"
#include "chat/direct/direct.h"
#include "chat/drafts/drafts.h"
#include "chat/drafts/kept_drafts.h"
#include "chat/read_marks/read_marks.h"
#include "chat/scheduled/scheduled.h"
#include "chat/threads/threads.h"
#include "chat/typing/typing.h"
#include "commands/auth/session_commands.h"
#include "json/json.h"
#include "shell/invoke.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// Needs a running client whose chat core is set, as the pointer is followed without a test.
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

// The argument error of an argument the body reads itself.
CommandError bad_argument(const CommandCall& call, std::string_view key, std::string_view why) {
  return CommandError::plain(shell::invalid_argument_text(key, call.entry->name, why));
}

// The typing action: absent or null is typing; a text names it (an unknown one is
// "other"); an object with one key whose value is null names it by that key.
std::optional<mc::events::TypingAction> read_typing_action(const std::optional<boost::json::value>& value) {
  using A = mc::events::TypingAction;
  // An empty return is kept for refused values, so a missing action has to be given as typing, not
  // as nothing.
  if (!value || value->is_null()) return A::typing;
  // Only a view into the argument, with no copy made; value must outlive its use, which it does as
  // the function returns an enumerator.
  std::string_view name;
  if (value->is_string()) {
    name = value->as_string();
  } else if (value->is_object() && value->as_object().size() == 1 && value->as_object().begin()->value().is_null()) {
    // The key counts only when its value is null: {"uploading": null} is uploading, while
    // {"uploading": 1}, an empty object or one with two keys is refused.
    name = value->as_object().begin()->key();
  } else {
    return std::nullopt;
  }
  // Names are compared exactly, so "Typing" with a capital becomes other. An unknown name still
  // passes, while a wrong shape, such as a number, makes chat_typing fail.
  if (name == "typing") return A::typing;
  if (name == "recording_voice") return A::recording_voice;
  if (name == "uploading") return A::uploading;
  if (name == "cancel") return A::cancel;
  return A::other;
}

}  // namespace

Task<Answer<Json>> users_search(CommandCall call, args::UsersSearch args) {
  // The query is passed on as it came; trimming or refusing an empty one is not done here.
  auto users = co_await mc::users_search(chat_of(call), args.query);
  if (!users) co_return std::unexpected(command_error_from(std::move(users.error())));
  co_return Json{murmelo::json::write_text(*users)};
}

Task<Answer<murmelo::json::Uuid>> chat_start_dm(CommandCall call, args::ChatStartDm args) {
  // The answer is an id, not JSON text, so reply can hand it on as it is.
  co_return reply(co_await mc::chat_start_dm(chat_of(call), args.user_id));
}

Task<Answer<void>> chat_typing(CommandCall call, args::ChatTyping args) {
  // Read before the core is touched, so a refused action sends no signal.
  const auto action = read_typing_action(args.action);
  if (!action) co_return std::unexpected(bad_argument(call, "action", "a typing action"));
  // The lambda below keeps its own copy of this pointer, so it does not depend on the local call
  // object.
  auto core = call.running().chat_core;
  // The operation gets the sending as a function: it decides on the call, and the lambda puts the
  // frame on the realtime connection with the id and action it is given.
  co_await mc::send_typing_signal(
      chat_of(call), [core](const mc::Uuid& id, mc::events::TypingAction a) { mc::send_typing_frame(core->realtime, id, a); },
      args.conversation_id, *action);
  // The command succeeds whatever became of the signal, as no result of it is looked at.
  co_return Answer<void>{};
}

Task<Answer<void>> chat_mark_read(CommandCall call, args::ChatMarkRead args) {
  co_return reply(co_await mc::chat_mark_read(chat_of(call), args.conversation_id, args.seq));
}

Task<Answer<void>> chat_load_details(CommandCall call, args::ChatLoadDetails args) {
  // The ids are handed over by move, so the list in args is not to be used afterwards.
  co_return reply(co_await mc::chat_load_details(chat_of(call), std::move(args.conversation_ids)));
}

Task<Answer<Json>> chat_threads(CommandCall call, args::ChatThreads args) {
  // The cursor goes through as given, and a missing unread_only means false, so threads that are
  // read are not excluded by default.
  auto list = co_await mc::chat_threads(chat_of(call), args.conversation_id, std::move(args.cursor),
                                        args.unread_only.value_or(false));
  if (!list) co_return std::unexpected(command_error_from(std::move(list.error())));
  // Thread lists have their own writer, which already returns the finished JSON text, so it is
  // wrapped without another pass.
  co_return Json{mc::write_thread_list_json(*list)};
}

Task<Answer<void>> chat_follow_thread(CommandCall call, args::ChatFollowThread args) {
  co_return reply(co_await mc::chat_follow_thread(chat_of(call), args.conversation_id, args.root_id, args.following));
}

Task<Answer<void>> chat_read_thread(CommandCall call, args::ChatReadThread args) {
  co_return reply(co_await mc::chat_read_thread(chat_of(call), args.root_id, args.seq));
}

Task<Answer<Json>> chat_open_thread(CommandCall call, args::ChatOpenThread args) {
  // around_seq goes straight to the operation, which returns the opened thread; its error is
  // converted before the thread is written.
  auto opened = co_await mc::chat_open_thread(chat_of(call), args.root_id, args.around_seq);
  if (!opened) co_return std::unexpected(command_error_from(std::move(opened.error())));
  co_return Json{mc::write_opened_thread_json(*opened)};
}

Task<Answer<void>> chat_load_thread(CommandCall call, args::ChatLoadThread args) {
  // Unlike chat_open_thread this answers without content: the caller learns only whether the load
  // worked.
  co_return reply(co_await mc::chat_load_thread(chat_of(call), args.root_id, args.older));
}

Task<Answer<void>> chat_close_thread(CommandCall call) {
  // Takes no thread id, so which thread is closed depends on the chat core's state, not on the
  // caller.
  co_await mc::chat_close_thread(chat_of(call));
  co_return Answer<void>{};
}

Task<Answer<Json>> chat_receipts(CommandCall call, args::ChatReceipts args) {
  // Stays empty when no tab was asked for, which the operation sees as different from either tab.
  // Any other text, the empty one included, is an argument error, so a misspelt tab is not taken
  // for a missing one.
  std::optional<mc::ReceiptsTab> tab;
  if (args.tab) {
    if (*args.tab == "read")
      tab = mc::ReceiptsTab::read;
    else if (*args.tab == "not_read")
      tab = mc::ReceiptsTab::not_read;
    else
      co_return std::unexpected(bad_argument(call, "tab", "\"read\" or \"not_read\""));
  }
  // Runs only after the tab was accepted. Leaving out counts_only is the same as passing false.
  auto receipts = co_await mc::chat_receipts(chat_of(call), args.message_id, tab, std::move(args.cursor),
                                             args.counts_only.value_or(false));
  if (!receipts) co_return std::unexpected(command_error_from(std::move(receipts.error())));
  co_return Json{murmelo::json::write_text(*receipts)};
}

Task<Answer<void>> chat_save_draft(CommandCall call, args::ChatSaveDraft args) {
  // The draft arrives as JSON and is read under the stored rules, not the service rules that
  // call_window_join uses for a call. If it cannot be read, the error names the draft argument and
  // nothing is saved.
  auto draft = murmelo::json::read_value<mc::DraftRequest>(args.draft, murmelo::json::Rules::stored);
  if (!draft) co_return std::unexpected(bad_argument(call, "draft", "a draft"));
  co_return reply(co_await mc::chat_save_draft(chat_of(call), args.conversation_id, std::move(*draft)));
}

Task<Answer<void>> chat_keep_draft(CommandCall call, args::ChatKeepDraft args) {
  // Same reading and same argument error as chat_save_draft; the two commands differ only in the
  // core operation that receives the draft.
  auto draft = murmelo::json::read_value<mc::DraftRequest>(args.draft, murmelo::json::Rules::stored);
  if (!draft) co_return std::unexpected(bad_argument(call, "draft", "a draft"));
  co_return reply(co_await mc::chat_keep_draft(chat_of(call), args.conversation_id, std::move(*draft)));
}

Task<Answer<boost::json::value>> chat_kept_drafts(CommandCall call) {
  auto kept = co_await mc::chat_kept_drafts(chat_of(call));
  if (!kept) co_return std::unexpected(command_error_from(std::move(kept.error())));
  // What was typed in an encrypted chat: the text copy does not stay in memory.
  std::string text = murmelo::json::write_text(*kept);
  // The parsed value owns its own copies of the strings, so overwriting the text afterwards does
  // not change the answer. The order matters: zeroed first, the text would no longer parse.
  auto value = boost::json::parse(text);
  std::fill(text.begin(), text.end(), '\0');
  co_return value;
}

Task<Answer<void>> chat_delete_group(CommandCall call, args::ChatDeleteGroup args) {
  co_return reply(co_await mc::chat_delete_group(chat_of(call), args.conversation_id));
}

Task<Answer<void>> chat_clear(CommandCall call, args::ChatClear args) {
  // for_both is passed on unchanged, and there is no default for it here.
  co_return reply(co_await mc::chat_clear(chat_of(call), args.conversation_id, args.for_both));
}

Task<Answer<void>> chat_hide_messages(CommandCall call, args::ChatHideMessages args) {
  co_return reply(co_await mc::chat_hide_messages(chat_of(call), args.conversation_id, std::move(args.ids)));
}

Task<Answer<Json>> chat_delete_many(CommandCall call, args::ChatDeleteMany args) {
  // Returns the outcomes as JSON as well as a possible error, so a caller has to read the answer
  // and not just check that the command succeeded. chat_delete, for one message, has only success
  // or error.
  auto outcomes = co_await mc::chat_delete_many(chat_of(call), args.conversation_id, std::move(args.ids));
  if (!outcomes) co_return std::unexpected(command_error_from(std::move(outcomes.error())));
  co_return Json{murmelo::json::write_text(*outcomes)};
}

Task<Answer<void>> chat_delete(CommandCall call, args::ChatDelete args) {
  co_return reply(co_await mc::chat_delete(chat_of(call), args.message_id));
}

Task<Answer<void>> chat_scheduled(CommandCall call, args::ChatScheduled args) {
  // The answer carries no messages, only success or an error.
  co_return reply(co_await mc::chat_scheduled(chat_of(call), args.conversation_id));
}

Task<Answer<void>> chat_edit_scheduled(CommandCall call, args::ChatEditScheduled args) {
  // Scheduled messages are addressed by their own id alone, without a conversation id; the three
  // commands after this one do the same.
  co_return reply(co_await mc::chat_edit_scheduled(chat_of(call), args.id, args.body));
}

Task<Answer<void>> chat_reschedule(CommandCall call, args::ChatReschedule args) {
  // The new time is not checked here, so a refusal can come only from the core operation, through
  // reply.
  co_return reply(co_await mc::chat_reschedule(chat_of(call), args.id, std::move(args.send_at)));
}

Task<Answer<void>> chat_send_scheduled_now(CommandCall call, args::ChatSendScheduledNow args) {
  co_return reply(co_await mc::chat_send_scheduled_now(chat_of(call), args.id));
}

Task<Answer<void>> chat_cancel_scheduled(CommandCall call, args::ChatCancelScheduled args) {
  co_return reply(co_await mc::chat_cancel_scheduled(chat_of(call), args.id));
}

}  // namespace vy::desktop::commands
