// The real HTTP clients over TLS against the test server: the status table, problem
// records, refused URLs, time-outs, offline and TLS failures, the body cap, and
// abandoned requests.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "api/api_context.h"
#include "api/send.h"
#include "runtime/runtime.h"
#include "runtime/timer.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"
#include "tls/tls_server.h"

namespace murmelo::core {
namespace {
using namespace std::chrono_literals;
namespace t = vy::testing;
using t::Reply;
using t::http::verb;

// Members are destroyed in reverse order of declaration, and this order matters. The server goes
// before the router, the mutex and the list that its handler uses through this, and the context
// goes before the runtime whose executor it was given. A new member that the handler touches
// belongs above server.
class HttpOverTls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each request is recorded before it is routed, so one that has no route still counts. The
    // lock covers only the recording and is released before the router runs.
    server = std::make_unique<t::TlsServer>(ca.issue_server(), t::Handler([this](const t::HttpRequest& r) {
      {
        std::lock_guard lock(seen_mutex);
        seen.push_back(r);
      }
      return router(r);
    }));
    settings.user_agent = "Vy-Desktop/0.5.0";
    settings.request_timeout = 5s;
    // The base address holds the server's port, so the context can be made only once the server
    // exists. The base ends in api/, which is why tests ask for v1/me while routes are registered
    // as /api/v1/me.
    context = make_api_context(runtime.executor(), *parse_server_address(server->https_url("api/")), settings);
  }

  // Builds a second context beside the fixture's own. The settings come by value, so a test copies
  // settings, changes one limit and leaves the shared context as it was.
  ApiContext context_with(ApiClientSettings s, std::string base) {
    return make_api_context(runtime.executor(), *parse_server_address(base), s);
  }

  // Runs one GET to its end on the test's thread. Without a token the request carries no
  // Authorization header.
  Result<HttpResponse> get(const ApiContext& ctx, std::string_view path, std::optional<std::string_view> token = {}) {
    return runtime.block_on(send_checked(build_api_request(ctx, HttpMethod::get, path, token)));
  }

  // Returns a copy made under the lock, so the caller may inspect it while the server goes on
  // recording. At least one request must have arrived, since back() on an empty vector is
  // undefined.
  t::HttpRequest last_seen() {
    std::lock_guard lock(seen_mutex);
    return seen.back();
  }
  // Counts requests that reached the handler. Connections refused in the TLS handshake do not show
  // here, so zero means that no request got through.
  std::size_t seen_count() {
    std::lock_guard lock(seen_mutex);
    return seen.size();
  }

  t::TestCa ca;
  t::TempDir dir;
  // Puts the test CA's bundle in place for the fixture's lifetime. It needs ca and dir, so it
  // stands after both.
  t::ScopedCertFile trust{ca.write_bundle(dir.path())};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  t::Router router;
  std::mutex seen_mutex;
  std::vector<t::HttpRequest> seen;
  std::unique_ptr<t::TlsServer> server;
  ApiClientSettings settings;
  ApiContext context;
};

// One answer of the server and the error it must turn into. The status here is the one on the HTTP
// response, which may differ from the one inside expected.
struct StatusCase {
  unsigned status;
  std::string body;
  std::string content_type;
  ClientError expected;
};

