// The membership, moderation and chat-organisation commands: each reads its arguments
// and runs its core operation on the chat core's parts. Structured arguments (a
// moderation update, a settings change, a folder definition) are read here.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "chat/members/apply.h"
#include "chat/members/group.h"
#include "chat/members/member_changes.h"
#include "chat/folders/folders.h"
#include "chat/folders/pinned_chats.h"
#include "chat/folders/settings.h"
#include "shell/invoke.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// Asked for anew by each command, so that it works on the chat core running at that moment.
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

// For an argument that arrived but does not read as what the command needs. The command's name
// comes from the call's entry, so one helper serves them all.
CommandError refused_argument(const CommandCall& call, std::string_view key, std::string_view why) {
  return CommandError::plain(shell::invalid_argument_text(key, call.entry->name, why));
}

// Gives nullopt for a value that does not read, without the reason; both callers turn that into a
// refusal of `def`.
std::optional<mc::FolderInput> read_folder_input(const boost::json::value& value) {
  auto input = murmelo::json::read_value<mc::FolderInput>(value, murmelo::json::Rules::stored);
  if (!input) return std::nullopt;
  return std::move(*input);
}

}  // namespace

// The pattern of most commands here: the coroutine owns `args`, so its fields stay alive while the
// core operation is awaited, and `reply` turns the outcome into the command's answer.
Task<Answer<void>> chat_leave(CommandCall call, args::ChatLeave args) {
  co_return reply(co_await mc::leave_chat(chat_of(call), args.conversation_id));
}

Task<Answer<void>> chat_remove_member(CommandCall call, args::ChatRemoveMember args) {
  co_return reply(co_await mc::remove_member(chat_of(call), args.conversation_id, args.user_id));
}

Task<Answer<void>> chat_add_members(CommandCall call, args::ChatAddMembers args) {
  co_return reply(co_await mc::add_members(chat_of(call), args.conversation_id, args.user_ids));
}

Task<Answer<void>> chat_rename(CommandCall call, args::ChatRename args) {
  co_return reply(co_await mc::rename_chat(chat_of(call), args.conversation_id, args.title));
}

Task<Answer<void>> chat_transfer_ownership(CommandCall call, args::ChatTransferOwnership args) {
  co_return reply(co_await mc::transfer_ownership(chat_of(call), args.conversation_id, args.user_id));
}

Task<Answer<boost::json::value>> chat_members_page(CommandCall call, args::ChatMembersPage args) {
  // A view into `args.cursor`, valid as long as this coroutine's frame. An absent cursor stays
  // nullopt, which keeps it distinct from an empty string.
  std::optional<std::string_view> cursor;
  if (args.cursor) cursor = *args.cursor;
  auto page = co_await mc::members_page_json(chat_of(call), args.conversation_id, args.query, cursor);
  if (!page) co_return std::unexpected(command_error_from(std::move(page.error())));
  // The core hands the page over as JSON text, while this command answers with a value, so the
  // text is parsed once more. Text that does not parse is reported as a protocol error, not as a
  // refused argument, since the caller did not supply it.
  auto value = murmelo::json::parse(*page);
  if (!value) co_return std::unexpected(command_error_from(mc::ClientError::protocol("could not write the page")));
  co_return std::move(*value);
}

Task<Answer<void>> chat_update_moderation(CommandCall call, args::ChatUpdateModeration args) {
  // Read before the chat core is asked for anything: a malformed update is refused and the chat
  // stays as it was.
  auto update = mc::read_moderation_update(args.update);
  if (!update) co_return std::unexpected(refused_argument(call, "update", "not a moderation update"));
  co_return reply(co_await mc::update_moderation(chat_of(call), args.conversation_id, *update));
}

Task<Answer<void>> chat_restrict_member(CommandCall call, args::ChatRestrictMember args) {
  co_return reply(co_await mc::restrict_member(chat_of(call), args.conversation_id, args.user_id, args.seconds));
}

Task<Answer<void>> chat_unrestrict_member(CommandCall call, args::ChatUnrestrictMember args) {
  co_return reply(co_await mc::unrestrict_member(chat_of(call), args.conversation_id, args.user_id));
}

// Serves both directions: `admin` true grants the role, false takes it away.
Task<Answer<void>> chat_set_member_admin(CommandCall call, args::ChatSetMemberAdmin args) {
  co_return reply(co_await mc::set_member_admin(chat_of(call), args.conversation_id, args.user_id, args.admin));
}

// Unlike its neighbours, this answers with an id when the group is created.
Task<Answer<murmelo::json::Uuid>> chat_create_group(CommandCall call, args::ChatCreateGroup args) {
  co_return reply(co_await mc::create_group_chat(chat_of(call), args.title, args.member_ids));
}

// The folders themselves are not in the answer; the page learns only whether the refresh
// succeeded.
Task<Answer<void>> folders_refresh(CommandCall call) { co_return reply(co_await mc::get_folders(chat_of(call))); }

// Creating, updating, deleting and reordering all go through `change_folders`; the type of the
// value passed says which change is meant.
Task<Answer<void>> folder_create(CommandCall call, args::FolderCreate args) {
  auto input = read_folder_input(args.def);
  if (!input) co_return std::unexpected(refused_argument(call, "def", "not a folder definition"));
  co_return reply(co_await mc::change_folders(chat_of(call), mc::FolderCreate{std::move(*input)}));
}

Task<Answer<void>> folder_update(CommandCall call, args::FolderUpdate args) {
  auto input = read_folder_input(args.def);
  if (!input) co_return std::unexpected(refused_argument(call, "def", "not a folder definition"));
  // The folder to change is named by `args.id`, separately from the definition, so both must be
  // passed together.
  co_return reply(co_await mc::change_folders(chat_of(call), mc::FolderUpdate{args.id, std::move(*input)}));
}

Task<Answer<void>> folder_delete(CommandCall call, args::FolderDelete args) {
  co_return reply(co_await mc::change_folders(chat_of(call), mc::FolderDelete{args.id}));
}

Task<Answer<void>> folders_reorder(CommandCall call, args::FoldersReorder args) {
  co_return reply(co_await mc::change_folders(chat_of(call), mc::FolderReorder{std::move(args.ids)}));
}

// One command for both directions, chosen by `unread`; `chat_archive` uses `on` in the same way.
Task<Answer<void>> chat_mark_unread(CommandCall call, args::ChatMarkUnread args) {
  co_return reply(co_await mc::mark_chat_unread(chat_of(call), args.conversation_id, args.unread));
}

Task<Answer<void>> chat_archive(CommandCall call, args::ChatArchive args) {
  co_return reply(co_await mc::set_chat_archived(chat_of(call), args.conversation_id, args.on));
}

// The whole list goes over in one call, in the order the page gave, rather than one pin at a time.
Task<Answer<void>> chat_set_pins(CommandCall call, args::ChatSetPins args) {
  co_return reply(co_await mc::set_pinned_chats(chat_of(call), args.folder_id, args.chat_ids));
}

// As with moderation, the change is read first and a value that does not read is refused by its
// key, before any operation starts.
Task<Answer<void>> chat_change_settings(CommandCall call, args::ChatChangeSettings args) {
  auto change = mc::read_chat_settings_change(args.change);
  if (!change) co_return std::unexpected(refused_argument(call, "change", "not a settings change"));
  co_return reply(co_await mc::change_chat_settings(chat_of(call), args.conversation_id, *change));
}

}  // namespace vy::desktop::commands
