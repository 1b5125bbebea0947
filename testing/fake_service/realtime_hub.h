#pragma once
// The open realtime WebSockets of the fake service. Each connection has a queue of
// outgoing frames written by its own writer task, so the model can hand frames over
// from any thread; the connection's strand does all the socket work.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fake_service/service.h"
#include "tls/tls_server.h"

namespace vy::testing::fake {

class RealtimeHub final : public RealtimeSink {
 public:
  RealtimeHub(Service& service, std::chrono::milliseconds ping_interval);
  ~RealtimeHub() override;

  // The handler that serves one accepted connection, opened with `opened`.
  WsHandler handler(Service::Opened opened);

  void send(const std::string& connection_id, std::string frame) override;
  void close(const std::string& connection_id, std::uint16_t code, std::string reason) override;
  void drop(const std::string& connection_id) override;
  void send_masked(const std::string& connection_id, std::string frame) override;
  void stall(const std::string& connection_id) override;

  // What a connection's writer is asked to do: send a text frame, close, or drop.
  struct CloseOrder {
    std::uint16_t code;
    std::string reason;
  };
  struct DropOrder {};
  struct MaskedOrder {
    std::string text;
  };
  struct StallOrder {};
  using Outgoing = std::variant<std::string, CloseOrder, DropOrder, MaskedOrder, StallOrder>;

  // Drops every connection and waits (at most `limit`) until their tasks have ended.
  void drop_all(std::chrono::milliseconds limit);

 private:
  struct Conn;
  boost::asio::awaitable<void> serve(WsStream& ws, Service::Opened opened);
  static boost::asio::awaitable<void> write_loop(std::shared_ptr<Conn> conn, std::chrono::milliseconds ping_interval);
  template <class F>
  void with_conn(const std::string& id, F&& f);

  // A connection the service has opened but whose task has not started yet.
  void abandon(const std::string& id);

  Service& service_;
  std::chrono::milliseconds ping_interval_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t serving_ = 0;
  // Weak: a connection belongs to its serving task, which the server may destroy.
  std::map<std::string, std::weak_ptr<Conn>> conns_;
  // Frames for connections between the upgrade's answer and the start of their task.
  std::map<std::string, std::vector<Outgoing>> early_;
};

}  // namespace vy::testing::fake
