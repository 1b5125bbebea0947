#include "tls/tls_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>

#include <sstream>
#include <stdexcept>

namespace vy::testing {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {
// Makes co_await return the error code as a value instead of throwing, so each caller must look at
// it.
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);

// Asio opens and accepts sockets without close-on-exec. A test that starts programs
// while the server runs in its process would hand them its connections, and a
// connection the server closes would then stay open in a child: its client would send
// into it and wait for an answer that never comes.
void close_on_exec(int fd) {
  if (int flags = ::fcntl(fd, F_GETFD); flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Drops the query and empty segments: "/a//b/?x=1" gives "a" and "b", and "/" gives none. Patterns
// and request targets both pass through here, so extra slashes make no difference to a match.
std::vector<std::string> split_path(std::string_view target) {
  auto q = target.find('?');
  if (q != std::string_view::npos) target = target.substr(0, q);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= target.size()) {
    auto end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    if (end > start) segments.emplace_back(target.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}
// A plain function as an async handler. (A coroutine lambda taking the request by
// value trips g++ 12, so this is a named coroutine.)
net::awaitable<Reply> call_sync(std::shared_ptr<Handler> handler, HttpRequest request) {
  // The handler runs on the worker thread itself, so one that blocks keeps that thread from
  // serving other connections.
  co_return (*handler)(request);
}

// Copies of the adapter share one handler object, so state inside it is shared by all connections,
// which may call it from several threads at once.
struct SyncAdapter {
  std::shared_ptr<Handler> handler;
  net::awaitable<Reply> operator()(HttpRequest request) const { return call_sync(handler, std::move(request)); }
};
}  // namespace

// ---- Reply ----

Reply Reply::with(HttpResponse response) {
  Reply r;
  r.response = std::move(response);
  return r;
}

Reply Reply::text(unsigned status, std::string body, std::string content_type) {
  // 11 stands for HTTP/1.1; serve() later replaces it with the request's version.
  HttpResponse response{static_cast<http::status>(status), 11};
  response.set(http::field::content_type, content_type);
  response.body() = std::move(body);
  return with(std::move(response));
}

Reply Reply::json(unsigned status, std::string body) {
  return text(status, std::move(body), "application/json");
}

Reply Reply::stalled() {
  Reply r;
  r.kind = Kind::stall;
  return r;
}

Reply Reply::closed() {
  Reply r;
  r.kind = Kind::close;
  return r;
}

// bytes_sent counts bytes of the body only: serve() sends the whole head before them.
Reply Reply::cut_off(HttpResponse response, std::size_t bytes_sent) {
  Reply r = with(std::move(response));
  r.kind = Kind::partial;
  r.partial_bytes = bytes_sent;
  return r;
}

Reply Reply::upgrade(WsHandler handler) {
  Reply r;
  r.kind = Kind::websocket;
  r.websocket = std::move(handler);
  return r;
}

// Works on a temporary and returns a reference to it, so the result must be moved into a Reply
// within the same expression.
Reply&& Reply::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

Reply&& Reply::held_by(std::shared_ptr<ReplyGate> g) && {
  gate = std::move(g);
  return std::move(*this);
}

// ---- ReplyGate ----

void ReplyGate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  // Timers may not be touched from two threads, so each cancel is posted to the executor of the
  // coroutine that waits on it. A weak pointer that no longer locks belongs to a wait that is
  // already over.
  for (auto& weak : waiting_)
    if (auto timer = weak.lock()) net::post(timer->get_executor(), [timer] { timer->cancel(); });
  waiting_.clear();
}

std::size_t ReplyGate::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

net::awaitable<void> ReplyGate::pass() {
  auto timer = std::make_shared<net::steady_timer>(co_await net::this_coro::executor,
                                                   net::steady_timer::time_point::max());
  {
    std::lock_guard lock(mutex_);
    // The gate stays open once opened, so later replies pass without waiting.
    if (open_) co_return;
    ++held_;
    // The wait begins after the lock is released, yet open() can't cancel too early: on a
    // connection's strand, the posted cancel runs only once this coroutine is suspended in the
    // wait.
    waiting_.push_back(timer);
  }
  // Woken only by open(): the timer never runs out by itself.
  auto [ec] = co_await timer->async_wait(tuple_awaitable);
  (void)ec;
  std::lock_guard lock(mutex_);
  // Each reply is taken off the count as it wakes, so held() can stay above zero for a moment
  // after open().
  --held_;
}

// ---- Router ----

Router& Router::on(http::verb method, std::string pattern, RouteHandler handler) {
  routes_.push_back(Route{method, split_path(pattern), std::move(handler)});
  return *this;
}

// Routes are tried in the order they were added and the first full match wins, so a literal path
// must be added before a placeholder that would also fit it.
Reply Router::operator()(const HttpRequest& request) const {
  auto segments = split_path(request.target());
  bool path_known = false;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    PathParams params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      const auto& want = route.segments[i];
      // A segment like "{id}" takes whatever stands there and stores it under "id". A bare "{}" is
      // too short and is compared literally.
      if (want.size() > 2 && want.front() == '{' && want.back() == '}') {
        params[want.substr(1, want.size() - 2)] = segments[i];
      } else {
        match = want == segments[i];
      }
    }
    if (!match) continue;
    // Remembered while the search goes on, since a later route may have the same path with the
    // right method. If none does, the answer is 405 instead of 404.
    path_known = true;
    if (route.method == request.method()) return route.handler(request, params);
  }
  return path_known ? Reply::text(405, "method not allowed") : Reply::text(404, "not found");
}

