/*
 * Puts a logging step between a command's runner and its responder. The dispatcher wraps the
 * responder before it prepares the call, so rejections over state or arguments are logged too.
 */
#include "bridge/command_log.h"

#include <boost/json/parse.hpp>
#include <memory>

#include "logging/log.h"

namespace vy::desktop {

std::string command_outcome(const shell::Reply& reply) {
  if (reply.ok) return "ok";
  boost::system::error_code ec;
  auto value = boost::json::parse(reply.json, ec);
  if (!ec && value.is_object())
    if (const auto* code = value.as_object().if_contains("code"); code && code->is_string())
      return std::string(code->as_string());
  return "refused";
}

shell::Responder logged_responder(shell::Responder inner, std::string_view command) {
  // The lambda outlives this call, so it owns the inner responder and a copy of the name, not the
  // view.
  auto target = std::make_shared<shell::Responder>(std::move(inner));
  return shell::Responder([target, name = std::string(command)](shell::Reply reply) {
    auto log = murmelo::core::logging::logger("vy_desktop::commands");
    // The level is tested first because command_outcome parses a rejection's JSON, and would do so
    // even for a line that is then dropped.
    if (log->should_log(spdlog::level::debug)) log->debug("{} answered {}", name, command_outcome(reply));
    target->answer(std::move(reply));
  });
}

}  // namespace vy::desktop