TEST_F(HttpOverTls, NonSuccessAnswersFollowTheProblemRecordOrTheStatusTable) {
  // A readable problem record wins over the response: HTTP 500 with a record of 403 gives 403. A
  // null request_id counts as absent and an unknown member such as more is ignored. A record with
  // status 70000, with a status in quotes or without a code is dropped as a whole, and the HTTP
  // status then picks the code: 503 gives network.server_unavailable, while 501 and 599 give
  // server.error.
  const StatusCase cases[] = {
      {404, R"({"status":404,"code":"user.not_found","request_id":"req-7"})", "application/json",
       ClientError::server("user.not_found", "req-7", 404)},
      {500, R"({"status":403,"code":"chat.forbidden"})", "application/json", ClientError::server("chat.forbidden", {}, 403)},
      {400, R"({"status":400,"code":"x.y","request_id":null,"more":[1]})", "application/json",
       ClientError::server("x.y", {}, 400)},
      {400, R"({"status":70000,"code":"x.y"})", "application/json", ClientError::server("server.unexpected", {}, 400)},
      {400, R"({"status":"400","code":"x.y"})", "application/json", ClientError::server("server.unexpected", {}, 400)},
      {401, "", "text/plain", ClientError::server("auth.unauthenticated", {}, 401)},
      {401, "<html><body>Unauthorized</body></html>", "text/html", ClientError::server("auth.unauthenticated", {}, 401)},
      {429, "slow down", "text/plain", ClientError::server("rate_limited", {}, 429)},
      {502, "", "text/plain", ClientError::server("network.server_unavailable", {}, 502)},
      {503, R"({"status":503})", "application/json", ClientError::server("network.server_unavailable", {}, 503)},
      {504, "", "text/plain", ClientError::server("network.server_unavailable", {}, 504)},
      {501, "", "text/plain", ClientError::server("server.error", {}, 501)},
      {599, "", "text/plain", ClientError::server("server.error", {}, 599)},
      {418, "", "text/plain", ClientError::server("server.unexpected", {}, 418)},
      {304, "", "text/plain", ClientError::server("server.unexpected", {}, 304)},
  };
  // Each case gets a path of its own, numbered by its index. The handlers keep references into
  // cases, so the array has to outlive the second loop, where the requests are made.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    router.on(verb::get, "/api/v1/case/" + std::to_string(i), [&c = cases[i]](const t::HttpRequest&, const t::PathParams&) {
      return Reply::text(c.status, c.body, c.content_type);
    });
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto result = get(context, "v1/case/" + std::to_string(i));
    ASSERT_FALSE(result) << "case " << i;
    EXPECT_EQ(result.error(), cases[i].expected) << "case " << i << ": " << describe(result.error());
  }
}

TEST_F(HttpOverTls, ARedirectIsNotFollowed) {
  router.on(verb::get, "/api/v1/moved", [](const t::HttpRequest&, const t::PathParams&) {
    auto r = Reply::text(302, "");
    r.response.set(t::http::field::location, "/api/v1/elsewhere");
    return r;
  });
  // The target of the redirect exists and would answer 200, so a client that followed it would
  // return success here instead of an error. The count of one request below confirms that the
  // second was not made.
  router.on(verb::get, "/api/v1/elsewhere", [](const t::HttpRequest&, const t::PathParams&) { return Reply::text(200, "{}"); });
  auto result = get(context, "v1/moved");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ClientError::server("server.unexpected", {}, 302));
  EXPECT_EQ(seen_count(), 1u);
}

TEST_F(HttpOverTls, RequestsCarryTheAgentTheBearerTheBodyAndTheQuery) {
  router.on(verb::post, "/api/v1/things", [](const t::HttpRequest&, const t::PathParams&) { return Reply::json(201, "{}"); });
  router.on(verb::get, "/api/v1/me", [](const t::HttpRequest&, const t::PathParams&) { return Reply::json(200, "{}"); });

  // The path starts with a slash here and without one in the other tests. Both forms must land
  // below the base, as the target /api/v1/things shows.
  auto request = build_api_request(context, HttpMethod::post, "/v1/things", std::string_view("secret-token"));
  set_json_body(request, boost::json::value{{"name", "a b"}});
  // The two values show that a space and a plus sign stay apart in the query: a space is written
  // as +, and a real + as %2B.
  add_query(request, list_query_params("x y", std::string_view("c+1")));
  ASSERT_TRUE(runtime.block_on(send_expect_success(std::move(request))));
  auto sent = last_seen();
  EXPECT_EQ(sent.target(), "/api/v1/things?q=x+y&cursor=c%2B1");
  EXPECT_EQ(sent[t::http::field::user_agent], "Vy-Desktop/0.5.0");
  EXPECT_EQ(sent[t::http::field::authorization], "Bearer secret-token");
  EXPECT_EQ(sent[t::http::field::content_type], "application/json");
  EXPECT_EQ(sent.body(), R"({"name":"a b"})");

  ASSERT_TRUE(get(context, "v1/me"));
  // Checks that the header is absent altogether, which reading its value could not tell from an
  // empty one.
  EXPECT_EQ(last_seen().count(t::http::field::authorization), 0u);
}

