/*
 * Connects in four steps on one strand (name lookup, TCP, TLS, WebSocket handshake) and turns a
 * failure into a ClientError. After open succeeds, start_reading runs a loop that puts one outcome
 * into a one-slot mailbox and waits until it is taken before reading on, so a slow session holds
 * back the socket. Sending and closing run on the same strand, while abort only posts its socket
 * close there. The flags closed_by_us and aborted tell the loop why a read ended. Call
 * start_reading once per connection, because a Beast stream allows a single pending read.
 */
#include "realtime/connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <mutex>

#include "logging/log.h"
#include "realtime/frame.h"

namespace murmelo::core {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace net::experimental::awaitable_operators;

namespace {
constexpr auto kTarget = "murmelo_core::realtime";
// Makes awaited operations return their error code in a tuple instead of throwing, so each result
// must be checked by hand.
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);
constexpr std::chrono::seconds kCloseWait{5};
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using Strand = net::strand<Executor>;
}  // namespace

Result<std::shared_ptr<ssl::context>> make_realtime_tls() {
  try {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // OpenSSL's default paths follow SSL_CERT_FILE and SSL_CERT_DIR when they are set.
    ctx->set_default_verify_paths();
    // Checks the certificate chain only; the host name check depends on the address and is added
    // in connect_steps.
    ctx->set_verify_mode(ssl::verify_peer);
    return ctx;
  } catch (const boost::system::system_error& e) {
    return std::unexpected(ClientError::config(std::string("tls: ") + e.what()));
  }
}

ClientError map_realtime_connect_error(const boost::system::error_code& ec, unsigned http_status) {
  // Here the service did answer, but with an HTTP status instead of the upgrade: 401 means the
  // ticket was refused, while 503, say, becomes server_unexpected carrying 503.
  if (ec == websocket::error::upgrade_declined && http_status != 0) {
    if (http_status == 401) return ClientError::server(codes::realtime_ticket_invalid, std::nullopt, 401);
    return ClientError::server(codes::server_unexpected, std::nullopt, static_cast<std::uint16_t>(http_status));
  }
  if (ec == beast::error::timeout) return ClientError::timeout();
  if (ec.category() == net::error::get_ssl_category() || ec == net::ssl::error::stream_truncated)
    return ClientError::tls();
  // Asio keeps eof in a category of its own, apart from system and lookup errors, so it is named
  // separately.
  if (ec.category() == net::error::get_system_category() || ec.category() == net::error::get_netdb_category() ||
      ec.category() == net::error::get_addrinfo_category() || ec == net::error::eof)
    return ClientError::offline();
  return ClientError::protocol("realtime connect failed");
}

bool close_text_says_revoked(std::string_view text) { return text == "session_revoked"; }

ReadOutcome read_end_outcome(const boost::system::error_code& ec, std::optional<std::uint16_t> close_code,
                             std::string_view close_text) {
  if (ec == websocket::error::closed) {
    if (!close_code) return ReadClosed{"closed"};
    // Code 1008 with the text "session_revoked" gives ServiceEnded{true} and with other text
    // ServiceEnded{false}; code 1000 falls through to "closed 1000".
    if (*close_code == 1008) return ServiceEnded{close_text_says_revoked(close_text)};
    return ReadClosed{"closed " + std::to_string(*close_code)};
  }
  if (ec == net::error::operation_aborted || ec == net::error::not_connected || ec == net::error::bad_descriptor)
    return ReadClosed{"ended"};
  return ReadClosed{"read failed"};
}

struct RealtimeConnection::Impl {
  Impl(Strand s, ssl::context& ctx) : strand(s), ws(s, ctx) {}
  Strand strand;
  std::shared_ptr<ssl::context> tls;  // outlives the stream
  Stream ws;
  // Steady-clock ticks, atomic because last_received() reads them without going through the
  // strand.
  std::atomic<std::int64_t> last_received{0};
  // Needs no atomic: only coroutines on the strand touch it.
  bool closed_by_us = false;
  std::atomic<bool> aborted{false};

  void touch() { last_received.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
};

RealtimeConnection::RealtimeConnection(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl)), outcomes_(std::make_shared<Mailbox<ReadOutcome>>(1)) {}

