// The space and channel commands: each runs its core operation on the chat core's
// parts and answers the value or the core's error.

#include <optional>
#include <string>

#include "bridge/contract.gen.h"
#include "chat/spaces/spaces.h"
#include "commands/auth/session_commands.h"
#include "json/json.h"

#include <boost/json/parse.hpp>

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// Call this inside each command: the parts come from the core running at the time of the call.
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

// Borrows the text without copying, so the optional must outlive the view. The commands below pass
// fields of their own args, which live in the coroutine frame until the awaited call is done. An
// empty string stays a present, zero-length view; only an absent one becomes nullopt.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Both keys always, the cursor as null on the last page.
template <class T>
Answer<boost::json::value> page_reply(mc::Result<mc::Page<T>> page) {
  // The error leaves here, so the page is read below only when there is one.
  if (!page) return std::unexpected(command_error_from(std::move(page.error())));
  // The page goes through its own JSON writer and is parsed back into a value, so that writer
  // alone decides the keys. The parse throws on malformed text.
  return boost::json::parse(murmelo::json::write_text(*page));
}

}  // namespace

Task<Answer<void>> spaces_refresh(CommandCall call) { co_return reply(co_await mc::refresh_spaces(chat_of(call))); }

// Paging is driven by the caller: without a cursor the core gets nullopt, otherwise the cursor
// text is handed on unchanged.
Task<Answer<boost::json::value>> spaces_browse(CommandCall call, args::SpacesBrowse args) {
  co_return page_reply(co_await mc::browse_spaces(chat_of(call), args.query, view_of(args.cursor)));
}

// The core's own writer makes the JSON text, which is wrapped in Json and not parsed again as the
// pages are.
Task<Answer<Json>> space_get(CommandCall call, args::SpaceGet args) {
  auto space = co_await mc::get_space(chat_of(call), args.space_id);
  if (!space) co_return std::unexpected(command_error_from(std::move(space.error())));
  co_return Json{mc::write_space_reply(*space)};
}

Task<Answer<boost::json::value>> space_members(CommandCall call, args::SpaceMembers args) {
  co_return page_reply(
      co_await mc::space_members_page(chat_of(call), args.space_id, args.query, view_of(args.cursor)));
}

Task<Answer<boost::json::value>> space_channels(CommandCall call, args::SpaceChannels args) {
  co_return page_reply(
      co_await mc::space_channels_page(chat_of(call), args.space_id, args.query, view_of(args.cursor)));
}

Task<Answer<void>> space_add_members(CommandCall call, args::SpaceAddMembers args) {
  co_return reply(co_await mc::add_space_members(chat_of(call), args.space_id, args.user_ids));
}

Task<Answer<void>> space_join(CommandCall call, args::SpaceJoin args) {
  co_return reply(co_await mc::join_space(chat_of(call), args.space_id));
}

Task<Answer<void>> space_leave(CommandCall call, args::SpaceLeave args) {
  co_return reply(co_await mc::leave_space(chat_of(call), args.space_id));
}

// An absent company flag counts as false, and an absent icon reaches the core as nullopt, not as
// an empty text.
Task<Answer<murmelo::json::Uuid>> space_create(CommandCall call, args::SpaceCreate args) {
  co_return reply(co_await mc::create_space(chat_of(call), args.name, view_of(args.icon), args.open,
                                            args.member_ids, args.company.value_or(false)));
}

// Name and icon are independent: each one left out goes to the core as nullopt, which keeps it
// distinct from one sent as an empty string. The answer is the space as the core returns it after
// the update, in the same form as space_get.
Task<Answer<Json>> space_update(CommandCall call, args::SpaceUpdate args) {
  auto space = co_await mc::update_space(chat_of(call), args.space_id, view_of(args.name), view_of(args.icon));
  if (!space) co_return std::unexpected(command_error_from(std::move(space.error())));
  co_return Json{mc::write_space_reply(*space)};
}

Task<Answer<void>> space_set_role(CommandCall call, args::SpaceSetRole args) {
  co_return reply(co_await mc::set_space_role(chat_of(call), args.space_id, args.user_id, args.role));
}

Task<Answer<void>> space_remove_member(CommandCall call, args::SpaceRemoveMember args) {
  co_return reply(co_await mc::remove_space_member(chat_of(call), args.space_id, args.user_id));
}

Task<Answer<murmelo::json::Uuid>> channel_create(CommandCall call, args::ChannelCreate args) {
  co_return reply(co_await mc::create_channel(chat_of(call), args.space_id, args.channel));
}

Task<Answer<murmelo::json::Uuid>> channel_join(CommandCall call, args::ChannelJoin args) {
  co_return reply(co_await mc::join_channel(chat_of(call), args.conversation_id));
}

}  // namespace vy::desktop::commands