// ---- TlsServer ----

struct TlsServer::Connection {
  explicit Connection(tcp::socket socket, net::ssl::context& ctx)
      : executor(socket.get_executor()), stream(std::move(socket), ctx) {}

  // Runs on the connection's strand.
  void close() {
    // Closing the socket makes a pending read or write fail, which is how the serve coroutine
    // learns to end.
    beast::error_code ignored;
    if (ws) {
      beast::get_lowest_layer(*ws).socket().close(ignored);
    } else {
      beast::get_lowest_layer(stream).socket().close(ignored);
    }
  }

  // Must stay declared before the stream: members are initialised in this order, and the executor
  // has to be read before the socket is moved away.
  net::any_io_executor executor;  // the connection's strand; the stream may move into `ws`
  beast::ssl_stream<beast::tcp_stream> stream;
  std::unique_ptr<WsStream> ws;
};

TlsServer::TlsServer(const TlsIdentity& identity, AsyncHandler handler, Options options)
    : handler_(std::move(handler)),
      options_(options),
      ssl_(net::ssl::context::tls_server),
      io_(std::make_unique<net::io_context>(options.threads)) {
  ssl_.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                   net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                   net::ssl::context::no_tlsv1_1);
  ssl_.use_certificate_chain(net::buffer(identity.cert_chain_pem));
  ssl_.use_private_key(net::buffer(identity.key_pem), net::ssl::context::pem);

  // The accept loop and stop() both use the acceptor, from different threads; its own
  // strand keeps them apart.
  acceptor_ = std::make_unique<tcp::acceptor>(net::make_strand(*io_));
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
  acceptor_->open(endpoint.protocol());
  close_on_exec(acceptor_->native_handle());
  acceptor_->set_option(net::socket_base::reuse_address(true));
  // If the wanted port can't be bound, port 0 lets the system choose a free one. Callers must
  // therefore use port_, which is read back after listening.
  boost::system::error_code taken;
  acceptor_->bind(endpoint, taken);
  if (taken) acceptor_->bind(tcp::endpoint(endpoint.address(), 0));
  acceptor_->listen(net::socket_base::max_listen_connections);
  port_ = acceptor_->local_endpoint().port();

  // Queued before the workers exist, so nothing runs until the set-up above is complete.
  net::co_spawn(acceptor_->get_executor(), accept_loop(), net::detached);
  for (int i = 0; i < std::max(1, options_.threads); ++i) {
    threads_.emplace_back([this] { io_->run(); });
  }
}

TlsServer::TlsServer(const TlsIdentity& identity, Handler handler, Options options)
    : TlsServer(identity, AsyncHandler(SyncAdapter{std::make_shared<Handler>(std::move(handler))}), options) {}

TlsServer::~TlsServer() { stop(); }