TEST_F(HttpOverTls, ATokenThatCannotBeAHeaderFailsBeforeAnythingIsSent) {
  // A line break cannot stand inside a header value, so the request fails locally with
  // client.protocol and the server sees nothing.
  auto result = get(context, "v1/me", std::string_view("tok\nen"));
  ASSERT_FALSE(result);
  EXPECT_EQ(client_error_code(result.error()), "client.protocol");
  EXPECT_EQ(seen_count(), 0u);
}

TEST_F(HttpOverTls, AnHttpUrlIsRefusedByBothClients) {
  router.on(verb::get, "/v1/me", [](const t::HttpRequest&, const t::PathParams&) { return Reply::json(200, "{}"); });
  // The address names the port on which the TLS server really listens, so an attempt to connect
  // would be accepted and counted. Zero accepted connections therefore proves that the scheme was
  // refused before any socket was opened to it.
  std::string plain = "http://127.0.0.1:" + std::to_string(server->port()) + "/v1/me";
  // The API client and the transfer client are separate objects, so the refusal has to be shown
  // for each.
  for (const auto& client : {context.http, context.transfer.http}) {
    auto result = runtime.block_on(send_checked(HttpRequest(client, "GET", plain)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ClientError::protocol("request failed"));
  }
  EXPECT_EQ(server->connections_accepted(), 0u);
}

TEST_F(HttpOverTls, SendJsonReadsExactlyOneRecord) {
  // The flag tells whether the body decodes. White space after the record is allowed, but a second
  // record, a missing code and an empty body are errors.
  const std::pair<std::string, bool> bodies[] = {
      {R"({"status":1,"code":"a"})", true},
      {"{\"status\":1,\"code\":\"a\"} \r\n\t", true},
      {R"({"status":1,"code":"a"} {"status":2,"code":"b"})", false},
      {R"({"status":1})", false},
      {"", false},
  };
  for (std::size_t i = 0; i < std::size(bodies); ++i) {
    router.on(verb::get, "/api/v1/json/" + std::to_string(i), [&b = bodies[i]](const t::HttpRequest&, const t::PathParams&) {
      // The empty body goes out as 204, a success status, so the failure expected for it comes
      // from decoding and not from the status.
      return Reply::json(b.first.empty() ? 204 : 200, b.first);
    });
  }
  for (std::size_t i = 0; i < std::size(bodies); ++i) {
    auto result = runtime.block_on(
        send_json<Problem>(build_api_request(context, HttpMethod::get, "v1/json/" + std::to_string(i), std::nullopt)));
    if (bodies[i].second) {
      ASSERT_TRUE(result) << i;
      EXPECT_EQ(*result, (Problem{1, "a", std::nullopt}));
    } else {
      ASSERT_FALSE(result) << i;
      EXPECT_EQ(result.error(), ClientError::protocol("could not decode the response")) << i;
    }
  }
  // The same empty 204 is a success when no body is expected.
  EXPECT_TRUE(runtime.block_on(send_expect_success(build_api_request(context, HttpMethod::get, "v1/json/4", std::nullopt))));
}

TEST_F(HttpOverTls, AStallingServerTimesOut) {
  router.on(verb::get, "/api/v1/slow", [](const t::HttpRequest&, const t::PathParams&) { return Reply::stalled(); });
  auto s = settings;
  // Shorter than the fixture's 5 s, so that the stalled answer runs into the limit quickly.
  s.request_timeout = 300ms;
  auto ctx = context_with(s, server->https_url("api/"));
  auto result = get(ctx, "v1/slow");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ClientError::timeout());
}

