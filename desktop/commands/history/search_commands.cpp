// The message search command: one query from the search panel, the palette or the
// find bar, answered with the service's results and the local hits of encrypted chats.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "e2e_engine/search/search.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

Task<Answer<Json>> chat_search(CommandCall call, args::ChatSearch args) {
  // Read before anything else: a query that does not read touches nothing.
  auto query = mc::read_search_query(boost::json::value(args.query.value));
  if (!query) co_return std::unexpected(CommandError::plain("invalid args `query`: " + query.error().describe()));
  mc::ChatParts chat = call.running().chat_core->chat_parts();
  auto results = co_await mc::search_messages(chat, std::move(*query));
  if (!results) co_return std::unexpected(command_error_from(std::move(results.error())));
  co_return Json{mc::write_search_results(*results)};
}

}  // namespace vy::desktop::commands
