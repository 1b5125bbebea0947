#pragma once
// A small HTTPS + WSS server on 127.0.0.1 for tests: HTTP/1.1 with keep-alive, a
// handler per request, WebSocket upgrades handed to a handler, and replies that can
// be delayed, stalled, cut off or answered with a connection close. It runs on its
// own threads, so a test's client and runtime are never the ones serving it.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tls/test_ca.h"

namespace vy::testing {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;
using WsStream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
// Runs an accepted WebSocket until it returns; the stream closes after.
using WsHandler = std::function<boost::asio::awaitable<void>(WsStream&)>;

// Holds the replies given it until it opens: the request is handled (what it changed is
// there, what it told is sent), only its answer waits. A test opens it when it has seen
// what it wanted to see meanwhile.
class ReplyGate {
 public:
  void open();
  // Replies waiting at it now.
  std::size_t held() const;
  // Returns once the gate is open.
  boost::asio::awaitable<void> pass();

 private:
  mutable std::mutex mutex_;
  bool open_ = false;
  std::size_t held_ = 0;
  // Each waiting reply's timer, which only its own connection's executor touches.
  std::vector<std::weak_ptr<boost::asio::steady_timer>> waiting_;
};

// What the server does with one request.
struct Reply {
  enum class Kind {
    respond,    // write `response`
    stall,      // never answer; the connection stays open until the client goes or the server stops
    close,      // close the connection without answering
    partial,    // write the head and the first `partial_bytes` of the body, then stall
    websocket,  // accept the upgrade and run `websocket`
  };
  Kind kind = Kind::respond;
  HttpResponse response;
  std::chrono::milliseconds delay{0};  // waited before acting
  std::shared_ptr<ReplyGate> gate;     // when set, waited at (after the delay) before acting
  std::size_t partial_bytes = 0;
  bool close_after_partial = false;  // partial: close instead of stalling
  WsHandler websocket;

  static Reply with(HttpResponse response);
  static Reply text(unsigned status, std::string body, std::string content_type = "text/plain");
  static Reply json(unsigned status, std::string body);
  static Reply stalled();
  static Reply closed();
  static Reply cut_off(HttpResponse response, std::size_t bytes_sent);
  static Reply upgrade(WsHandler handler);
  Reply&& after(std::chrono::milliseconds wait) &&;
  Reply&& held_by(std::shared_ptr<ReplyGate> g) &&;
};

// The request handler; it runs on one of the server's threads.
using AsyncHandler = std::function<boost::asio::awaitable<Reply>(HttpRequest)>;
using Handler = std::function<Reply(const HttpRequest&)>;

// Path parameters of a route, by name ("/v1/users/{id}" gives "id").
using PathParams = std::map<std::string, std::string, std::less<>>;
using RouteHandler = std::function<Reply(const HttpRequest&, const PathParams&)>;

// Routes by method and path (the target without its query). Patterns are matched
// segment by segment; a segment "{name}" matches any one non-empty segment. Unmatched
// requests get 404, a known path with another method 405.
class Router {
 public:
  Router& on(http::verb method, std::string pattern, RouteHandler handler);
  Reply operator()(const HttpRequest& request) const;

 private:
  struct Route {
    http::verb method;
    std::vector<std::string> segments;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

struct TlsServerOptions {
  int threads = 1;
  std::size_t body_limit = 64 * 1024 * 1024;
  std::chrono::seconds idle_timeout{30};  // a keep-alive connection idle this long is closed
  std::uint16_t port = 0;                 // 0, or taken: one the system picks
};

class TlsServer {
 public:
  using Options = TlsServerOptions;

  // Starts listening on 127.0.0.1 at an ephemeral port with the given identity.
  TlsServer(const TlsIdentity& identity, AsyncHandler handler, Options options = {});
  TlsServer(const TlsIdentity& identity, Handler handler, Options options = {});
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:PORT/" (and the same with wss).
  std::string https_url(std::string_view path = "") const;
  std::string wss_url(std::string_view path = "") const;

  // Closes every open connection; the listener stays.
  void close_connections();
  // Stops accepting, closes all connections and joins the threads. Idempotent.
  void stop();

  std::uint64_t connections_accepted() const { return accepted_.load(); }
  std::uint64_t requests_served() const { return requests_.load(); }

 private:
  struct Connection;
  boost::asio::awaitable<void> accept_loop();
  boost::asio::awaitable<void> serve(std::shared_ptr<Connection> connection);
  void forget(Connection* connection);

  AsyncHandler handler_;
  Options options_;
  boost::asio::ssl::context ssl_;
  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
  std::uint16_t port_ = 0;
  std::mutex connections_mutex_;
  std::vector<std::weak_ptr<Connection>> connections_;
  std::atomic<std::uint64_t> accepted_{0};
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<bool> stopped_{false};
  std::vector<std::thread> threads_;
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
std::uint16_t closed_port();

}  // namespace vy::testing
