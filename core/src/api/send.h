#pragma once
// Sending a built request and turning every answer or failure into a result or one
// ClientError: the 2xx check, the service's problem record with the fallback by HTTP
// status, and the mapping of the HTTP client's failures by curl's result codes.

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/client_error.h"
#include "api/http_client.h"
#include "json/json.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// The service's error body.
struct Problem {
  std::uint16_t status = 0;
  std::string code;
  std::optional<std::string> request_id;
  bool operator==(const Problem&) const = default;
};

constexpr auto json_record(json::Tag<Problem>) {
  return json::record("Problem", json::required("status", &Problem::status), json::required("code", &Problem::code),
                      json::optional("request_id", &Problem::request_id));
}

// The body read as a problem record: an object with "status" (integer 0..65535) and
// "code" (string), "request_id" string or null; other members skipped. A listed member
// twice, of the wrong type, or anything but white space after the object: none.
std::optional<Problem> parse_problem(std::string_view bytes);

// The error that stands for a failure of the HTTP client.
ClientError map_transport_error(const TransportFailure& failure);

// The Server error of a non-2xx answer: the problem record's, or the status table's.
ClientError error_from_response(const HttpResponse& response);

// Sends and passes a 2xx answer on (with its body, read up to the client's cap).
Task<Result<HttpResponse>> send_checked(HttpRequest request);

// Sends, then reads the body as the JSON record T (service rules: exactly one value,
// white space only after it).
template <class T>
Task<Result<T>> send_json(HttpRequest request) {
  auto answer = co_await send_checked(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto record = json::read_text<T>(answer->body, json::Rules::service);
  if (!record) co_return std::unexpected(ClientError::protocol("could not decode the response"));
  co_return std::move(*record);
}

// Sends, then decodes the body with `decode` (text -> optional record; none when it is
// not the expected record, trailing content included).
template <class Decode>
auto send_json(HttpRequest request, Decode decode)
    -> Task<Result<typename std::invoke_result_t<Decode&, std::string_view>::value_type>> {
  auto answer = co_await send_checked(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto record = decode(std::string_view(answer->body));
  if (!record) co_return std::unexpected(ClientError::protocol("could not decode the response"));
  co_return std::move(*record);
}

// A JSON value of any shape: exactly one value, white space only after it, of at most
// the text a value tree may be made from (larger answers go straight into records).
std::optional<boost::json::value> decode_json_value(std::string_view text);

// Sends and drops a 2xx answer unread (one over the body cap drops its connection).
Task<Result<void>> send_expect_success(HttpRequest request);

}  // namespace murmelo::core
