/*
 * Serves the open WebSockets with two coroutines per connection on the stream's executor: one
 * reads frames and hands the text ones to the service, the other alone empties the queue of
 * outgoing orders. Orders may come from other threads; with_conn posts them to the connection's
 * executor, or parks them while its task has not started. `mutex_` guards the two connection maps
 * and the count of running tasks, and is not held during calls into the service, which may call
 * back into the hub. A background loop also has the service deliver scheduled messages that are
 * due.
 */
#include "fake_service/realtime_hub.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <functional>
#include <variant>

namespace vy::testing::fake {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
// Makes an awaited operation return its error code as a value instead of throwing, so the loops
// below can break and still run the clean-up after them.
constexpr auto tuple_awaitable = net::as_tuple(net::use_awaitable);
constexpr std::size_t kMaxIncoming = 1024 * 1024;

using Outgoing = RealtimeHub::Outgoing;
using CloseOrder = RealtimeHub::CloseOrder;
using DropOrder = RealtimeHub::DropOrder;
using MaskedOrder = RealtimeHub::MaskedOrder;
using StallOrder = RealtimeHub::StallOrder;

// One final text frame with the mask bit set, as a client would write it.
std::string masked_frame_bytes(const std::string& text) {
  std::string out;
  // 0x81 is the final-fragment bit plus opcode 1, a text frame.
  out.push_back(static_cast<char>(0x81));
  const std::size_t n = text.size();
  // The length takes the shortest of three forms, each with the mask bit 0x80. 5 bytes give 0x85;
  // 300 bytes give 0xFE, then 0x01 0x2C.
  if (n < 126) {
    out.push_back(static_cast<char>(0x80 | n));
  } else if (n < 65536) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xff));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  }
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  for (unsigned char k : key) out.push_back(static_cast<char>(k));
  // The key repeats every four bytes: a first 'H' (0x48) goes out as 0x48 ^ 0x37 = 0x7F. The
  // receiver undoes it with the key sent just before.
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(text[i] ^ key[i % 4]));
  return out;
}
}  // namespace

// Touched only on the connection's strand once it is registered.
struct RealtimeHub::Conn {
  explicit Conn(WsStream& s) : ws(s), wake(s.get_executor()), writer_exit(s.get_executor()) {}

  // Borrowed from the serving task, so the writer must have ended before that task returns.
  WsStream& ws;
  std::deque<Outgoing> queue;
  // Used as a signal: the writer sleeps on it until the next ping, and cancelling it wakes the
  // writer early. `writer_exit` signals the other way, from the writer to the serving task.
  net::steady_timer wake;
  net::steady_timer writer_exit;
  bool reading = true;
  bool writer_running = true;
  bool closing = false;  // a close frame went out or the socket was dropped
  bool stalled = false;  // writes nothing more, pings included

  void push(Outgoing out) {
    // Later orders of every kind are discarded from here on, closes and drops included.
    if (closing || stalled) return;
    queue.push_back(std::move(out));
    // Without this a new order would lie in the queue until the next ping was due. If the writer
    // is not asleep it does nothing, and the writer looks at the queue again before sleeping.
    wake.cancel();
  }
};

RealtimeHub::RealtimeHub(Service& service, std::chrono::milliseconds ping_interval)
    : service_(service), ping_interval_(ping_interval), scheduler_([this](std::stop_token stop) {
        std::unique_lock lock(tick_mutex_);
        while (!stop.stop_requested()) {
          // The predicate is never true, so the wait ends only when the tick has passed or a stop
          // is requested.
          tick_.wait_for(lock, stop, scheduled_tick, [] { return false; });
          if (stop.stop_requested()) break;
          // Released while the service works; the next wait needs it held again.
          lock.unlock();
          service_.deliver_due_scheduled();
          lock.lock();
        }
      }) {}

RealtimeHub::~RealtimeHub() = default;

namespace {
// Ends the service's record of a connection whose upgrade never ran its task.
struct StartGuard {
  std::function<void()> on_abandon;
  bool started = false;
  ~StartGuard() {
    if (!started && on_abandon) on_abandon();
  }
};
}  // namespace

