#include "bridge/dispatcher.h"

#include <cstdint>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>

#include <boost/json/parse.hpp>

#include "bridge/command_log.h"
#include "bridge/call_page.h"
#include "bridge/argument_keys.h"
#include "json/json.h"

namespace vy::desktop {
namespace {

namespace json = boost::json;

// Reads the managed state the command declares, in order; the shell's text on failure.
std::optional<std::string> read_state(CommandCall& call, shell::App& app, const CommandEntry& entry) {
  auto& reg = app.state();
  auto get = [&](auto& slot, StateArg state, const char* argument) -> std::optional<std::string> {
    if (!entry.takes(state)) return std::nullopt;
    using T = typename std::remove_reference_t<decltype(slot)>::element_type;
    auto v = reg.get<T>(argument, entry.name);
    if (!v) return v.error();
    slot = std::move(*v);
    return std::nullopt;
  };
  if (auto e = get(call.core, kState_core, "core")) return e;
  if (auto e = get(call.signup_pending, kState_pending, "pending")) return e;
  if (auto e = get(call.pending_link, kState_link, "link")) return e;
  if (auto e = get(call.staging, kState_staging, "staging")) return e;
  if (auto e = get(call.shell, kState_shell, "shell")) return e;
  if (auto e = get(call.sink, kState_sink, "sink")) return e;
  return std::nullopt;
}

// Everything before the runner: a call with its state and argument object, or the one
// answer already given.
std::optional<CommandCall> prepare(const CommandEntry& entry, shell::Invocation& inv) {
  CommandCall call;
  call.app = inv.app;
  call.entry = &entry;
  call.caller = inv.caller;
  if (auto why = read_state(call, *inv.app, entry)) {
    inv.responder.reject_text(*why);
    return std::nullopt;
  }
  if (const std::string* text = inv.json()) {
    // The page's text is outside input: its value tree is capped as every other one is.
    auto parsed = murmelo::json::parse(*text);
    if (!parsed && parsed.error().kind == murmelo::json::ErrorKind::too_large) {
      inv.responder.reject_text(shell::invalid_argument_text("", entry.name, "the arguments are too large"));
      return std::nullopt;
    }
    if (!parsed || !parsed->is_object()) {
      inv.responder.reject_text(shell::invalid_argument_text("", entry.name, "the arguments are not an object"));
      return std::nullopt;
    }
    call.args = std::move(*parsed);
    // The value above keeps one of two equal keys; the text says which were given twice.
    if (auto twice = repeated_argument_key(*text)) {
      inv.responder.reject_text(shell::invalid_argument_text(twice->first, entry.name, twice->second));
      return std::nullopt;
    }
  } else if (auto* raw = std::get_if<shell::RawBody>(&inv.body)) {
    call.args = json::object();
    call.raw = std::move(raw->bytes);
    call.raw_headers = std::move(raw->headers);
  }
  return call;
}

void unsupported(shell::Responder& responder) {
  responder.reject(command_error_to_json(CommandError{kUnsupported, std::nullopt}));
}

// A runner for a name outside the catalogue, or an awaiting runner for a command answered
// at once, is a fault of the program.
const CommandEntry& known(std::string_view name, bool awaits) {
  const auto* entry = find_command(name);
  if (!entry) throw std::logic_error("no command " + std::string(name));
  if (awaits != (entry->runs == Runs::task))
    throw std::logic_error(std::string(name) + (awaits ? " is answered at once" : " runs as a task"));
  return *entry;
}

}  // namespace

void CommandBodies::add(std::string_view name, SyncRunner runner) { sync_[known(name, false).name] = runner; }
void CommandBodies::add_task(std::string_view name, TaskRunner runner) { task_[known(name, true).name] = runner; }
SyncRunner CommandBodies::sync(std::string_view name) const {
  auto it = sync_.find(name);
  return it == sync_.end() ? nullptr : it->second;
}
TaskRunner CommandBodies::task(std::string_view name) const {
  auto it = task_.find(name);
  return it == task_.end() ? nullptr : it->second;
}

void run_sync_command(const CommandBodies& bodies, const CommandEntry& entry, shell::Invocation& inv) {
  auto call = prepare(entry, inv);
  if (!call) return;
  if (auto runner = bodies.sync(entry.name)) runner(*call, inv.responder);
  else unsupported(inv.responder);
}

namespace {
// Each task command has a number from its dispatch on, before a worker starts it; the
// running ones are kept by number, so that a closing waits only for those it started.
std::mutex running_mutex;
std::multiset<std::uint64_t> running_task_commands;
std::uint64_t next_task_command = 0;

std::uint64_t task_command_begins() {
  std::lock_guard lock(running_mutex);
  const std::uint64_t n = next_task_command++;
  running_task_commands.insert(n);
  return n;
}

struct EndOfRun {
  std::uint64_t n;
  ~EndOfRun() {
    std::lock_guard lock(running_mutex);
    if (auto it = running_task_commands.find(n); it != running_task_commands.end()) running_task_commands.erase(it);
  }
};
murmelo::core::Task<void> counted(murmelo::core::Task<void> task, std::uint64_t n) {
  const EndOfRun end{n};
  co_await std::move(task);
}
}  // namespace

std::size_t task_commands_running() {
  std::lock_guard lock(running_mutex);
  return running_task_commands.size();
}

std::uint64_t task_commands_mark() {
  std::lock_guard lock(running_mutex);
  return next_task_command;
}

std::size_t task_commands_running_since(std::uint64_t mark) {
  std::lock_guard lock(running_mutex);
  return static_cast<std::size_t>(std::distance(running_task_commands.lower_bound(mark), running_task_commands.end()));
}

murmelo::core::Task<void> run_task_command(std::shared_ptr<const CommandBodies> bodies,
                                           const CommandEntry* entry, shell::Invocation inv,
                                           murmelo::core::Runtime* runtime) {
  auto call = prepare(*entry, inv);
  if (!call) co_return;
  call->runtime = runtime;
  if (auto runner = bodies->task(entry->name)) co_await runner(std::move(*call), std::move(inv.responder));
  else unsupported(inv.responder);
}

bool Dispatcher::dispatch(shell::Invocation& invocation) const {
  const CommandEntry* entry = find_command(invocation.command);
  if (!entry) return false;
  // The call window's page reaches only the commands its calls use.
  if (invocation.caller.webview_label == kCallLabel && !call_window_allows(entry->name)) return false;
  invocation.responder = logged_responder(std::move(invocation.responder), entry->name);
  if (entry->runs == Runs::task) {
    const std::uint64_t n = task_command_begins();
    runtime_->spawn(counted(run_task_command(bodies_, entry, std::move(invocation), runtime_), n),
                    std::string(entry->name));
  } else {
    run_sync_command(*bodies_, *entry, invocation);
  }
  return true;
}

}  // namespace vy::desktop