RealtimeConnection::~RealtimeConnection() = default;

std::chrono::steady_clock::time_point RealtimeConnection::last_received() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(impl_->last_received.load()));
}

namespace {

// The connect steps on the stream's strand; the deadline is the tcp_stream's.
Task<std::pair<beast::error_code, unsigned>> connect_steps(Stream& ws, Url url,
                                                           std::chrono::steady_clock::time_point until) {
  std::string host(url.host());
  std::string port = url.has_port() ? std::string(url.port()) : "443";
  auto& tcp = beast::get_lowest_layer(ws);
  net::ip::tcp::resolver resolver(co_await net::this_coro::executor);
  net::steady_timer resolve_timer(co_await net::this_coro::executor, until);
  // The tcp_stream deadline does not cover the resolver, so a timer races the lookup and the loser
  // is cancelled; index 1 means the timer won. Since until is a fixed moment, a lookup of 4
  // seconds out of 15 leaves 11 for the remaining steps.
  auto resolved = co_await (resolver.async_resolve(host, port, tuple_awaitable) ||
                            resolve_timer.async_wait(tuple_awaitable));
  if (resolved.index() == 1) co_return std::pair{beast::error_code(beast::error::timeout), 0u};
  auto [rec, endpoints] = std::get<0>(resolved);
  if (rec) co_return std::pair{rec, 0u};
  // Covers the TCP connect and both handshakes, which all run over this tcp_stream.
  tcp.expires_at(until);
  auto [cec, ep] = co_await tcp.async_connect(endpoints, tuple_awaitable);
  if (cec) co_return std::pair{cec, 0u};
  tcp.socket().set_option(net::ip::tcp::no_delay(true));
  // SSL_set_tlsext_host_name without its macro's C cast.
  if (SSL_ctrl(ws.next_layer().native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
               const_cast<char*>(host.c_str())) != 1)
    co_return std::pair{beast::error_code(static_cast<int>(::ERR_get_error()), net::error::get_ssl_category()), 0u};
  ws.next_layer().set_verify_callback(ssl::host_name_verification(host));
  auto [hec] = co_await ws.next_layer().async_handshake(ssl::stream_base::client, tuple_awaitable);
  if (hec) co_return std::pair{hec, 0u};
  // Only the standard handshake headers: the ticket in the address is the credential.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.erase(beast::http::field::user_agent);
  }));
  websocket::response_type response;
  std::string target(url.encoded_target());
  auto [wec] = co_await ws.async_handshake(response, host + ":" + port, target, tuple_awaitable);
  if (wec) co_return std::pair{wec, static_cast<unsigned>(response.result_int())};
  // Without this the connect deadline would stay armed and cut off later reads and writes.
  tcp.expires_never();
  co_return std::pair{beast::error_code{}, 0u};
}

}  // namespace

Task<Result<std::shared_ptr<RealtimeConnection>>> RealtimeConnection::open(Executor executor, Url url,
                                                                           std::shared_ptr<ssl::context> tls,
                                                                           std::chrono::steady_clock::duration deadline) {
  // Never in clear: the address holds the ticket.
  if (url.scheme() != "wss") co_return std::unexpected(ClientError::config("realtime needs wss"));
  // Dereferences tls before the next line moves it away, so these two lines cannot be swapped.
  auto impl = std::make_unique<Impl>(net::make_strand(executor), *tls);
  impl->tls = std::move(tls);
  impl->ws.read_message_max(kRealtimeMessageLimit);
  impl->ws.auto_fragment(false);
  impl->ws.write_buffer_bytes(kRealtimeBufferBytes);
  auto until = std::chrono::steady_clock::now() + deadline;
  auto [ec, status] = co_await net::co_spawn(impl->strand, connect_steps(impl->ws, std::move(url), until),
                                             net::use_awaitable);
  if (ec) co_return std::unexpected(map_realtime_connect_error(ec, status));
  // Set after the handshake, for the open connection. Beast applies handshake_timeout to the
  // closing handshake as well, which bounds close(). With no idle timeout and no pings a quiet
  // connection is not dropped here; last_received() lets the caller judge it.
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = kCloseWait;
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  impl->ws.set_option(timeouts);
  // Stays valid when the unique_ptr is moved below, since the Impl keeps its address, and the
  // callback lives inside that Impl's own stream.
  Impl* raw = impl.get();
  impl->ws.control_callback([raw](websocket::frame_type, beast::string_view) { raw->touch(); });
  impl->touch();
  co_return std::shared_ptr<RealtimeConnection>(new RealtimeConnection(std::move(impl)));
}

