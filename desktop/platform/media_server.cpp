/*
 * Serves media over HTTP on a loopback port, for paths that begin with a random secret. start
 * fills in a Listener before accept_loop runs, and accept_loop spawns one serve coroutine for each
 * connection that make_room admits. serve reads a header, lets media_request judge it, then
 * streams the resolver's answer and repeats while the connection is kept alive. mutex_ guards
 * which listener is current; the listener's own mutex guards its stopped flag and connection list.
 * The tasks share ownership of the listener, so it stays alive until they end.
 */
#include "platform/media_server.h"

#include "platform/media_request.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <list>

#include "logging/log.h"
#include "text/ascii.h"

namespace vy::desktop::platform {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using murmelo::core::Task;

namespace {

constexpr std::size_t kSecretBytes = 32;
constexpr std::uint32_t kHeaderLimit = 8 * 1024;

std::optional<std::string> random_secret() {
  unsigned char raw[kSecretBytes];
  // RAND_bytes reports success with 1. On failure there is no weaker substitute: start gives up
  // and returns no address.
  if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
  std::string out = murmelo::text::hex_encode(std::span<const std::uint8_t>(raw, sizeof raw));
  // The hex copy is the one that is used, so the raw bytes are wiped from the stack; a plain
  // memset here could be optimized away.
  OPENSSL_cleanse(raw, sizeof raw);
  return out;
}

}  // namespace

// With the secret "abc", the target "/abc/x" gives "x" and "/abc/" gives an empty path, while
// "/abc" is too short. The length test comes first because the comparison reads secret.size()
// bytes after the leading slash.
std::optional<std::string_view> path_under_secret(std::string_view target, std::string_view secret) {
  // The secret's length is no secret: only its bytes are compared in constant time.
  if (secret.empty() || target.size() < secret.size() + 2 || target[0] != '/') return std::nullopt;
  const bool same = CRYPTO_memcmp(target.data() + 1, secret.data(), secret.size()) == 0;
  // The slash must follow directly, or "/abcd/x" would pass for the secret "abc".
  if (!same || target[secret.size() + 1] != '/') return std::nullopt;
  return target.substr(secret.size() + 2);
}

// Has to run on each new parser before its first read. A header past the limit makes the read in
// serve fail, which ends the connection without an answer.
void limit_media_parser(MediaParser& parser) {
  parser.header_limit(kHeaderLimit);
  parser.body_limit(0);
}

// The method is judged before the path, so a disallowed method gets 405 whether or not the secret
// matches. The Range value is passed on unparsed; making sense of it is the resolver's part.
std::variant<int, MediaRequest> media_request(const MediaHeader& req, std::string_view secret) {
  const bool head = req.method() == http::verb::head;
  if (!head && req.method() != http::verb::get) return 405;
  const std::string_view target(req.target().data(), req.target().size());
  auto path = path_under_secret(target, secret);
  if (!path) return 404;
  MediaRequest out{std::string(*path), std::nullopt, head};
  if (auto it = req.find(http::field::range); it != req.end()) out.range = std::string(it->value());
  return out;
}

// One open connection as the listener tracks it. The flag is atomic because serve writes it while
// make_room reads it from the accept loop. It starts true, so a connection whose task has not run
// yet counts as idle.
struct MediaServer::Connection {
  // Between requests, or inside a request's header.
  std::atomic<bool> waiting{true};
  murmelo::core::TaskHandle handle;
};

// One open port with its secret, owner and connections. The secret, base, resolver and limits are
// set before the accept loop is spawned and not changed afterwards, so the tasks read them without
// the mutex.
struct MediaServer::Listener : std::enable_shared_from_this<Listener> {
  explicit Listener(const murmelo::core::Executor& ex) : executor(ex), strand(asio::make_strand(ex)), acceptor(strand) {}
  murmelo::core::Executor executor;
  // The acceptor lives on its own strand, where the accept loop runs and stop closes it.
  asio::strand<murmelo::core::Executor> strand;
  tcp::acceptor acceptor;
  std::string secret;
  std::string owner;
  std::string base;
  MediaResolver resolver;
  MediaLimits limits;
  std::mutex mutex;
  bool stopped = false;
  murmelo::core::TaskHandle accepting;
  // Oldest first.
  std::list<std::shared_ptr<Connection>> connections;

  // `wait`: until the port is closed (bounded: a runtime that has stopped runs nothing).
  void stop(bool wait) {
    std::list<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      // Taken out under the lock and cancelled after it is released, so the mutex is not held
      // during the cancellations.
      open.swap(connections);
    }
    for (auto& c : open) c->handle.cancel();
    // Closed before stop returns, so that the port refuses at once.
    auto closed = std::make_shared<std::promise<void>>();
    // The promise is shared with the posted task because the wait below may give up first, and the
    // task must still have something to set.
    auto done = closed->get_future();
    asio::post(strand, [self = shared_from_this(), closed] {
      boost::system::error_code ignored;
      self->acceptor.close(ignored);
      closed->set_value();
    });
    // On the strand itself the wait is skipped: the posted close could not run until this call
    // returned, so waiting would just use up the two seconds.
    if (wait && !strand.running_in_this_thread()) done.wait_for(std::chrono::seconds(2));
  }

