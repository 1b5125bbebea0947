/*
 * Turns the open dialog's callback into something a coroutine can await: pick_local_files posts
 * the dialog to the main thread, sleeps until the callback has stored the paths in a shared
 * Choice, then filters them through local_paths.
 */
#include "bridge/file_picker.h"

#include <memory>
#include <mutex>

#include "runtime/notify.h"
#include "shell/main_thread.h"

namespace vy::desktop {

namespace mc = murmelo::core;

std::vector<std::filesystem::path> local_paths(std::vector<std::string> chosen) {
  std::vector<std::filesystem::path> paths;
  for (auto& p : chosen)
    if (!p.empty() && p.front() == '/') paths.emplace_back(std::move(p));
  return paths;
}

mc::Task<std::vector<std::filesystem::path>> pick_local_files(const CommandCall& call, shell::OpenFileOptions options) {
  struct Choice {
    std::mutex mutex;
    std::vector<std::string> paths;
    mc::Notify done;
  };
  // Shared by the coroutine and the callback: the coroutine may resume and finish while the main
  // thread is still inside notify_one.
  auto choice = std::make_shared<Choice>();
  shell::post_to_main([choice, app = call.app, label = call.caller.window_label, options = std::move(options)] {
    shell::pick_files(app ? app->window(label) : nullptr, options, [choice](std::vector<std::string> paths) {
      {
        std::lock_guard lock(choice->mutex);
        choice->paths = std::move(paths);
      }
      choice->done.notify_one();
    });
  });
  auto permit = co_await choice->done.async_wait(boost::asio::use_awaitable);
  permit.consume();
  std::lock_guard lock(choice->mutex);
  co_return local_paths(std::move(choice->paths));
}

}  // namespace vy::desktop
