// The file fetching commands: making an attachment's file available, asking which are
// on this computer, and saving a copy where the user chooses.

#include <glib.h>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "commands/files_fetch/media_source.h"
#include "chat/files/download.h"
#include "platform/media_server.h"
#include "session/session_state.h"
#include "shell/app.h"
#include "shell/dialogs.h"
#include "shell/main_thread.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

mc::FileParts files_of(const CommandCall& call) { return call.running().chat_core->file_parts(); }

// The save dialog on the main thread, parented to the calling window; the chosen path or none.
Task<std::optional<std::string>> ask_save_path(shell::App* app, std::string window_label, std::string name) {
  // The lambda starts the operation for async_initiate: it receives the coroutine's completion
  // handler and must arrange for it to run once, when the dialog has its answer.
  auto initiate = [app, window_label = std::move(window_label), name = std::move(name)](auto handler) {
    // The handler can only be moved, so it sits behind a shared pointer that the nested callbacks
    // can copy.
    auto held = std::make_shared<decltype(handler)>(std::move(handler));
    shell::post_to_main([app, window_label, name, held] {
      shell::SaveFileOptions options;
      options.suggested_name = name;
      // GLib returns null when no download folder is configured; the dialog then gets no starting
      // folder from here.
      if (const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) options.folder = downloads;
      // The window is looked up by label here on the main thread, so no window pointer is carried
      // across threads.
      shell::Window* parent = app ? app->window(window_label) : nullptr;
      shell::pick_save_path(parent, options, [held](std::optional<std::string> path) {
        // The dialog answers outside the coroutine's executor. Posting to the handler's own
        // executor resumes the command there, so the copying that follows does not run inside the
        // dialog's callback.
        auto ex = boost::asio::get_associated_executor(*held);
        boost::asio::post(ex, [held, path = std::move(path)]() mutable { std::move (*held)(std::move(path)); });
      });
    });
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(std::optional<std::string>)>(initiate,
                                                                                   boost::asio::use_awaitable);
}

}  // namespace

Task<Answer<void>> file_fetch(CommandCall call, args::FileFetch args) {
  // The path is only tested for success and never returned: the page learns that the file is
  // available, not where it lies.
  auto path = co_await mc::fetch_attachment_file(files_of(call), args.attachment_id);
  if (!path) co_return std::unexpected(command_error_from(std::move(path.error())));
  co_return Answer<void>{};
}

Task<Answer<std::vector<murmelo::json::Uuid>>> files_cached(CommandCall call, args::FilesCached args) {
  co_return co_await mc::files_cached(files_of(call), std::move(args.attachment_ids));
}

Task<Answer<bool>> file_save(CommandCall call, args::FileSave args) {
  const std::string name = mc::default_save_name(args.filename);
  auto chosen = co_await ask_save_path(call.app, call.caller.window_label, name);
  // Closing the dialog without a choice is an ordinary outcome, so the answer is false and not an
  // error; true means a copy was written.
  if (!chosen || chosen->empty()) co_return false;
  const std::filesystem::path destination(*chosen);
  auto saved = co_await mc::save_attachment_file(files_of(call), args.attachment_id, destination);
  if (!saved) co_return std::unexpected(command_error_from(std::move(saved.error())));
  // Recorded only after the copy succeeded, because file_reveal later looks up this path by
  // attachment id to show the file.
  call.staging->remember_saved(args.attachment_id, destination);
  co_return true;
}

// The media address of the signed-in account, started at its first ask; none while
// signed out (it stops at sign-out).
Task<Answer<std::optional<std::string>>> media_address(CommandCall call) {
  const mc::AuthState state = co_await mc::current_auth_state(session_of(call));
  if (state.kind != mc::AuthKind::signed_in || !state.me || !call.runtime) co_return std::nullopt;
  auto server = call.app ? call.app->state().try_get<platform::MediaServer>() : nullptr;
  if (!server) co_return std::nullopt;
  // The resolver is bound to this account's id, so an address handed out now answers 404 once
  // another account is signed in.
  co_return server->start(call.runtime->executor(), state.me->id.to_string(),
                          media_resolver(call.core, state.me->id, &call.runtime->blocking_pool()));
}

}  // namespace vy::desktop::commands
