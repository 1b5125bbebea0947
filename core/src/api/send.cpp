/*
 * Turns one HTTP exchange into a value or a single ClientError. send_checked is the shared path:
 * it passes 2xx answers on, hands a transport failure to map_transport_error and any other status
 * to error_from_response, which prefers the service's own problem record over the table by status.
 */
#include "api/send.h"

#include <curl/curl.h>

#include "json/json.h"

#include "api/error_codes.h"

namespace murmelo::core {
namespace {

// These count as offline only at the send stage: CURLE_RECV_ERROR at the body stage ends as
// "request failed".
bool is_connection_code(int code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PROXY:
      return true;
    default:
      return false;
  }
}

bool is_tls_code(int code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// Order matters: 502 to 504 are picked out before the 5xx range, so 503 gives
// network_server_unavailable but 500 gives server_error. A 302 or 404 falls through to
// server_unexpected.
std::string_view code_by_status(unsigned status) {
  if (status == 401) return codes::auth_unauthenticated;
  if (status == 429) return codes::rate_limited;
  if (status == 502 || status == 503 || status == 504) return codes::network_server_unavailable;
  if (status >= 500 && status <= 599) return codes::server_error;
  return codes::server_unexpected;
}

}  // namespace

std::optional<Problem> parse_problem(std::string_view bytes) {
  auto record = json::read_text<Problem>(bytes, json::Rules::service);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The time limit is tested first, so running out of time while the body is read is still a
// timeout.
ClientError map_transport_error(const TransportFailure& failure) {
  if (failure.timeout || failure.curl_code == CURLE_OPERATION_TIMEDOUT) return ClientError::timeout();
  if (failure.stage == TransportFailure::Stage::decode) return ClientError::protocol("could not decode the response");
  if (failure.body_too_large) return ClientError::protocol("response body is too large");
  if (failure.stage == TransportFailure::Stage::send) {
    if (is_tls_code(failure.curl_code)) return ClientError::tls();
    if (is_connection_code(failure.curl_code)) return ClientError::offline();
  }
  return ClientError::protocol("request failed");
}

ClientError error_from_response(const HttpResponse& response) {
  if (auto problem = parse_problem(response.body)) {
    // The record's status is reported, even where it differs from the HTTP one.
    return ClientError::server(std::move(problem->code), std::move(problem->request_id), problem->status);
  }
  // Capped before narrowing; 70000 would otherwise wrap to 4464.
  auto status = static_cast<std::uint16_t>(std::min(response.status, 65535u));
  return ClientError::server(std::string(code_by_status(response.status)), std::nullopt, status);
}

Task<Result<HttpResponse>> send_checked(HttpRequest request) {
  auto client = request.client();
  // `request` stays in this coroutine's frame, so it is still alive when the awaited operation
  // starts and copies it.
  auto answer = co_await client->send(request);
  if (!answer) co_return std::unexpected(map_transport_error(answer.error()));
  if (answer->status >= 200 && answer->status <= 299) co_return std::move(*answer);
  co_return std::unexpected(error_from_response(*answer));
}

std::optional<boost::json::value> decode_json_value(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

Task<Result<void>> send_expect_success(HttpRequest request) {
  // Without this, a 2xx body over the cap would fail the call. Error bodies are still kept for
  // error_from_response.
  request.drop_success_body();
  auto answer = co_await send_checked(std::move(request));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return Result<void>{};
}

}  // namespace murmelo::core
