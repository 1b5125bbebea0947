// The people and safety commands: contacts, blocks, message requests, reports, the
// people lookup and the own contact link.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "json/json.h"
#include "chat/people/lists.h"
#include "chat/people/lookup.h"
#include "chat/people/report.h"
#include "chat/people/requests.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }
}  // namespace

// The people commands that change something answer only with success or an error; what changed is
// not part of the answer.
Task<Answer<void>> chat_accept_request(CommandCall call, args::ChatAcceptRequest args) {
  co_return reply(co_await mc::accept_request(chat_of(call), args.conversation_id));
}

Task<Answer<void>> chat_decline_request(CommandCall call, args::ChatDeclineRequest args) {
  co_return reply(co_await mc::decline_request(chat_of(call), args.conversation_id));
}

Task<Answer<void>> people_block(CommandCall call, args::PeopleBlock args) {
  co_return reply(co_await mc::block_person(chat_of(call), args.user_id));
}

Task<Answer<void>> people_unblock(CommandCall call, args::PeopleUnblock args) {
  co_return reply(co_await mc::unblock_person(chat_of(call), args.user_id));
}

// The core's text becomes the answer as it is; there is no error branch here, and the same holds
// for `people_contacts`.
Task<Answer<Json>> people_blocks(CommandCall call) { co_return Json{co_await mc::blocked_list_json(chat_of(call))}; }

// Adding and removing share `change_contact`; the last argument tells them apart, true here and
// false in `people_remove_contact`.
Task<Answer<void>> people_add_contact(CommandCall call, args::PeopleAddContact args) {
  co_return reply(co_await mc::change_contact(chat_of(call), args.user_id, true));
}

Task<Answer<void>> people_remove_contact(CommandCall call, args::PeopleRemoveContact args) {
  co_return reply(co_await mc::change_contact(chat_of(call), args.user_id, false));
}

Task<Answer<Json>> people_contacts(CommandCall call) { co_return Json{co_await mc::contact_list_json(chat_of(call))}; }

// The lookup needs only the session, not the chat core's parts. The person found is written out as
// JSON text for the page.
Task<Answer<Json>> people_find(CommandCall call, args::PeopleFind args) {
  auto user = co_await mc::find_person(session_of(call), args.query);
  if (!user) co_return std::unexpected(command_error_from(std::move(user.error())));
  co_return Json{murmelo::json::write_text(*user)};
}

// The answer is optional, so having no link can be told to the page without an error.
Task<Answer<std::optional<std::string>>> people_my_link(CommandCall call) {
  co_return co_await mc::my_contact_link(session_of(call));
}

Task<Answer<std::string>> people_my_link_qr(CommandCall call) {
  co_return reply(co_await mc::my_contact_link_qr(session_of(call)));
}

// Collects the messages for a draft and writes them as JSON for the page to show; it does not call
// `send_report`.
Task<Answer<Json>> report_preview(CommandCall call, args::ReportPreview args) {
  const auto messages = co_await mc::collect_report_messages(chat_of(call), args.draft);
  murmelo::json::Writer w;
  mc::write_message_list_json(messages, w);
  co_return Json{w.take()};
}

// Works from the draft alone: the list made by `report_preview` is not passed in, so a preview is
// not required first.
Task<Answer<void>> report_send(CommandCall call, args::ReportSend args) {
  co_return reply(co_await mc::send_report(chat_of(call), args.draft));
}

}  // namespace vy::desktop::commands
