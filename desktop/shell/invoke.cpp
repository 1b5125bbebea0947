/*
 * Carries the page's command calls: access to their body, the one reply each may get, and the
 * texts for calls that fail early. Responder works through an atomic flag in Shared: resolve(),
 * reject() and reject_text() end in answer(), and the first call to set the flag reaches the sink.
 */
#include "shell/invoke.h"

#include <atomic>
#include <cstring>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace vy::shell {

struct Responder::Shared {
  Sink sink;
  std::atomic<bool> answered{false};
};

Reply::~Reply() {
  // explicit_bzero because a plain memset on memory about to be freed may be optimized away.
  if (secret && !json.empty()) explicit_bzero(json.data(), json.size());
}

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

Responder::~Responder() = default;

bool Responder::answer(Reply reply) {
  if (!shared_) return false;
  if (shared_->answered.exchange(true)) return false;
  // Moving the sink out means whatever it captured is released when this call ends, not when the
  // responder goes.
  auto sink = std::move(shared_->sink);
  if (sink) sink(std::move(reply));
  return true;
}

bool Responder::resolve(std::string json) { return answer(Reply{true, std::move(json)}); }
bool Responder::reject(std::string json) { return answer(Reply{false, std::move(json)}); }
bool Responder::reject_text(std::string_view text) {
  // Serializing adds the quotes and escapes that turn plain text into a JSON string.
  return answer(Reply{false, boost::json::serialize(boost::json::string(text))});
}
bool Responder::answered() const { return shared_ && shared_->answered.load(); }

const std::string* Invocation::json() const {
  if (auto* j = std::get_if<JsonBody>(&body)) return &j->json;
  return nullptr;
}

std::optional<std::string_view> Invocation::header(std::string_view name) const {
  if (auto* raw = std::get_if<RawBody>(&body)) return find_header(raw->headers, name);
  return std::nullopt;
}

std::string missing_state_text(std::string_view argument, std::string_view command) {
  std::string s = "command ";
  s.append(command).append(": no managed state for the argument ").append(argument);
  return s;
}

std::string invalid_argument_text(std::string_view key, std::string_view command,
                                  std::string_view why) {
  std::string s = "command ";
  s.append(command).append(": invalid argument ").append(key);
  if (!why.empty()) s.append(": ").append(why);
  return s;
}

std::string command_not_found_text(std::string_view command) {
  std::string s = "Command ";
  s.append(command).append(" not found");
  return s;
}

std::string plugin_not_found_text(std::string_view module) {
  std::string s = "plugin ";
  s.append(module).append(" not found");
  return s;
}

// "plugin:fs|read|x" gives module "fs" and command "read"; what follows the second bar is dropped.
// Without a bar, "plugin:fs" gives an empty command rather than nullopt. Both views point into
// name, which must outlive the result.
std::optional<ModuleCommand> split_module_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return ModuleCommand{rest, {}};
  std::string_view command = rest.substr(bar + 1);
  if (auto next = command.find('|'); next != std::string_view::npos)
    command = command.substr(0, next);
  return ModuleCommand{rest.substr(0, bar), command};
}

}  // namespace vy::shell