// The answer has a body of 4000 bytes but is cut off after 100. The client hands on what came and
// then waits for more until the read limit of 500 ms ends the request. The count of 100 shows that
// the start of the body reached the callback before the failure.
TEST_F(HttpOverTls, TheTransferClientTimesOutBetweenReads) {
  router.on(verb::get, "/api/v1/files/x", [](const t::HttpRequest&, const t::PathParams&) {
    t::HttpResponse response{t::http::status::ok, 11};
    response.body() = std::string(4000, 'z');
    return Reply::cut_off(std::move(response), 100);
  });
  auto s = settings;
  s.read_timeout = 500ms;  // room for the handshake on a busy machine
  auto ctx = context_with(s, server->https_url("api/"));
  std::size_t received = 0;
  HttpRequest request(ctx.transfer.http, "GET", api_url(ctx.transfer.base, "v1/files/x").buffer());
  request.stream_body([&](std::string_view chunk) {
    received += chunk.size();
    return true;
  });
  auto result = runtime.block_on(send_checked(std::move(request)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ClientError::timeout());
  EXPECT_EQ(received, 100u);
}

TEST_F(HttpOverTls, AClosedPortIsOffline) {
  auto ctx = context_with(settings, "https://127.0.0.1:" + std::to_string(t::closed_port()) + "/");
  auto result = get(ctx, "v1/me");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ClientError::offline());
}

TEST_F(HttpOverTls, AnUntrustedOrMisnamedCertificateIsATlsFailure) {
  // The two servers fail different checks. One has a certificate from a CA outside the bundle, the
  // other has one from the trusted CA but for a name that is not the server's address. A client
  // that made only one of the checks would get a 200 from one of them.
  t::TestCa stranger("Somebody Else");
  auto ok = [](const t::HttpRequest&) { return Reply::json(200, "{}"); };
  t::TlsServer untrusted(stranger.issue_server(), t::Handler(ok));
  t::TlsServer misnamed(ca.issue_server({"other.example"}, {}), t::Handler(ok));
  for (auto* other : {&untrusted, &misnamed}) {
    auto ctx = context_with(settings, other->https_url());
    auto result = get(ctx, "v1/me");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ClientError::tls());
    // The failure must come during the handshake, before the request with its headers is sent.
    EXPECT_EQ(other->requests_served(), 0u);
  }
}

// A system without a certificate store (no ca-certificates installed) trusts nothing: a
// missing bundle or an empty one is a TLS failure, never offline, and nothing is sent.
TEST_F(HttpOverTls, NoCertificateStoreIsATlsFailure) {
  const auto empty = dir.path() / "empty.pem";
  // Opening the stream creates the file and closing it at once leaves it with no bytes. The other
  // path, missing.pem, is not created.
  std::ofstream(empty).close();
  for (const auto& bundle : {dir.path() / "missing.pem", empty}) {
    SCOPED_TRACE(bundle.filename().string());
    // Replaces the fixture's bundle for one round of the loop. The context is made while the
    // replacement is in place, because the fixture's own context was set up with the trusted
    // bundle.
    t::ScopedCertFile none(bundle);
    auto ctx = context_with(settings, server->https_url("api/"));
    auto result = get(ctx, "v1/me");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ClientError::tls());
    EXPECT_EQ(seen_count(), 0u);
  }
}

TEST_F(HttpOverTls, BodiesOverTheCapAreRefused) {
  // Makes a handler that answers with a body of the given size. The inner lambda captures by value
  // because the parameters are gone by the time the server calls it. A chunked answer carries no
  // Content-Length, so its size shows only while it is being read.
  auto with_body = [](unsigned status, std::size_t size, bool chunked) {
    return [=](const t::HttpRequest&, const t::PathParams&) {
      auto r = Reply::text(status, std::string(size, 'a'));
      if (chunked) r.response.chunked(true);
      return r;
    };
  };
  // The cap is inclusive: 1024 bytes pass and 1025 do not.
  router.on(verb::get, "/api/v1/at-cap", with_body(200, 1024, false));
  router.on(verb::get, "/api/v1/over", with_body(200, 1025, false));
  router.on(verb::get, "/api/v1/over-chunked", with_body(200, 5000, true));
  // The cap comes before the status table. The 500 is reported as a body that is too large and not
  // as a server error, since its problem record could not be read in full.
  router.on(verb::get, "/api/v1/error-over", with_body(500, 5000, false));
  auto s = settings;
  s.max_body_bytes = 1024;
  auto ctx = context_with(s, server->https_url("api/"));
  auto at_cap = get(ctx, "v1/at-cap");
  ASSERT_TRUE(at_cap);
  EXPECT_EQ(at_cap->body.size(), 1024u);
  for (const char* path : {"v1/over", "v1/over-chunked", "v1/error-over"}) {
    auto result = get(ctx, path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error(), ClientError::protocol("response body is too large")) << path;
  }
}

