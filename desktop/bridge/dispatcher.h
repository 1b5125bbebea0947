#pragma once
// The command dispatcher: matches the 208 names of the catalogue, reads each command's
// managed state by argument name, then hands the call to the command's registered
// runner, which reads the arguments through the generated record and runs the body at
// once or as a detached task. A name without a runner answers "client.unsupported".
//
// Threading: dispatch() on the main thread; task bodies on the runtime's workers.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json/value.hpp>

#include "bridge/catalogue.h"
#include "bridge/command_error.h"
#include "bridge/managed_state.h"
#include "prefs/notify_store.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace vy::desktop {

// What a body works with: the application, its managed state and its arguments.
struct CommandCall {
  shell::App* app = nullptr;
  const CommandEntry* entry = nullptr;
  shell::Caller caller;
  boost::json::value args;  // the argument object as the page sent it
  std::vector<std::byte> raw;  // a raw-byte call's body
  shell::Headers raw_headers;
  std::shared_ptr<Core> core;
  std::shared_ptr<Staging> staging;
  std::shared_ptr<Shell> shell;
  std::shared_ptr<NotifyPrefsStore> sink;
  std::shared_ptr<PendingLink> pending_link;
  std::shared_ptr<SignupPending> signup_pending;
  murmelo::core::Runtime* runtime = nullptr;  // for task bodies: the blocking pool

  const Core::Running& running() const { return *core->running(); }
};

// A command's runner: reads its arguments, checks the core, runs the body and gives
// the one answer on the responder.
using SyncRunner = void (*)(CommandCall& call, shell::Responder& responder);
using TaskRunner = murmelo::core::Task<void> (*)(CommandCall call, shell::Responder responder);

class CommandBodies {
 public:
  // Registers a runner under a catalogue name; the catalogue decides how it runs.
  void add(std::string_view name, SyncRunner runner);
  void add_task(std::string_view name, TaskRunner runner);
  SyncRunner sync(std::string_view name) const;
  TaskRunner task(std::string_view name) const;
  bool has(std::string_view name) const { return sync(name) || task(name); }

 private:
  std::unordered_map<std::string_view, SyncRunner> sync_;
  std::unordered_map<std::string_view, TaskRunner> task_;
};

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<const CommandBodies> bodies, murmelo::core::Runtime* runtime)
      : bodies_(std::move(bodies)), runtime_(runtime) {}

  // False when the name is not a command (the shell then rejects the call).
  bool dispatch(shell::Invocation& invocation) const;

 private:
  std::shared_ptr<const CommandBodies> bodies_;
  murmelo::core::Runtime* runtime_;
};

// Reads state and the argument object, then runs the command's runner: one answer on
// the invocation's responder.
void run_sync_command(const CommandBodies& bodies, const CommandEntry& entry, shell::Invocation& inv);
murmelo::core::Task<void> run_task_command(std::shared_ptr<const CommandBodies> bodies,
                                           const CommandEntry* entry, shell::Invocation inv,
                                           murmelo::core::Runtime* runtime = nullptr);
// How many task commands have started and not yet ended, in this process.
std::size_t task_commands_running();
// The number the next task command gets, and how many of those numbered from `mark` on
// still run: a closing lets the commands the page sent since it began (its drafts)
// finish first, and not the ones under way before (an upload).
std::uint64_t task_commands_mark();
std::size_t task_commands_running_since(std::uint64_t mark);

}  // namespace vy::desktop
