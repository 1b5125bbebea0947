#pragma once
// What one request's header asks of the media address, decided apart from its socket:
// the header parser's limits, and the answer a header gets before the resolver is asked.

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vy::desktop::platform {

using MediaHeader = boost::beast::http::request<boost::beast::http::empty_body>;
using MediaParser = boost::beast::http::request_parser<boost::beast::http::empty_body>;

// A header of at most 8 KiB and no body.
void limit_media_parser(MediaParser& parser);

// For the resolver: the path after the secret and the Range header.
struct MediaRequest {
  std::string path;
  std::optional<std::string> range;
  bool head = false;
};

// A bare status to answer (405 for a method other than GET and HEAD, 404 off the
// secret), or what the resolver is asked.
std::variant<int, MediaRequest> media_request(const MediaHeader& req, std::string_view secret);

}  // namespace vy::desktop::platform
