#pragma once
// The command dispatcher: matches the 208 names of the catalogue, reads each command's
// managed state by argument name and its arguments by camelCase key (checked against
// the contract's types), then runs the registered body at once or as a detached task.
// A name without a body answers "client.unsupported".
//
// Threading: dispatch() on the main thread; task bodies on the runtime's workers.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json/object.hpp>

#include "lib/catalogue.h"
#include "lib/command_error.h"
#include "notify/desktop_sink.h"
#include "lib/managed_state.h"
#include "runtime/runtime.h"
#include "shell/app.h"
#include "shell/invoke.h"

namespace vy::desktop {

// What a body works with: the application, its managed state and its checked arguments.
struct CommandCall {
  shell::App* app = nullptr;
  const CommandEntry* entry = nullptr;
  shell::Caller caller;
  boost::json::object args;
  std::vector<std::byte> raw;  // a raw-byte call's body
  shell::Headers raw_headers;
  std::shared_ptr<Core> core;
  std::shared_ptr<Staging> staging;
  std::shared_ptr<Shell> shell;
  std::shared_ptr<DesktopSink> sink;
  std::shared_ptr<PendingLink> pending_link;
  std::shared_ptr<SignupPending> signup_pending;
  murmelo::core::Runtime* runtime = nullptr;  // for task bodies: the blocking pool

  const Core::Running& running() const { return *core->running(); }
};

// The body's one answer: JSON text, or the command's error.
using CommandResult = std::expected<std::string, CommandError>;
using SyncBody = std::function<CommandResult(CommandCall&)>;
using TaskBody = std::function<murmelo::core::Task<CommandResult>(CommandCall)>;
// A reader of arguments whose type the contract leaves to the body (an enumeration in
// its one-key object form, a record): the argument's key and why it does not read, or
// nullopt. A failure is answered like every argument error, before the body runs.
struct ArgumentFailure {
  std::string key;
  std::string why;
};
using ArgumentCheck = std::function<std::optional<ArgumentFailure>(const boost::json::object&)>;

class CommandBodies {
 public:
  // Registers a body under a catalogue name; the catalogue decides how it runs.
  void add(std::string_view name, SyncBody body);
  void add_task(std::string_view name, TaskBody body);
  void add_task(std::string_view name, TaskBody body, ArgumentCheck check);
  const ArgumentCheck* argument_check(std::string_view name) const;
  const SyncBody* sync(std::string_view name) const;
  const TaskBody* task(std::string_view name) const;
  bool has(std::string_view name) const { return sync(name) || task(name); }

 private:
  std::unordered_map<std::string_view, SyncBody> sync_;
  std::unordered_map<std::string_view, TaskBody> task_;
  std::unordered_map<std::string_view, ArgumentCheck> checks_;
};

// Why an argument does not read as its contract type, or nullopt when it does.
std::optional<std::string> check_argument(const boost::json::object& args, const ArgEntry& arg);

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

// Reads state and arguments, checks the core, runs the body: one answer on `responder`.
void run_sync_command(const CommandBodies& bodies, const CommandEntry& entry, shell::Invocation& inv);
murmelo::core::Task<void> run_task_command(std::shared_ptr<const CommandBodies> bodies,
                                           const CommandEntry* entry, shell::Invocation inv,
                                           murmelo::core::Runtime* runtime = nullptr);

}  // namespace vy::desktop