std::string TlsServer::https_url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

std::string TlsServer::wss_url(std::string_view path) const {
  return "wss://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
}

// May be called from any thread: it only posts the closes, so connections can still be open when
// it returns.
void TlsServer::close_connections() {
  std::lock_guard lock(connections_mutex_);
  for (auto& weak : connections_) {
    if (auto c = weak.lock()) {
      net::post(c->executor, [c] { c->close(); });
    }
  }
}

// Only the first call does the work. It must not come from a handler, because a worker thread
// can't join itself.
void TlsServer::stop() {
  if (stopped_.exchange(true)) return;
  net::post(acceptor_->get_executor(), [this] {
    beast::error_code ignored;
    acceptor_->close(ignored);
  });
  close_connections();
  // Workers may stop before the posted closes have run; what is left is closed when the context is
  // destroyed.
  io_->stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
  // Destroying the context destroys the suspended connection coroutines with it.
  acceptor_.reset();
  // Destroying the coroutines runs their Forget guards, which lock connections_mutex_ and edit
  // connections_. So both must still exist, and the mutex must not be held here.
  io_.reset();
}

void TlsServer::forget(Connection* connection) {
  std::lock_guard lock(connections_mutex_);
  std::erase_if(connections_, [connection](const std::weak_ptr<Connection>& weak) {
    auto c = weak.lock();
    return !c || c.get() == connection;
  });
}

net::awaitable<void> TlsServer::accept_loop() {
  for (;;) {
    // A new strand for each connection keeps its coroutine and any posted close from running at
    // the same time, while different connections still run in parallel.
    auto strand = net::make_strand(*io_);
    auto [ec, socket] = co_await acceptor_->async_accept(strand, tuple_awaitable);
    if (ec) {
      // Any other accept error is taken as passing, and the loop tries again.
      if (!acceptor_->is_open() || stopped_) co_return;
      continue;
    }
    close_on_exec(socket.native_handle());
    // The handshake's last small write (TLS 1.3 session tickets) and the first answer
    // would otherwise wait for the client's delayed ACK: 40 ms on each new connection.
    boost::system::error_code nodelay_ec;
    socket.set_option(net::ip::tcp::no_delay(true), nodelay_ec);
    ++accepted_;
    auto connection = std::make_shared<Connection>(std::move(socket), ssl_);
    {
      std::lock_guard lock(connections_mutex_);
      // Listed before serve() starts, so that close_connections() also reaches a connection still
      // in its handshake.
      connections_.push_back(connection);
    }
    net::co_spawn(strand, serve(connection), net::detached);
  }
}

