// The call window's commands: opening it for a start or a join, its modes, showing,
// closing, and the payload its page takes.

#include "bridge/contract.gen.h"
#include "commands/auth/session_commands.h"
#include "commands/calls/call_window.h"
#include "logging/log.h"
#include "shell/main_thread.h"

namespace vy::desktop::commands {

namespace mc = murmelo::core;
using mc::Task;

namespace {

// The text names the command as well as the argument, so call.entry must be set.
CommandError bad_argument(const CommandCall& call, std::string_view key, std::string_view why) {
  return CommandError::plain(shell::invalid_argument_text(key, call.entry->name, why));
}

// The shell could not make or lay out the window.
CommandError call_window_unavailable(std::string_view error) {
  // The detail goes to the log only; the caller gets just the client_wrong_state code.
  mc::logging::logger("vy_desktop")->warn("call window error={}", error);
  return CommandError{murmelo::core::codes::client_wrong_state, std::nullopt};
}

// A call without an app fails with the same error as a window that could not be made. The answer
// comes after the main thread has created the window or handled the payload for the open one.
Answer<void> opened(CommandCall& call, CallOpen payload) {
  if (!call.app || !open_call_window(*call.app, std::move(payload)))
    return std::unexpected(call_window_unavailable("the window could not be opened"));
  return Answer<void>{};
}

CallWindowMode mode_of(contract::CallWindowMode m) {
  switch (m) {
    case contract::CallWindowMode::ring: return CallWindowMode::ring;
    case contract::CallWindowMode::full: return CallWindowMode::full;
    case contract::CallWindowMode::mini: return CallWindowMode::mini;
  }
  // Reached only by a value outside the three enumerators.
  return CallWindowMode::full;
}

}  // namespace

Task<Answer<void>> call_window_start(CommandCall call, args::CallWindowStart args) {
  CallOpen p;
  p.kind = CallOpen::Kind::start;
  p.conversation_id = args.conversation_id;
  p.video = args.video;
  p.group = args.group.value_or(false);
  // Checked before opened, so a bad look ends the command with no window touched. An absent
  // argument is passed as a null pointer, which reads as no look.
  if (auto why = read_chat_look(args.chat ? &*args.chat : nullptr, p.chat)) co_return std::unexpected(bad_argument(call, "chat", *why));
  co_return opened(call, std::move(p));
}

Task<Answer<void>> call_window_join(CommandCall call, args::CallWindowJoin args) {
  // The call arrives as JSON and must read as a Call before anything opens, because big_window and
  // write_call_open both dereference it.
  auto read = murmelo::json::read_value<mc::Call>(args.call, murmelo::json::Rules::service);
  if (!read) co_return std::unexpected(bad_argument(call, "call", "a call"));
  CallOpen p;
  p.kind = CallOpen::Kind::join;
  p.call = std::move(*read);
  if (auto why = read_chat_look(args.chat ? &*args.chat : nullptr, p.chat)) co_return std::unexpected(bad_argument(call, "chat", *why));
  co_return opened(call, std::move(p));
}

Task<Answer<void>> call_window_mode(CommandCall call, args::CallWindowMode args) {
  // No app means no window to lay out, which counts as done here, while opening without one is an
  // error.
  if (!call.app) co_return Answer<void>{};
  shell::App* app = call.app;
  const auto mode = mode_of(args.mode);
  const bool video = args.video;
  const bool ok = shell::invoke_on_main([app, mode, video] {
                    shell::Window* w = app->window(kCallLabel);
                    // A missing window is a success too, as it may have closed before the command
                    // arrived. Look-up and layout share one main-thread task, so a close posted
                    // there cannot come between them.
                    return !w || apply_call_window_mode(*w, mode, video);
                  }).get();
  if (!ok) co_return std::unexpected(call_window_unavailable("the monitors could not be read"));
  co_return Answer<void>{};
}

Task<Answer<void>> call_window_show(CommandCall call) {
  // Only an event is sent; no window operation runs here.
  if (call.app) call.app->emit_to(std::string(kCallLabel), "vy://call-expand", "null");
  co_return Answer<void>{};
}

Task<Answer<void>> call_window_close(CommandCall call) {
  if (!call.app) co_return Answer<void>{};
  shell::App* app = call.app;
  // The wait means destroy has been called before the command answers. With no window there is
  // nothing to do, so closing twice succeeds.
  shell::invoke_on_main([app] {
    if (shell::Window* w = app->window(kCallLabel)) w->destroy();
  }).get();
  co_return Answer<void>{};
}

Task<Answer<Json>> call_window_take(CommandCall call) {
  auto payload = call.app ? take_call_open(*call.app) : std::nullopt;
  // The text null is the JSON for no payload. Taking empties the slot, so a page that asks a
  // second time gets null unless a new payload was stored.
  co_return Json{payload ? std::move(*payload) : std::string("null")};
}

}  // namespace vy::desktop::commands
