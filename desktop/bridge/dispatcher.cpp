#include "lib/dispatcher.h"

#include <boost/json/parse.hpp>
#include <stdexcept>

#include "json/uuid.h"

namespace vy::desktop {
namespace {

namespace json = boost::json;

// Any standard text form: hyphenated, 32 digits, in braces or with "urn:uuid:".
bool is_uuid(std::string_view s) { return murmelo::json::Uuid::parse(s).has_value(); }

// Records are objects; enumerations are strings.
constexpr std::string_view kRecords[] = {"SendOptions", "SearchQuery"};
constexpr std::string_view kStringEnums[] = {"MediaSource"};

std::optional<std::string> check_value(const json::value& v, std::string_view type) {
  if (type.ends_with("[]")) {
    if (!v.is_array()) return "expected a list";
    auto inner = type.substr(0, type.size() - 2);
    for (const auto& e : v.as_array())
      if (auto why = check_value(e, inner)) return why;
    return std::nullopt;
  }
  if (type == "json") return std::nullopt;
  if (type == "string") return v.is_string() ? std::nullopt : std::optional<std::string>("expected a string");
  if (type == "bool") return v.is_bool() ? std::nullopt : std::optional<std::string>("expected a boolean");
  if (type == "int")
    return v.is_int64() || v.is_uint64() ? std::nullopt : std::optional<std::string>("expected a whole number");
  if (type == "uuid")
    return v.is_string() && is_uuid(v.as_string()) ? std::nullopt
                                                    : std::optional<std::string>("expected a UUID");
  for (auto r : kRecords)
    if (type == r) return v.is_object() ? std::nullopt : std::optional<std::string>("expected an object");
  for (auto e : kStringEnums)
    if (type == e) return v.is_string() ? std::nullopt : std::optional<std::string>("expected a string");
  return std::nullopt;  // the body reads other types itself
}

// Reads the managed state the command declares, in order; the shell's text on failure.
std::optional<std::string> read_state(CommandCall& call, shell::App& app, const CommandEntry& entry) {
  auto& reg = app.state();
  auto get = [&](auto& slot, const char* argument) -> std::optional<std::string> {
    using T = typename std::remove_reference_t<decltype(slot)>::element_type;
    auto v = reg.get<T>(argument, entry.name);
    if (!v) return v.error();
    slot = std::move(*v);
    return std::nullopt;
  };
  if (entry.takes(kState_core))
    if (auto e = get(call.core, "core")) return e;
  if (entry.takes(kState_pending)) {
    if (entry.name == "links_take") {
      if (auto e = get(call.pending_link, "pending")) return e;
    } else if (auto e = get(call.signup_pending, "pending")) {
      return e;
    }
  }
  if (entry.takes(kState_staging))
    if (auto e = get(call.staging, "staging")) return e;
  if (entry.takes(kState_shell))
    if (auto e = get(call.shell, "shell")) return e;
  if (entry.takes(kState_sink))
    if (auto e = get(call.sink, "sink")) return e;
  return std::nullopt;
}

// Everything before the body: a call ready to run, or the one answer already given.
std::optional<CommandCall> prepare(const CommandEntry& entry, shell::Invocation& inv,
                                   const ArgumentCheck* check = nullptr) {
  CommandCall call;
  call.app = inv.app;
  call.entry = &entry;
  call.caller = inv.caller;
  if (auto why = read_state(call, *inv.app, entry)) {
    inv.responder.reject_text(*why);
    return std::nullopt;
  }
  if (const std::string* text = inv.json()) {
    boost::system::error_code ec;
    json::value body = json::parse(*text, ec);
    if (ec || !body.is_object()) {
      inv.responder.reject_text(shell::invalid_argument_text("", entry.name, "the arguments are not an object"));
      return std::nullopt;
    }
    call.args = std::move(body.as_object());
    for (const auto& arg : entry.args)
      if (auto why = check_argument(call.args, arg)) {
        inv.responder.reject_text(shell::invalid_argument_text(arg.name, entry.name, *why));
        return std::nullopt;
      }
  } else if (auto* raw = std::get_if<shell::RawBody>(&inv.body)) {
    call.raw = std::move(raw->bytes);
    call.raw_headers = std::move(raw->headers);
  }
  if (check) {
    if (auto failed = (*check)(call.args)) {
      inv.responder.reject_text(shell::invalid_argument_text(failed->key, entry.name, failed->why));
      return std::nullopt;
    }
  }
  if (call.core && call.core->failure()) {
    inv.responder.reject(command_error_to_json(command_error_from_ref(*call.core->failure())));
    return std::nullopt;
  }
  return call;
}

void answer(shell::Responder& responder, CommandResult result) {
  if (result) responder.resolve(std::move(*result));
  else responder.reject(command_error_to_json(result.error()));
}

}  // namespace

namespace {
// A body for a name outside the catalogue, or an awaiting body for a command answered
// at once, is a fault of the program.
const CommandEntry& known(std::string_view name, bool awaits) {
  const auto* entry = find_command(name);
  if (!entry) throw std::logic_error("no command " + std::string(name));
  if (awaits && entry->runs != Runs::task) throw std::logic_error(std::string(name) + " is answered at once");
  return *entry;
}
}  // namespace

void CommandBodies::add(std::string_view name, SyncBody body) { sync_[known(name, false).name] = std::move(body); }
void CommandBodies::add_task(std::string_view name, TaskBody body) {
  task_[known(name, true).name] = std::move(body);
}
void CommandBodies::add_task(std::string_view name, TaskBody body, ArgumentCheck check) {
  const auto& entry = known(name, true);
  task_[entry.name] = std::move(body);
  checks_[entry.name] = std::move(check);
}
const ArgumentCheck* CommandBodies::argument_check(std::string_view name) const {
  auto it = checks_.find(name);
  return it == checks_.end() ? nullptr : &it->second;
}
const SyncBody* CommandBodies::sync(std::string_view name) const {
  auto it = sync_.find(name);
  return it == sync_.end() ? nullptr : &it->second;
}
const TaskBody* CommandBodies::task(std::string_view name) const {
  auto it = task_.find(name);
  return it == task_.end() ? nullptr : &it->second;
}

std::optional<std::string> check_argument(const json::object& args, const ArgEntry& arg) {
  bool optional = arg.type.ends_with('?');
  auto type = optional ? arg.type.substr(0, arg.type.size() - 1) : arg.type;
  const json::value* v = args.if_contains(arg.name);
  if (!v || v->is_null()) {
    if (optional || type == "json") return std::nullopt;
    return std::string(v ? "must not be null" : "missing");
  }
  return check_value(*v, type);
}

void run_sync_command(const CommandBodies& bodies, const CommandEntry& entry, shell::Invocation& inv) {
  auto call = prepare(entry, inv);
  if (!call) return;
  if (const auto* body = bodies.sync(entry.name)) {
    answer(inv.responder, (*body)(*call));
  } else {
    inv.responder.reject(command_error_to_json(CommandError{kUnsupported, std::nullopt}));
  }
}

murmelo::core::Task<void> run_task_command(std::shared_ptr<const CommandBodies> bodies,
                                           const CommandEntry* entry, shell::Invocation inv,
                                           murmelo::core::Runtime* runtime) {
  auto call = prepare(*entry, inv, bodies->argument_check(entry->name));
  if (!call) co_return;
  call->runtime = runtime;
  if (const auto* body = bodies->task(entry->name)) {
    answer(inv.responder, co_await (*body)(std::move(*call)));
  } else if (const auto* sync = bodies->sync(entry->name)) {
    answer(inv.responder, (*sync)(*call));
  } else {
    inv.responder.reject(command_error_to_json(CommandError{kUnsupported, std::nullopt}));
  }
}

bool Dispatcher::dispatch(shell::Invocation& invocation) const {
  const CommandEntry* entry = find_command(invocation.command);
  if (!entry) return false;
  if (entry->runs == Runs::task) {
    runtime_->spawn(run_task_command(bodies_, entry, std::move(invocation), runtime_), std::string(entry->name));
  } else {
    run_sync_command(*bodies_, *entry, invocation);
  }
  return true;
}

}  // namespace vy::desktop