net::awaitable<void> TlsServer::serve(std::shared_ptr<Connection> connection) {
  // A guard covers every way out, including the destruction of a suspended coroutine by stop().
  struct Forget {
    TlsServer* server;
    Connection* connection;
    ~Forget() { server->forget(connection); }
  } forget_on_exit{this, connection.get()};

  auto& stream = connection->stream;
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_after(std::chrono::seconds(10));
  auto [hs_ec] = co_await stream.async_handshake(net::ssl::stream_base::server, tuple_awaitable);
  if (hs_ec) co_return;

  // Outlives a single request because a read may take in the start of the next one. The parser
  // below is made anew, as it handles one message only.
  beast::flat_buffer buffer;
  for (;;) {
    tcp_layer.expires_after(options_.idle_timeout);
    http::request_parser<http::string_body> parser;
    parser.body_limit(options_.body_limit);
    auto [read_ec, read_n] = co_await http::async_read(stream, buffer, parser, tuple_awaitable);
    if (read_ec) co_return;
    // The idle limit covers waiting for a request, not the time a handler, delay or gate takes.
    tcp_layer.expires_never();
    HttpRequest request = parser.release();
    // These are read now because the request may be moved into the handler. An upgrade hands over
    // a copy, since async_accept still needs the original.
    bool keep_alive = request.keep_alive();
    unsigned version = request.version();
    bool wants_upgrade = websocket::is_upgrade(request);

    Reply reply;
    try {
      // Named values only around co_await: g++ 12 mishandles temporaries there.
      HttpRequest handed = wants_upgrade ? request : std::move(request);
      auto pending = handler_(std::move(handed));
      reply = co_await std::move(pending);
    } catch (const std::exception& e) {
      reply = Reply::text(500, std::string("handler failed: ") + e.what());
    }
    // Counted before the delay and the gate, so a test can see that a request arrived while its
    // answer is held back.
    ++requests_;

    if (reply.delay.count() > 0) {
      net::steady_timer timer(co_await net::this_coro::executor, reply.delay);
      co_await timer.async_wait(tuple_awaitable);
    }
    if (reply.gate) co_await reply.gate->pass();

    switch (reply.kind) {
      case Reply::Kind::close:
        // No TLS shutdown is sent, so the client sees the connection break off.
        connection->close();
        co_return;
      case Reply::Kind::stall: {
        // Read until the client goes away or the server closes the socket.
        char sink[256];
        // Input is thrown away; reading is what reveals that the client has gone. The loop ends
        // only by leaving the coroutine, so control never reaches the next case.
        for (;;) {
          auto [ec, n] = co_await stream.async_read_some(net::buffer(sink), tuple_awaitable);
          if (ec) co_return;
        }
      }
      case Reply::Kind::websocket: {
        // Leaves the switch with a plain 400 that is sent below like any other answer.
        if (!wants_upgrade || !reply.websocket) {
          reply = Reply::text(400, "not a websocket upgrade");
          break;
        }
        // The stream moves, so the references taken from it earlier must not be used from here on.
        // Connection::close() looks at ws first for the same reason.
        connection->ws = std::make_unique<WsStream>(std::move(connection->stream));
        auto& ws = *connection->ws;
        beast::get_lowest_layer(ws).expires_never();
        auto [accept_ec] = co_await ws.async_accept(request, tuple_awaitable);
        if (accept_ec) co_return;
        try {
          co_await reply.websocket(ws);
        } catch (const std::exception&) {
          // A handler that fails just ends its socket.
        }
        // A handler may return with the socket open; the closing handshake is then done for it.
        if (ws.is_open()) {
          auto [close_ec] = co_await ws.async_close(websocket::close_code::normal, tuple_awaitable);
          (void)close_ec;
        }
        co_return;
      }
      case Reply::Kind::respond:
      case Reply::Kind::partial:
        break;
    }

    auto& response = reply.response;
    response.version(version);
    // A Connection header set by the handler wins; otherwise the client's wish is followed. The
    // outcome is read back to decide whether the loop goes on.
    if (response.find(http::field::connection) == response.end()) {
      response.keep_alive(keep_alive);
    }
    keep_alive = response.keep_alive();
    // Sets the length of the full body, so the client of a partial answer can tell that bytes are
    // missing.
    response.prepare_payload();

    if (reply.kind == Reply::Kind::partial) {
      std::ostringstream text;
      text << response;
      std::string wire = text.str();
      auto head_end = wire.find("\r\n\r\n");
      // With the blank line at offset 96 and partial_bytes 10, 110 bytes go out: a 100-byte head
      // and ten of the body. A larger count is capped at the whole answer.
      std::size_t cut = std::min(wire.size(), head_end + 4 + reply.partial_bytes);
      auto [wec, wn] = co_await net::async_write(stream, net::buffer(wire.data(), cut), tuple_awaitable);
      if (wec) co_return;
      // Either the connection drops at once, or it stays open and silent below until the client
      // leaves.
      if (reply.close_after_partial) co_return;
      char sink[256];
      for (;;) {
        auto [ec, n] = co_await stream.async_read_some(net::buffer(sink), tuple_awaitable);
        if (ec) co_return;
      }
    }

    auto [write_ec, written] = co_await http::async_write(stream, response, tuple_awaitable);
    if (write_ec) co_return;
    if (!keep_alive) {
      // Tells the client that the answer ended on purpose and was not cut off.
      auto [shut_ec] = co_await stream.async_shutdown(tuple_awaitable);
      (void)shut_ec;
      co_return;
    }
  }
}

// The system picks a free port, and the acceptor gives it up on return, so a connection there
// should be refused. Nothing reserves the port afterwards, so use it soon.
std::uint16_t closed_port() {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace vy::testing
