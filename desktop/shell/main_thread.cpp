#include "shell/main_thread.h"

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "logging/log.h"

namespace vy::shell {
namespace {

std::atomic<std::thread::id> g_main_id{};

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_main_thread() { return g_main_id.load() == std::this_thread::get_id(); }

void assert_main_thread(std::source_location where) {
  if (on_main_thread()) return;
  murmelo::core::logging::logger("vy_shell")->error("{} was called off the main thread", where.function_name());
#ifndef NDEBUG
  std::abort();
#endif
}

void post_to_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto* boxed = new std::function<void()>(std::move(fn));
  // Always a source on the default context: invoking it directly would run the work on
  // this thread whenever the main loop is not running at that moment.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, boxed, free_posted);
}

namespace detail {
void set_main_thread() { g_main_id.store(std::this_thread::get_id()); }
}  // namespace detail

}  // namespace vy::shell