// A 2xx answer that the caller releases unread is success however long its body: the
// transfer stops at the cap and its connection goes instead of reading on.
TEST_F(HttpOverTls, AnUnreadSuccessOverTheCapIsSuccessAndItsConnectionIsDropped) {
  auto with_body = [](unsigned status, std::size_t size, bool chunked) {
    return [=](const t::HttpRequest&, const t::PathParams&) {
      auto r = Reply::text(status, std::string(size, 'a'));
      if (chunked) r.response.chunked(true);
      return r;
    };
  };
  // Both ways of learning the size are covered, a declared length and chunks, and two different
  // 2xx statuses.
  router.on(verb::post, "/api/v1/over", with_body(200, 5000, false));
  router.on(verb::post, "/api/v1/over-chunked", with_body(202, 5000, true));
  router.on(verb::post, "/api/v1/small", with_body(200, 10, false));
  router.on(verb::post, "/api/v1/error-over", with_body(500, 5000, false));
  auto s = settings;
  s.max_body_bytes = 1024;
  auto ctx = context_with(s, server->https_url("api/"));
  auto post = [&](std::string_view path) {
    return runtime.block_on(send_expect_success(build_api_request(ctx, HttpMethod::post, path, std::nullopt)));
  };
  for (const char* path : {"v1/over", "v1/over-chunked"}) {
    EXPECT_TRUE(post("v1/small")) << path;  // a connection to reuse
    // Taken after the small request, so a kept-alive connection is already there for the long
    // answer to use. Cutting that answer costs the connection, and the next small request has to
    // open one: exactly one more than before. An unchanged count would mean that the old
    // connection was used again.
    auto before = server->connections_accepted();
    EXPECT_TRUE(post(path)) << path;
    EXPECT_TRUE(post("v1/small")) << path;
    EXPECT_EQ(server->connections_accepted(), before + 1) << path << ": the cut connection was not dropped";
  }
  // Releasing the body unread excuses only a 2xx answer. For a 500 the body may hold the problem
  // record, so exceeding the cap is still an error.
  auto error = post("v1/error-over");
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), ClientError::protocol("response body is too large"));
  // A small unread answer keeps its connection.
  EXPECT_TRUE(post("v1/small"));
  // Counted only after another small request, because the refused 500 above may have cost its
  // connection. From here two more requests must not add any.
  auto before = server->connections_accepted();
  EXPECT_TRUE(post("v1/small"));
  EXPECT_TRUE(post("v1/small"));
  EXPECT_EQ(server->connections_accepted(), before);
}