WsHandler RealtimeHub::handler(Service::Opened opened) {
  {
    std::lock_guard lock(mutex_);
    // Creates an empty entry. Its presence makes with_conn park orders for this id instead of
    // discarding them.
    early_[opened.id];
  }
  // Shared, so that copies of the handler have one guard between them, which fires once, when the
  // last copy goes without having been run.
  auto guard = std::make_shared<StartGuard>();
  guard->on_abandon = [this, id = opened.id] { abandon(id); };
  return [this, guard, opened = std::move(opened)](WsStream& ws) -> net::awaitable<void> {
    // From here serve reports the end of the connection itself; the guard must not report it a
    // second time.
    guard->started = true;
    return serve(ws, opened);
  };
}

void RealtimeHub::abandon(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    early_.erase(id);
  }
  // Called after the lock is released: a service that answered with a send would otherwise lock
  // the same mutex twice.
  service_.realtime_closed(id);
}

template <class F>
void RealtimeHub::with_conn(const std::string& id, F&& f) {
  std::shared_ptr<Conn> conn;
  {
    std::lock_guard lock(mutex_);
    // Both maps are searched under one lock. serve moves a connection from `early_` to `conns_`
    // under the same lock, so an order cannot fall between them.
    auto it = conns_.find(id);
    if (it == conns_.end()) {
      if (auto e = early_.find(id); e != early_.end()) f.early(e->second);
      return;
    }
    conn = it->second.lock();
  }
  // Empty when the serving task was destroyed before it could unregister; the order is then
  // discarded.
  if (!conn) return;
  net::post(conn->ws.get_executor(), [conn, f = std::forward<F>(f)]() mutable { f.now(*conn); });
}

namespace {
// One order for a connection: applied at once, or kept until its task starts.
struct Order {
  Outgoing out;
  void now(auto& conn) { conn.push(std::move(out)); }
  void early(std::vector<Outgoing>& pending) { pending.push_back(std::move(out)); }
};
}  // namespace

void RealtimeHub::send(const std::string& connection_id, std::string frame) {
  with_conn(connection_id, Order{std::move(frame)});
}

void RealtimeHub::close(const std::string& connection_id, std::uint16_t code, std::string reason) {
  with_conn(connection_id, Order{CloseOrder{code, std::move(reason)}});
}

void RealtimeHub::drop(const std::string& connection_id) { with_conn(connection_id, Order{DropOrder{}}); }

void RealtimeHub::send_masked(const std::string& connection_id, std::string frame) {
  with_conn(connection_id, Order{MaskedOrder{std::move(frame)}});
}

void RealtimeHub::stall(const std::string& connection_id) { with_conn(connection_id, Order{StallOrder{}}); }

void RealtimeHub::drop_all(std::chrono::milliseconds limit) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    // Ids are copied first because drop takes the mutex itself.
    for (const auto& [id, conn] : conns_) ids.push_back(id);
  }
  for (const auto& id : ids) drop(id);
  std::unique_lock lock(mutex_);
  idle_.wait_for(lock, limit, [this] { return serving_ == 0; });
}