  // Room for one more connection: false when there is none (every open one is busy
  // with an answer) or the server has stopped.
  bool make_room() {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    // Finished connections are cleared out here, at the next accept, rather than by the
    // connections themselves.
    std::erase_if(connections, [](const auto& c) { return c->handle.done(); });
    if (connections.size() < limits.max_connections) return true;
    // The list is oldest first, so this picks the longest-open idle connection. With a limit of 4
    // and the order busy, idle, idle, busy, the second one is ended.
    auto idle = std::find_if(connections.begin(), connections.end(), [](const auto& c) { return c->waiting.load(); });
    if (idle == connections.end()) return false;
    (*idle)->handle.cancel();
    // Removed at once, without waiting for the cancelled task to finish, so the newcomer's place
    // is free when this returns.
    connections.erase(idle);
    return true;
  }
};

namespace {

template <class Response>
void common_headers(Response& res) {
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::server, "vy");
}

// Answers with a status and no body. The result is false when the write failed, which tells serve
// to end the connection.
Task<bool> write_bare(boost::beast::tcp_stream& socket, unsigned version, int status, bool keep_alive) {
  http::response<http::empty_body> res{static_cast<http::status>(status), version};
  common_headers(res);
  if (status == 405) res.set(http::field::allow, "GET, HEAD");
  res.set(http::field::content_length, "0");
  res.keep_alive(keep_alive);
  auto [ec, n] = co_await http::async_write(socket, res, asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

Task<void> serve(std::shared_ptr<MediaServer::Listener> self, std::shared_ptr<MediaServer::Connection> connection,
                 tcp::socket raw) {
  boost::beast::tcp_stream socket(std::move(raw));
  // Kept across requests, because a read may already have taken in the start of the next one.
  boost::beast::flat_buffer buffer;
  for (;;) {
    MediaParser parser;
    limit_media_parser(parser);
    connection->waiting = true;
    // The deadline covers the wait for a request as well as its header, so it also ends idle
    // connections. It is lifted after the read, since the resolver and a long body may take
    // longer.
    socket.expires_after(self->limits.header_deadline);
    auto [ec, n] = co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    socket.expires_never();
    connection->waiting = false;
    if (ec) co_return;
    const auto& req = parser.get();
    const bool keep = req.keep_alive();
    auto asked = media_request(req, self->secret);
    if (const int* status = std::get_if<int>(&asked)) {
      // A 405 closes the connection even when the client asked to keep it; a 404 respects the
      // client's wish.
      const bool keep_after = *status != 405 && keep;
      if (!co_await write_bare(socket, req.version(), *status, keep_after) || !keep_after) co_return;
      continue;
    }
    auto& [path, range, head] = std::get<MediaRequest>(asked);
    MediaAnswer answer = co_await self->resolver(std::move(path), std::move(range));
    // A status outside 200 to 299, or an answer without a reader, is sent with its headers and an
    // empty body.
    if (answer.status < 200 || answer.status >= 300 || !answer.read) {
      http::response<http::empty_body> res{static_cast<http::status>(answer.status), req.version()};
      common_headers(res);
      for (auto& [name, value] : answer.headers) res.set(name, value);
      res.set(http::field::content_length, "0");
      res.keep_alive(keep);
      auto [wec, wn] = co_await http::async_write(socket, res, asio::as_tuple(asio::use_awaitable));
      if (wec || !keep) co_return;
      continue;
    }
    http::response<http::empty_body> res{static_cast<http::status>(answer.status), req.version()};
    common_headers(res);
    for (auto& [name, value] : answer.headers) res.set(name, value);
    // Set after the resolver's headers, so the length always matches answer.length, the number of
    // bytes the loop below sends.
    res.set(http::field::content_length, std::to_string(answer.length));
    res.keep_alive(keep);
    http::response_serializer<http::empty_body> serializer(res);
    auto [hec, hn] = co_await http::async_write_header(socket, serializer, asio::as_tuple(asio::use_awaitable));
    if (hec) co_return;
    // A HEAD request gets the same headers, including the full length, and no body.
    if (!head) {
      std::uint64_t sent = 0;
      while (sent < answer.length) {
        auto piece = co_await answer.read(sent, std::min(kMediaPiece, answer.length - sent));
        // The header has already promised the length, so a failed, empty or oversized piece can't
        // be turned into an error status. Closing early lets the client notice the missing bytes.
        if (!piece || piece->empty() || piece->size() > answer.length - sent) co_return;
        auto [bec, bn] = co_await asio::async_write(socket, asio::buffer(*piece), asio::as_tuple(asio::use_awaitable));
        // Wiped before the write's result is checked, so the media bytes are cleared from this
        // buffer on failure too.
        OPENSSL_cleanse(piece->data(), piece->size());
        if (bec) co_return;
        sent += piece->size();
      }
    }
    if (!keep) co_return;
  }
}

// Runs on the listener's strand, the same one stop uses to close the acceptor. That close ends the
// pending accept and with it this loop.
Task<void> accept_loop(std::shared_ptr<MediaServer::Listener> self) {
  constexpr auto kFirstPause = std::chrono::milliseconds(10);
  constexpr auto kLongestPause = std::chrono::seconds(1);
  // The pause after repeated accept errors doubles from 10 ms: 20, 40 and so on to 640, then stays
  // at 1000. One successful accept sets it back to zero.
  std::chrono::milliseconds pause{0};
  asio::steady_timer timer(self->strand);
  for (;;) {
    auto [ec, socket] = co_await self->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) co_return;
      // Out of descriptors, say: the connection waits in the backlog until one is free.
      pause = pause.count() == 0 ? kFirstPause : std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
      timer.expires_after(pause);
      auto [wec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
      continue;
    }
    pause = std::chrono::milliseconds(0);
    if (!self->make_room()) {
      boost::system::error_code ignored;
      socket.close(ignored);
      {
        std::lock_guard lock(self->mutex);
        // make_room returns false both for a full server and for a stopped one; this tells them
        // apart, so a full server goes on accepting.
        if (self->stopped) co_return;
      }
      continue;
    }
    auto connection = std::make_shared<MediaServer::Connection>();
    // Tracked before it runs, so that a full server can end it while it waits.
    std::lock_guard lock(self->mutex);
    // Checked under the same lock that covers the spawn and the listing: stop either finds this
    // connection in the list or has set the flag first. Nothing may be awaited while the lock is
    // held, since the coroutine could resume on another thread.
    if (self->stopped) co_return;
    connection->handle =
        murmelo::core::spawn(self->executor, serve(self, connection, std::move(socket)), "media_connection");
    self->connections.push_back(std::move(connection));
  }
}

}  // namespace

