// Stopping a running download and showing a saved attachment in the file manager.

#include "bridge/contract.gen.h"
#include "bridge/managed_state.h"
#include "chat/files/download.h"
#include "shell/opener.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

Answer<void> file_cancel_download(CommandCall& call, args::FileCancelDownload args) {
  if (auto& files = call.running().chat_core->files) mc::cancel_download(*files, args.attachment_id);
  return Answer<void>{};
}

Task<Answer<void>> file_reveal(CommandCall call, args::FileReveal args) {
  auto path = call.staging->saved_path(args.attachment_id);
  if (!path) co_return std::unexpected(CommandError{codes::file_not_saved, std::nullopt});
  // The file manager is asked over D-Bus, which may take a moment: never on a worker.
  auto reveal = [p = path->string()] { return shell::reveal_path(p); };
  auto shown = co_await murmelo::core::run_blocking(call.runtime ? &call.runtime->blocking_pool() : nullptr, std::move(reveal));
  // A file moved or deleted since it was saved is no longer there to show.
  if (!shown) co_return std::unexpected(CommandError{codes::file_not_saved, std::nullopt});
  co_return Answer<void>{};
}

}  // namespace vy::desktop::commands
