/*
 * Converts a core client error into the command's error and writes it as JSON by hand, which fixes
 * the member order.
 */
#include "bridge/command_error.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace vy::desktop {

CommandError command_error_from_ref(const murmelo::core::ClientError& error) {
  CommandError out{murmelo::core::client_error_code(error), std::nullopt};
  if (const auto* server = std::get_if<murmelo::core::ClientError::Server>(&error.value()))
    out.request_id = server->request_id;
  return out;
}

CommandError command_error_from(murmelo::core::ClientError error) { return command_error_from_ref(error); }

std::string command_error_to_json(const CommandError& error) {
  // A plain text wins: the code and request id are then ignored.
  if (error.text) return boost::json::serialize(boost::json::string(*error.text));
  std::string out = "{\"code\":";
  // `serialize` adds the quotes and escapes the content.
  out += boost::json::serialize(boost::json::string(error.code));
  out += ",\"request_id\":";
  out += error.request_id ? boost::json::serialize(boost::json::string(*error.request_id)) : "null";
  out += '}';
  return out;
}

}  // namespace vy::desktop
