// ClientError codes, the problem record reader and the mapping of client failures.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include "api/client_error.h"
#include "api/send.h"

namespace murmelo::core {
namespace {

// Local variants have a fixed code whatever their message says, while code() and server() return
// the code they were given. An empty server code stays empty and is not replaced by a general one.
TEST(ClientErrorCode, EveryVariantHasItsCode) {
  const std::pair<ClientError, std::string> cases[] = {
      {ClientError::offline(), "network.offline"},
      {ClientError::timeout(), "network.timeout"},
      {ClientError::tls(), "network.tls"},
      {ClientError::protocol("request failed"), "client.protocol"},
      {ClientError::storage("disk full"), "client.storage"},
      {ClientError::config("bad address"), "client.config"},
      {ClientError::wrong_state(), "client.wrong_state"},
      {ClientError::code("message.too_long"), "message.too_long"},
      {ClientError::server("user.not_found", "r-1", 404), "user.not_found"},
      {ClientError::server("", std::nullopt, 500), ""},
      {err_e2e_not_allowed(), "e2e.not_allowed"},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(client_error_code(error), code);
}

// Context is put in front of a message with ": " between them. A server error is identified by
// code, request id and status, so adding context leaves it equal to the original.
TEST(ClientErrorCode, ContextGoesIntoMessagesOnly) {
  auto e = ClientError::storage("disk full").with_context("while writing the local copy");
  EXPECT_EQ(e.message(), "while writing the local copy: disk full");
  EXPECT_EQ(client_error_code(e), "client.storage");
  auto s = ClientError::server("x.y", std::nullopt, 400).with_context("ignored");
  EXPECT_EQ(s, ClientError::server("x.y", std::nullopt, 400));
}

// Code and status must both match exactly. A known code with 403, another code with 401, a
// trailing blank, and the same code without any status must not end a session.
TEST(IsSessionGone, OnlyTheTwoCodesWithStatus401) {
  EXPECT_TRUE(is_session_gone_error(ClientError::server("auth.session_revoked", "r", 401)));
  EXPECT_TRUE(is_session_gone_error(ClientError::server("auth.unauthenticated", std::nullopt, 401)));
  EXPECT_FALSE(is_session_gone_error(ClientError::server("auth.session_revoked", std::nullopt, 403)));
  EXPECT_FALSE(is_session_gone_error(ClientError::server("auth.mfa_token_invalid", std::nullopt, 401)));
  EXPECT_FALSE(is_session_gone_error(ClientError::server("auth.unauthenticated ", std::nullopt, 401)));
  EXPECT_FALSE(is_session_gone_error(ClientError::code("auth.unauthenticated")));
}

// An expected value of nullopt means that the body is not a problem record at all.
struct ProblemCase {
  const char* body;
  std::optional<Problem> expected;
};

// Status must be an integer from 0 to 65535: 65535 is read, while 70000, -1, "404" and 404.0 are
// refused. Unknown members are skipped at any depth shown. A request_id that is null or absent
// gives nullopt, but one of the wrong type rejects the whole record, as do a repeated key and a
// second value after the object.
TEST(ParseProblem, ReadsTheRecordOrNothing) {
  const ProblemCase cases[] = {
      {R"({"status":404,"code":"user.not_found","request_id":"r-1"})", Problem{404, "user.not_found", "r-1"}},
      {R"({"code":"a.b","status":403})", Problem{403, "a.b", std::nullopt}},
      {R"({"status":400,"code":"a.b","request_id":null})", Problem{400, "a.b", std::nullopt}},
      {R"({"status":400,"code":"a.b","detail":{"x":[1,2,{"y":null}]},"extra":true})", Problem{400, "a.b", std::nullopt}},
      {" {\"status\":0,\"code\":\"\"} \r\n\t", Problem{0, "", std::nullopt}},
      {R"({"status":65535,"code":"x"})", Problem{65535, "x", std::nullopt}},
      {R"({"status":70000,"code":"x"})", std::nullopt},
      {R"({"status":-1,"code":"x"})", std::nullopt},
      {R"({"status":"404","code":"x"})", std::nullopt},
      {R"({"status":404.0,"code":"x"})", std::nullopt},
      {R"({"status":404,"code":null})", std::nullopt},
      {R"({"status":404})", std::nullopt},
      {R"({"code":"x"})", std::nullopt},
      {R"({"status":404,"code":"x","code":"y"})", std::nullopt},
      {R"({"status":404,"code":"x","request_id":7})", std::nullopt},
      {R"({"status":404,"code":"x"} {})", std::nullopt},
      {R"([404,"x"])", std::nullopt},
      {"", std::nullopt},
      {"<html>Unauthorized</html>", std::nullopt},
      {R"({"status":404,"code":"x")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_problem(c.body), c.expected) << c.body;
}

// The curl code alone does not decide. CURLE_RECV_ERROR means offline while sending, but a
// protocol error once the body is being read, because by then the service had answered. A timeout
// stays a timeout in both stages.
TEST(MapTransportError, ClassifiesByStageAndCurlCode) {
  using Stage = TransportFailure::Stage;
  // Builds a failure with just the fields that the mapping looks at. The two flags default to
  // false, so a row that sets one of them stands out.
  auto failure = [](Stage stage, int code, bool timeout = false, bool too_large = false) {
    TransportFailure f;
    f.stage = stage;
    f.curl_code = code;
    f.timeout = timeout;
    f.body_too_large = too_large;
    // Every case carries the same certificate text. A mapping that searched the texts for a TLS
    // cause would turn the offline and protocol rows into TLS errors and fail here.
    f.chain = {"Certificate text that must not matter"};
    return f;
  };
  const std::pair<TransportFailure, ClientError> cases[] = {
      {failure(Stage::send, CURLE_OPERATION_TIMEDOUT, true), ClientError::timeout()},
      {failure(Stage::body, CURLE_OPERATION_TIMEDOUT, true), ClientError::timeout()},
      {failure(Stage::send, CURLE_COULDNT_CONNECT), ClientError::offline()},
      {failure(Stage::send, CURLE_COULDNT_RESOLVE_HOST), ClientError::offline()},
      {failure(Stage::send, CURLE_GOT_NOTHING), ClientError::offline()},
      {failure(Stage::send, CURLE_RECV_ERROR), ClientError::offline()},
      {failure(Stage::send, CURLE_PEER_FAILED_VERIFICATION), ClientError::tls()},
      {failure(Stage::send, CURLE_SSL_CONNECT_ERROR), ClientError::tls()},
      {failure(Stage::send, CURLE_UNSUPPORTED_PROTOCOL), ClientError::protocol("request failed")},
      {failure(Stage::build, 0), ClientError::protocol("request failed")},
      {failure(Stage::body, CURLE_RECV_ERROR), ClientError::protocol("request failed")},
      {failure(Stage::body, CURLE_WRITE_ERROR, false, true), ClientError::protocol("response body is too large")},
      {failure(Stage::decode, CURLE_BAD_CONTENT_ENCODING), ClientError::protocol("could not decode the response")},
  };
  // The curl code is printed on failure, but two rows share CURLE_RECV_ERROR and two share the
  // timeout code, so check the expected value as well to find the row.
  for (const auto& [f, expected] : cases) EXPECT_EQ(map_transport_error(f), expected) << f.curl_code;
}

}  // namespace
}  // namespace murmelo::core
