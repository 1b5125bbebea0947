/*
 * Turns the window's drag events into JSON messages for the UI. Enter, move and leave are emitted
 * at once from the event handler, while a drop goes to a runtime task that stages the files on the
 * blocking pool and then emits the outcome. That task finds the staging area and the core in the
 * app's managed state, so it also works with no session running.
 */
#include "commands/files_fetch/drag_drop.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "bridge/managed_state.h"
#include "bridge/staging.h"
#include "shell/app.h"
#include "chat/files/limits.h"

namespace vy::desktop {

namespace mc = murmelo::core;

namespace {

constexpr const char* kDragEvent = "vy://drag";

// The shell reports drag positions in the widget's own (logical) pixels already, so
// the scale factor is 1 here.
double logical(int v) { return static_cast<double>(v); }

// The default fmt form is the shortest text that reads back as the same double, where
// std::to_string would print six decimals.
std::string number(double v) { return fmt::format("{}", v); }

// Without a running session there are no current limits to read, so the normalized defaults apply.
mc::UploadLimits limits_now(const std::shared_ptr<Core>& core) {
  if (core && core->running()) return core->running()->chat_core->upload_limits.snapshot();
  return mc::normalize_upload_limits(mc::default_upload_limits());
}

// One task per drop: the files are staged (their metadata read on the blocking pool)
// and the outcome emitted; two quick drops may report in either order.
mc::Task<void> stage_dropped_files(shell::App* app, boost::asio::thread_pool* pool, std::vector<std::filesystem::path> paths,
                                   double x, double y) {
  // With no staging area the drop ends here and no "dropped" event is emitted.
  auto staging = app->state().try_get<Staging>();
  if (!staging) co_return;
  const auto limits = limits_now(app->state().try_get<Core>());
  // The closure owns the paths and holds its own staging pointer, because it runs on a pool
  // thread.
  auto stage = [paths = std::move(paths), limits, staging] { return stage_paths(paths, limits, *staging); };
  StagingOutcome outcome = co_await mc::run_blocking(pool, std::move(stage));
  const std::string fields = staging_outcome_json(outcome);  // {"items":..,"skipped":..,"refused":..}
  // Cutting the first and last character removes the outer braces, so the outcome's fields sit
  // beside kind, x and y in one flat object.
  app->emit(kDragEvent, "{\"kind\":\"dropped\"," + fields.substr(1, fields.size() - 2) + ",\"x\":" + number(x) +
                            ",\"y\":" + number(y) + "}");
}

}  // namespace

std::string drag_over_json(std::size_t count, double x, double y) {
  return "{\"kind\":\"over\",\"count\":" + std::to_string(count) + ",\"x\":" + number(x) + ",\"y\":" + number(y) + "}";
}
std::string drag_move_json(double x, double y) {
  return "{\"kind\":\"move\",\"x\":" + number(x) + ",\"y\":" + number(y) + "}";
}

bool handle_drag_event(shell::Window& window, const shell::WindowEvent& event, mc::Runtime* runtime) {
  using K = shell::WindowEvent::Kind;
  shell::App& app = window.app();
  switch (event.kind) {
    case K::drag_enter:
      app.emit(kDragEvent, drag_over_json(event.paths.size(), logical(event.x), logical(event.y)));
      return true;
    case K::drag_over:
      app.emit(kDragEvent, drag_move_json(logical(event.x), logical(event.y)));
      return true;
    case K::drag_leave:
      app.emit(kDragEvent, "{\"kind\":\"leave\"}");
      return true;
    case K::drag_drop: {
      // A drop without a runtime still counts as handled, though nothing is staged or emitted.
      if (!runtime) return true;
      // The paths are copied because the task can outlive the event.
      std::vector<std::filesystem::path> paths(event.paths.begin(), event.paths.end());
      runtime->spawn(stage_dropped_files(&app, &runtime->blocking_pool(), std::move(paths), logical(event.x), logical(event.y)),
                     "drop");
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vy::desktop