// At the program's end the runtime may have stopped already: nothing is waited for.
MediaServer::~MediaServer() {
  std::lock_guard lock(mutex_);
  if (listener_) listener_->stop(false);
}

std::optional<std::string> MediaServer::start(const murmelo::core::Executor& executor, std::string owner,
                                              MediaResolver resolver) {
  std::lock_guard lock(mutex_);
  // A repeated start for the same owner keeps the running port, secret and resolver; the resolver
  // passed in is not used.
  if (listener_ && listener_->owner == owner) return listener_->base;
  if (listener_) {
    // The old listener goes before the new one is tried, so a failure further down leaves no
    // address at all.
    listener_->stop(true);
    listener_.reset();
  }
  auto secret = random_secret();
  if (!secret) return std::nullopt;
  auto l = std::make_shared<Listener>(executor);
  boost::system::error_code ec;
  // Port 0 lets the system pick a free port, which is read back once the socket is listening.
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
  l->acceptor.open(where.protocol(), ec);
  if (!ec) l->acceptor.bind(where, ec);
  if (!ec) l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    murmelo::core::logging::logger("vy_desktop::media")->warn("could not open the media address error={}", ec.message());
    return std::nullopt;
  }
  const auto port = l->acceptor.local_endpoint(ec).port();
  if (ec) return std::nullopt;
  l->secret = std::move(*secret);
  l->owner = std::move(owner);
  l->base = "http://127.0.0.1:" + std::to_string(port) + "/" + l->secret;
  l->resolver = std::move(resolver);
  // Copied, so a later set_limits affects the next listener and not this one.
  l->limits = limits_;
  l->accepting = murmelo::core::spawn(l->strand, accept_loop(l), "media_listener");
  listener_ = l;
  return l->base;
}

void MediaServer::stop() {
  std::shared_ptr<Listener> l;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock and stopped without it, so address() is not held up by the wait for
    // the port. A second call finds nothing to stop.
    l = std::move(listener_);
  }
  if (l) l->stop(true);
}

void MediaServer::set_limits(MediaLimits limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
}

// Raises the soft limit to the hard one, which needs no privilege, and returns the limit in force.
// With 1024 soft and 4096 hard that is 4096, or 1024 if the change is refused; 0 means the limit
// could not be read.
std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

std::optional<std::string> MediaServer::address() const {
  std::lock_guard lock(mutex_);
  if (!listener_) return std::nullopt;
  return listener_->base;
}

}  // namespace vy::desktop::platform