// The service closes a kept-alive connection after reading the request, without an
// answer: curl would send it again on a fresh connection and report the second answer.
TEST_F(HttpOverTls, ARequestGoesOutOnceWhenAKeptAliveConnectionClosesUnanswered) {
  router.on(verb::get, "/api/v1/warm", [](const t::HttpRequest&, const t::PathParams&) { return Reply::json(200, "{}"); });
  // Registered for each method used below, so that every one of them gets the same closed
  // connection.
  for (auto v : {verb::get, verb::post, verb::put, verb::patch, verb::delete_}) {
    router.on(v, "/api/v1/dropped", [](const t::HttpRequest&, const t::PathParams&) { return Reply::closed(); });
  }
  struct Case {
    HttpMethod method;
    bool body;
  };
  // Covers methods that HTTP counts as repeatable, such as GET, PUT and DELETE, and those it does
  // not, with and without a body. None of them may be sent twice.
  for (auto c : {Case{HttpMethod::get, false}, Case{HttpMethod::post, true}, Case{HttpMethod::post, false},
                 Case{HttpMethod::put, true}, Case{HttpMethod::patch, true}, Case{HttpMethod::del, false}}) {
    std::string name(method_name(c.method));
    // Leaves an open connection for the next request to reuse, which is the condition for curl's
    // own resend. It is repeated in each round because the dropped request takes its connection
    // with it.
    ASSERT_TRUE(get(context, "v1/warm")) << name;
    // Read after the warm-up request, so the difference of one below counts the dropped request
    // alone.
    auto before = seen_count();
    auto request = build_api_request(context, c.method, "v1/dropped", std::string_view("token"));
    if (c.body) set_json_body(request, boost::json::value{{"a", 1}});
    auto result = runtime.block_on(send_checked(std::move(request)));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), ClientError::offline()) << name;
    EXPECT_EQ(seen_count(), before + 1) << name << " was sent more than once";
  }
  EXPECT_TRUE(get(context, "v1/warm"));  // the client goes on working
}

TEST_F(HttpOverTls, ConnectionsAreKeptAliveAndSharedByConcurrentRequests) {
  router.on(verb::get, "/api/v1/n/{i}", [](const t::HttpRequest&, const t::PathParams& p) {
    // The quotes make the number a JSON string, which send_json<std::string> can read below.
    return Reply::json(200, "\"" + p.at("i") + "\"");
  });
  // The requests run one after another, so a single connection is enough for all five.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(get(context, "v1/n/" + std::to_string(i)));
  EXPECT_EQ(server->connections_accepted(), 1u);

  // The context is a parameter and not a capture, since a coroutine copies its parameters into its
  // frame while captures stay in the lambda object. This matters most for the inner lambda, which
  // is a temporary that is gone before its task ends.
  auto all = runtime.block_on([](ApiContext ctx) -> Task<int> {
    std::vector<TaskHandle> tasks;
    // The tasks may run on both workers of the runtime, so the count is atomic, and shared
    // ownership keeps it alive for each task.
    auto ok = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 20; ++i) {
      tasks.push_back(spawn(co_await boost::asio::this_coro::executor, [](ApiContext c, int n, std::shared_ptr<std::atomic<int>> count) -> Task<void> {
        auto r = co_await send_json<std::string>(build_api_request(c, HttpMethod::get, "v1/n/" + std::to_string(n), std::nullopt));
        // Each answer is compared with the number its own task asked for, so an answer delivered
        // to the wrong request lowers the total.
        if (r && *r == std::to_string(n)) ++*count;
      }(ctx, i, ok)));
    }
    // The total is read only after every task has ended.
    for (auto& task : tasks) co_await task.wait();
    co_return ok->load();
  }(clone_api_context(context)));
  EXPECT_EQ(all, 20);
}

TEST_F(HttpOverTls, AnAbandonedRequestLeavesCurlAtOnce) {
  router.on(verb::get, "/api/v1/slow", [](const t::HttpRequest&, const t::PathParams&) { return Reply::stalled(); });
  router.on(verb::get, "/api/v1/me", [](const t::HttpRequest&, const t::PathParams&) { return Reply::json(200, "{}"); });
  auto finished = runtime.block_on(
      with_timeout(100ms, send_checked(build_api_request(context, HttpMethod::get, "v1/slow", std::nullopt))));
  EXPECT_FALSE(finished);
  // The wait gives up after 2 s, well before the request's own limit of 5 s. A transfer that
  // lingered until its own time-out would still be active then and fail the check.
  auto until = std::chrono::steady_clock::now() + 2s;
  while (context.http->active_transfers() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(context.http->active_transfers(), 0u);
  EXPECT_TRUE(get(context, "v1/me"));  // the client goes on working
}

}  // namespace
}  // namespace murmelo::core
