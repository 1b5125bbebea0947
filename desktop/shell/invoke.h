#pragma once
// Invocations of the page's command bridge: one call of a named command with its
// argument body and a one-shot responder.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/http.h"

namespace vy::shell {

class App;

// One answer to one invocation: a JSON value for success or a JSON value for a
// rejection (a CommandError object or a plain JSON string).
struct Reply {
  bool ok = true;
  std::string json = "null";
  // A secret's text (the recovery words) is overwritten when the reply goes.
  bool secret = false;

  Reply() = default;
  Reply(bool ok_, std::string json_, bool secret_ = false) : ok(ok_), json(std::move(json_)), secret(secret_) {}
  Reply(const Reply&) = default;
  Reply& operator=(const Reply&) = default;
  Reply(Reply&& other) noexcept = default;
  Reply& operator=(Reply&& other) noexcept = default;
  ~Reply();
};

// Delivers the one answer of an invocation to the calling page. Any thread may answer;
// the delivery itself happens on the main thread. A responder that is released without
// an answer sends nothing: the page's promise stays pending.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;

  Responder() = default;
  explicit Responder(Sink sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Each returns false when the invocation was answered already (nothing is sent).
  bool resolve(std::string json);
  bool reject(std::string json);
  // Rejects with `text` as a JSON string.
  bool reject_text(std::string_view text);
  bool answer(Reply reply);

  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The body of an invocation: a JSON object as text ("{}" when the page gave none), or
// raw bytes with the request headers the page set beside them.
struct JsonBody {
  std::string json = "{}";
};
struct RawBody {
  std::vector<std::byte> bytes;
  Headers headers;
};
using InvocationBody = std::variant<JsonBody, RawBody>;

// Where an invocation comes from, as the shell saw it.
struct Caller {
  std::string window_label;
  std::string webview_label;
  // The calling page's address as the web view reports it.
  std::string page_url;
  // True when page_url is at the shell's own page origin (kPageOrigin); pages of other
  // custom schemes (such as the file protocol) and remote pages are not.
  bool app_origin = false;
};

// One call of the page, handed to a module or to the program's dispatcher. Whoever
// takes it must answer its responder exactly once (or release it unanswered).
struct Invocation {
  std::string command;  // as the page sent it; a module sees its command part only
  InvocationBody body;
  Caller caller;
  Responder responder;
  App* app = nullptr;  // the application handle; outlives every invocation

  // The JSON text of the body, or nullptr for a raw body.
  const std::string* json() const;
  // The header `name` (ASCII case-insensitive) of a raw body, if present.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What the invocation check sees: the command name exactly as the page sent it and the
// caller. It runs on the main thread before anything else looks at the invocation.
struct InvocationRequest {
  std::string_view command;
  const Caller& caller;
};

// The check's answer: allowed, or refused with the text the page receives.
struct CheckResult {
  bool allowed = false;
  std::string refusal;

  static CheckResult allow() { return {true, {}}; }
  static CheckResult deny(std::string text) { return {false, std::move(text)}; }
};

// Supplied by the application's configuration: decides every invocation. Without one
// the shell lets its own pages call everything and refuses every other page.
using InvocationCheck = std::function<CheckResult(const InvocationRequest&)>;

// The program's command dispatcher: true when it took the invocation (it answers it,
// now or later), false when the name is not one of its commands (the shell then
// answers "Command <name> not found"). Called on the main thread.
using CommandDispatcher = std::function<bool(Invocation&)>;

// A shell module answering "plugin:<name>|<command>" invocations; `command` holds the
// command part only. Returns false when it does not know the command.
using ModuleHandler = std::function<bool(Invocation&)>;

// The shell's own texts for failures before a command body runs. The page treats any
// rejection that is not a {code} object as "client.ipc"; the wording is ours.
std::string missing_state_text(std::string_view argument, std::string_view command);
std::string invalid_argument_text(std::string_view key, std::string_view command,
                                  std::string_view why);
std::string command_not_found_text(std::string_view command);
std::string plugin_not_found_text(std::string_view module);

// Splits "plugin:<module>|<command>[|...]" into module and command part; nullopt for
// a name that is not a module command.
struct ModuleCommand {
  std::string_view module;
  std::string_view command;
};
std::optional<ModuleCommand> split_module_command(std::string_view name);

}  // namespace vy::shell