void RealtimeConnection::start_reading() {
  // The captured pointer keeps the connection alive until the loop ends, even if the session lets
  // go first.
  auto self = shared_from_this();
  net::co_spawn(
      impl_->strand,
      [self]() -> Task<void> {
        Impl& c = *self->impl_;
        beast::flat_buffer buffer(kRealtimeBufferBytes);
        for (;;) {
          buffer.clear();
          auto [ec, n] = co_await c.ws.async_read(buffer, tuple_awaitable);
          std::optional<ReadOutcome> out;
          if (ec) {
            std::optional<std::uint16_t> code;
            std::string text;
            if (ec == websocket::error::closed && c.ws.reason().code != websocket::close_code::none) {
              code = static_cast<std::uint16_t>(c.ws.reason().code);
              text = std::string(c.ws.reason().reason.c_str());
            }
            // After our own close() whatever error the read ends with is reported as "ended", not
            // as a failure.
            out = c.closed_by_us ? ReadOutcome{ReadClosed{"ended"}} : read_end_outcome(ec, code, text);
          } else {
            c.touch();
            // A binary message counts as activity but yields no outcome, and neither does an
            // undecodable text below; the loop just reads on.
            if (!c.ws.got_text()) continue;
            auto event = decode_realtime_frame(beast::buffers_to_string(buffer.data()));
            if (!event) {
              logging::logger(kTarget)->warn("skipping a realtime frame the app cannot read code={}",
                                             client_error_code(event.error()));
              continue;
            }
            out = ReadEvent{std::move(*event)};
          }
          const bool last = !std::holds_alternative<ReadEvent>(*out);
          if (c.aborted.load() || !self->outcomes_->try_push(std::move(*out))) break;
          if (last) break;
          // The next message is read only once the session has taken this one.
          auto [wec, permit] = co_await self->outcomes_->taken().async_wait(tuple_awaitable);
          permit.consume();
          // Checked again because abort() may have run during the wait.
          if (wec || c.aborted.load()) break;
        }
        self->outcomes_->close();
      },
      net::detached);
}

void RealtimeConnection::abort() {
  // The flag is set before the socket is closed, so when the pending read fails the loop sees it
  // and stops without pushing an outcome.
  impl_->aborted.store(true);
  outcomes_->close();
  auto self = shared_from_this();
  net::post(impl_->strand, [self] {
    beast::error_code ignored;
    beast::get_lowest_layer(self->impl_->ws).socket().close(ignored);
  });
}

Task<bool> RealtimeConnection::send_text(std::string text) {
  auto self = shared_from_this();
  co_return co_await net::co_spawn(
      impl_->strand,
      [self, t = std::move(text)]() -> Task<bool> {
        self->impl_->ws.text(true);
        // The buffer only points at t, which the closure owns until the write is done. The strand
        // does not queue whole messages, and Beast allows one pending write, so await one send
        // before starting the next.
        auto [ec, n] = co_await self->impl_->ws.async_write(net::buffer(t), tuple_awaitable);
        co_return !ec;
      },
      net::use_awaitable);
}

Task<void> RealtimeConnection::close() {
  auto self = shared_from_this();
  co_await net::co_spawn(
      impl_->strand,
      [self]() -> Task<void> {
        Impl& c = *self->impl_;
        if (c.closed_by_us || !c.ws.is_open()) co_return;
        // Set before the wait, during which the reading loop can resume on the strand and must
        // already see it. It also makes a second close() return at once.
        c.closed_by_us = true;
        auto [ec] = co_await c.ws.async_close(websocket::close_reason{}, tuple_awaitable);
        // When the closing handshake fails or times out, the socket is closed directly.
        if (ec) {
          beast::error_code ignored;
          beast::get_lowest_layer(c.ws).socket().close(ignored);
        }
      },
      net::use_awaitable);
}

}  // namespace murmelo::core