// The only place that writes data frames, one after another, so two writes never overlap on the
// stream.
net::awaitable<void> RealtimeHub::write_loop(std::shared_ptr<Conn> conn, std::chrono::milliseconds ping_interval) {
  auto next_ping = std::chrono::steady_clock::now() + ping_interval;
  while (conn->reading) {
    if (conn->queue.empty()) {
      // An absolute time, which sent frames do not push back: if the queue stays busy past it, the
      // ping goes out as soon as the queue is empty.
      conn->wake.expires_at(next_ping);
      auto [ec] = co_await conn->wake.async_wait(tuple_awaitable);
      if (!conn->reading) break;
      // No error means the ping time was reached; an error means push or the end of reading
      // cancelled the wait.
      if (!ec && conn->queue.empty() && !conn->closing && !conn->stalled) {
        next_ping = std::chrono::steady_clock::now() + ping_interval;
        auto [pec] = co_await conn->ws.async_ping({}, tuple_awaitable);
        if (pec) break;
      }
      continue;
    }
    Outgoing out = std::move(conn->queue.front());
    // Taken off before the await, since push may add to the queue while the write is under way.
    conn->queue.pop_front();
    if (auto* text = std::get_if<std::string>(&out)) {
      conn->ws.text(true);
      auto [wec, n] = co_await conn->ws.async_write(net::buffer(*text), tuple_awaitable);
      if (wec) break;
    } else if (auto* masked = std::get_if<MaskedOrder>(&out)) {
      // Written below the WebSocket layer, which would never mask a server's frame.
      auto bytes = masked_frame_bytes(masked->text);
      auto [wec, n] = co_await net::async_write(conn->ws.next_layer(), net::buffer(bytes), tuple_awaitable);
      if (wec) break;
    } else if (std::holds_alternative<StallOrder>(out)) {
      conn->stalled = true;
      conn->queue.clear();
    } else if (auto* close = std::get_if<CloseOrder>(&out)) {
      // Set before the await, so that orders arriving during the closing handshake are discarded.
      conn->closing = true;
      conn->queue.clear();
      auto [cec] = co_await conn->ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(close->code), close->reason), tuple_awaitable);
      (void)cec;
      break;
    } else {
      conn->closing = true;
      conn->queue.clear();
      beast::error_code ignored;
      // No close frame is sent; the read pending in serve fails and ends that loop.
      beast::get_lowest_layer(conn->ws).socket().close(ignored);
      break;
    }
  }
  conn->writer_running = false;
  conn->writer_exit.cancel();
}

net::awaitable<void> RealtimeHub::serve(WsStream& ws, Service::Opened opened) {
  ws.read_message_max(kMaxIncoming);
  // As the real service: a ping every 30 s keeps a quiet connection alive (clients send
  // none and give up one that stays silent for 60 s); one that answers nothing for 60 s
  // is closed.
  auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = std::chrono::seconds(60);
  timeouts.keep_alive_pings = true;
  ws.set_option(timeouts);

  auto conn = std::make_shared<Conn>(ws);
  // Queued before the writer starts, which fixes the order: hello, missed frames, parked orders,
  // then whatever is sent later.
  conn->push(opened.hello);
  for (auto& frame : opened.missed) conn->push(std::move(frame));
  {
    std::lock_guard lock(mutex_);
    if (auto e = early_.find(opened.id); e != early_.end()) {
      for (auto& out : e->second) conn->push(std::move(out));
      early_.erase(e);
    }
    conns_[opened.id] = conn;
    ++serving_;
  }
  net::co_spawn(ws.get_executor(), write_loop(conn, ping_interval_), net::detached);

  beast::flat_buffer buffer;
  for (;;) {
    // async_read appends to the buffer, so leftovers would run into the next message.
    buffer.clear();
    auto [ec, n] = co_await ws.async_read(buffer, tuple_awaitable);
    if (ec) break;
    // Binary messages are read and ignored.
    if (ws.got_text()) service_.realtime_frame(opened.id, beast::buffers_to_string(buffer.data()));
  }

  {
    std::lock_guard lock(mutex_);
    conns_.erase(opened.id);
  }
  // Set before the cancel, so the woken writer sees it and leaves without touching the stream.
  conn->reading = false;
  conn->wake.cancel();
  while (conn->writer_running) {
    // The hour is only a long sleep; the writer's cancel ends it, and the loop checks the flag
    // again either way.
    conn->writer_exit.expires_after(std::chrono::hours(1));
    auto [ec] = co_await conn->writer_exit.async_wait(tuple_awaitable);
    (void)ec;
  }
  service_.realtime_closed(opened.id);
  // The server closes a stream that is still open; a dropped one has nothing to close.
  if (conn->closing) {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }
  std::lock_guard lock(mutex_);
  // Counted down last, so drop_all sees zero only after the service has been told of each end.
  --serving_;
  idle_.notify_all();
}

}  // namespace vy::testing::fake
