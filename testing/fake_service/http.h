#pragma once
// Requests and answers as the route handlers see them: plain values, no sockets.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace vy::testing::fake {

struct Request {
  std::string method;                 // "GET", "POST", ...
  std::string path;                   // decoded, without the leading slash: "v1/me"
  std::vector<std::string> segments;  // the path's decoded segments
  std::vector<std::pair<std::string, std::string>> query;
  std::string raw_query;  // the query as sent, still encoded, without the "?"
  std::string body;
  std::string authorization;  // the Authorization header as sent, empty when none
  std::string request_id;     // made by the server for this request
  std::optional<std::string> if_match;  // the If-Match header as sent
  std::optional<std::string> range;     // the Range header as sent
  std::vector<std::pair<std::string, std::string>> headers;  // every header, names in lower case

  const std::string* query_value(std::string_view key) const;
  const std::string* header(std::string_view lower_name) const;
};

struct Response {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  // Close the connection without any answer (a fault).
  bool drop = false;
  // Headers besides Content-Type and X-Request-Id.
  std::vector<std::pair<std::string, std::string>> headers;
  // Send the head (with the whole body's length) and this many body bytes, then close.
  std::optional<std::size_t> cut_after;

  static Response json(unsigned status, const boost::json::value& value);
  static Response no_content();
  // The service's problem record {status, code, request_id}.
  static Response problem(unsigned status, std::string_view code, std::string_view request_id);
};

// Parses a request target ("/v1/x/y?a=1") into path, segments and query; none when
// the target is not an origin-form URL.
bool parse_target(std::string_view target, Request& out);

}  // namespace vy::testing::fake
