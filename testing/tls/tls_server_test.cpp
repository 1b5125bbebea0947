// The test server seen from a plain Beast client that trusts the test CA.

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tls/tls_server.h"

extern char** environ;

namespace vy::testing {
namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

struct Client {
  explicit Client(const TestCa& ca, std::uint16_t port) : ssl(net::ssl::context::tls_client), stream(io, ssl) {
    ssl.add_certificate_authority(net::buffer(ca.ca_pem()));
    stream.set_verify_mode(net::ssl::verify_peer);
    stream.set_verify_callback(net::ssl::host_name_verification("127.0.0.1"));
    beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    stream.handshake(net::ssl::stream_base::client);
  }
  HttpResponse get(const std::string& target) {
    HttpRequest request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    HttpResponse response;
    http::read(stream, buffer, response);
    return response;
  }
  net::io_context io;
  net::ssl::context ssl;
  beast::ssl_stream<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
};

TEST(TlsServer, RoutesKeepsAliveAndCapturesParameters) {
  TestCa ca;
  Router router;
  router.on(http::verb::get, "/v1/users/{id}", [](const HttpRequest&, const PathParams& p) {
    return Reply::json(200, "{\"id\":\"" + p.at("id") + "\"}");
  });
  TlsServer server(ca.issue_server(), Handler(router));
  Client client(ca, server.port());
  auto first = client.get("/v1/users/abc?x=1");
  EXPECT_EQ(first.result_int(), 200u);
  EXPECT_EQ(first.body(), "{\"id\":\"abc\"}");
  EXPECT_EQ(client.get("/v1/users").result_int(), 404u);
  EXPECT_EQ(server.connections_accepted(), 1u);
  EXPECT_EQ(server.requests_served(), 2u);
}

// A program started while the server runs (as the program tests start theirs) gets
// none of its sockets: the connection the server closes for idling ends for its
// client, instead of staying open in the child while the client sends into it.
TEST(TlsServer, AConnectionItClosesEndsThoughAProgramStartedAfterIt) {
  TestCa ca;
  TlsServer server(ca.issue_server(), Handler([](const HttpRequest&) { return Reply::text(200, "x"); }),
                   TlsServerOptions{.idle_timeout = std::chrono::seconds(1)});
  Client client(ca, server.port());
  ASSERT_EQ(client.get("/").result_int(), 200u);
  pid_t child = 0;
  char sleep_program[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_program, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ), 0);
  // The server closes the idle connection after a second; held by the child, it would
  // end only when the child does.
  const auto start = std::chrono::steady_clock::now();
  HttpResponse response;
  beast::error_code ec;
  http::read(client.stream, client.buffer, response, ec);
  const auto waited = std::chrono::steady_clock::now() - start;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(ec);
  EXPECT_LT(waited, std::chrono::seconds(20)) << "the closed connection stayed open in the child";
}

// Several server threads: the accept loop and stop() meet on the acceptor while
// clients keep connecting (run under ThreadSanitizer to see a race there).
TEST(TlsServer, StopsCleanlyWhileClientsConnectOnSeveralThreads) {
  TestCa ca;
  for (int round = 0; round < 5; ++round) {
    TlsServer server(ca.issue_server(), Handler([](const HttpRequest&) { return Reply::text(200, "x"); }),
                     TlsServerOptions{.threads = 4});
    std::atomic<bool> stop_clients{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i) {
      clients.emplace_back([&] {
        while (!stop_clients) {
          try {
            Client client(ca, server.port());
            client.get("/x");
          } catch (const std::exception&) {
            // Refused or cut once the server stops.
          }
        }
      });
    }
    while (server.requests_served() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    stop_clients = true;
    for (auto& t : clients) t.join();
    EXPECT_GE(server.connections_accepted(), 3u);
  }
}

TEST(TlsServer, RejectsAClientThatDoesNotTrustItsCa) {
  TestCa trusted, other;
  TlsServer server(other.issue_server(), Handler([](const HttpRequest&) { return Reply::text(200, "x"); }));
  EXPECT_THROW(Client(trusted, server.port()), boost::system::system_error);
}

TEST(TlsServer, AcceptsAWebSocketAndEchoes) {
  TestCa ca;
  TlsServer server(ca.issue_server(), Handler([](const HttpRequest&) {
                     return Reply::upgrade([](WsStream& ws) -> net::awaitable<void> {
                       beast::flat_buffer b;
                       co_await ws.async_read(b, net::use_awaitable);
                       ws.text(true);
                       co_await ws.async_write(b.data(), net::use_awaitable);
                     });
                   }));
  net::io_context io;
  net::ssl::context ssl(net::ssl::context::tls_client);
  ssl.add_certificate_authority(net::buffer(ca.ca_pem()));
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, ssl);
  ws.next_layer().set_verify_mode(net::ssl::verify_peer);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()));
  ws.next_layer().handshake(net::ssl::stream_base::client);
  ws.handshake("127.0.0.1", "/v1/realtime?ticket=t");
  ws.write(net::buffer(std::string("hello")));
  beast::flat_buffer b;
  ws.read(b);
  EXPECT_EQ(beast::buffers_to_string(b.data()), "hello");
}

}  // namespace
}  // namespace vy::testing
