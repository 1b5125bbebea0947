/*
 * Assembles a command error's JSON object by hand, with Boost.JSON quoting and escaping both
 * strings; an absent request_id is written as null.
 */
#include "lib/command_error.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace vy::desktop {

std::string command_error_to_json(const CommandError& error) {
  std::string out = "{\"code\":";
  out += boost::json::serialize(boost::json::string(error.code));
  out += ",\"request_id\":";
  out += error.request_id ? boost::json::serialize(boost::json::string(*error.request_id)) : "null";
  out += '}';
  return out;
}

}  // namespace vy::desktop
