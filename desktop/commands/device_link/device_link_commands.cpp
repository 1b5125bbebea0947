// Device linking: the new computer's begin, steps, progress and cancel; the old
// computer's list, approval, offer and steps. Codes and recovery words arrive as
// secret arguments and are wiped by the core once used.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "e2e_engine/link/link_commands.h"
#include "shell/invoke.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
namespace bj = boost::json;
using mc::Task;

namespace {

// Both helpers dereference pointers held by the running state without a check, so the client and
// chat core must exist before a command here is called.
mc::CoreClient& client_of(const CommandCall& call) { return *call.running().client; }
mc::ChatParts chat_of(const CommandCall& call) { return call.running().chat_core->chat_parts(); }

// The ids are written as text, while the times and the answered flag keep the core's own form.
// e2e_links uses this for its entries.
bj::value link_value(const mc::Link& l) {
  return bj::object{{"id", l.id.to_string()},         {"new_device_id", l.new_device_id.to_string()},
                    {"device_name", l.device_name},   {"platform", l.platform},
                    {"answered", l.answered},         {"created_at", l.created_at},
                    {"expires_at", l.expires_at}};
}

}  // namespace

Task<Answer<bj::value>> e2e_link_begin(CommandCall call) {
  auto begun = co_await mc::e2e_link_begin(client_of(call));
  // The error is converted and returned first, because begun may be dereferenced only when it
  // holds a value.
  if (!begun) co_return std::unexpected(command_error_from(std::move(begun.error())));
  co_return bj::value(bj::object{{"link_id", begun->link_id.to_string()},
                                 {"code", std::string(begun->code.view())},
                                 {"expires_at", begun->expires_at}});
}

Task<Answer<std::string>> e2e_link_step(CommandCall call) {
  co_return reply(co_await mc::e2e_link_step(client_of(call), chat_of(call)));
}

// Reports progress as a pair of counts and, unlike the step commands, takes no chat parts.
Task<Answer<bj::value>> e2e_link_moved(CommandCall call) {
  auto moved = co_await mc::e2e_link_moved(client_of(call));
  if (!moved) co_return std::unexpected(command_error_from(std::move(moved.error())));
  co_return bj::value(bj::object{{"done", moved->done}, {"total", moved->total}});
}

Task<Answer<bool>> e2e_link_cancel(CommandCall call) {
  co_return reply(co_await mc::e2e_link_cancel(client_of(call), chat_of(call)));
}

Task<Answer<bj::value>> e2e_links(CommandCall call) {
  auto links = co_await mc::e2e_links(client_of(call));
  if (!links) co_return std::unexpected(command_error_from(std::move(links.error())));
  // With no links the reply is an empty array, not null, so the caller can loop over it without a
  // special case.
  bj::array out;
  for (const auto& l : *links) out.push_back(link_value(l));
  co_return bj::value(std::move(out));
}

Task<Answer<void>> e2e_link_approve(CommandCall call, args::E2eLinkApprove args) {
  // Wiping the raw argument texts comes before the first co_await, so they don't stay readable
  // while the core call is suspended. The parsed code and words are then moved on, not copied.
  wipe_argument_texts(call.args);
  co_return reply(
      co_await mc::e2e_link_approve(client_of(call), args.link_id, std::move(args.code), std::move(args.words)));
}

// Keeps the same order as e2e_link_approve: wipe the raw texts, then hand over the words. The
// reply carries the offer's code both as text and in the separate qr value.
Task<Answer<bj::value>> e2e_link_offer(CommandCall call, args::E2eLinkOffer args) {
  wipe_argument_texts(call.args);
  auto offer = co_await mc::e2e_link_offer(client_of(call), args.link_id, std::move(args.words));
  if (!offer) co_return std::unexpected(command_error_from(std::move(offer.error())));
  co_return bj::value(bj::object{
      {"link_id", offer->link_id.to_string()}, {"code", std::string(offer->code.view())}, {"qr", offer->qr}});
}

// The counterpart of e2e_link_step for the approving side, with the core's text result or error
// passed through reply.
Task<Answer<std::string>> e2e_link_approve_step(CommandCall call) {
  co_return reply(co_await mc::e2e_link_approve_step(client_of(call), chat_of(call)));
}

}  // namespace vy::desktop::commands
