#pragma once
// The realtime WebSocket: wss only, opened within a deadline, then read by one task
// of its own that hands each decoded event (or how the connection ended) to the
// session one at a time, and written by the session (typing frames, the close).
//
// Threading: the stream lives on a strand of its own; every socket operation is
// posted there, so the session may call send_text and close from any executor while
// the reading task runs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>

#include "api/address.h"
#include "api/client_error.h"
#include "realtime/event.h"
#include "realtime/mailbox.h"
#include "runtime/runtime.h"

namespace murmelo::core {

inline constexpr std::size_t kRealtimeMessageLimit = 1024 * 1024;
inline constexpr std::size_t kRealtimeBufferBytes = 128 * 1024;
inline constexpr std::chrono::seconds kRealtimeConnectDeadline{15};

// TLS 1.2 and 1.3, the system's trusted roots (SSL_CERT_FILE names another bundle, as
// for the HTTP clients), the peer's certificate and host name checked, no client
// certificate. "client.config" ("tls: ...") when OpenSSL refuses it.
Result<std::shared_ptr<boost::asio::ssl::context>> make_realtime_tls();

// A connect failure as the session reports it.
ClientError map_realtime_connect_error(const boost::system::error_code& ec, unsigned http_status);

// What one read of the connection gives.
struct ReadEvent {
  RealtimeEvent event;
};
struct ReadClosed {
  std::string reason;  // "idle", "ended", "read failed", "closed", "closed N"
};
struct ServiceEnded {
  bool revoked = false;  // only the close text "session_revoked" says so
};
using ReadOutcome = std::variant<ReadEvent, ReadClosed, ServiceEnded>;

// The reason the service gave with a 1008 close: true only for "session_revoked".
bool close_text_says_revoked(std::string_view text);
// The outcome of a read that ended with `ec` (a close frame's code and text when the
// service sent one).
ReadOutcome read_end_outcome(const boost::system::error_code& ec, std::optional<std::uint16_t> close_code,
                             std::string_view close_text);

class RealtimeConnection : public std::enable_shared_from_this<RealtimeConnection> {
 public:
  ~RealtimeConnection();

  // Opens `url` (wss only: any other scheme is "client.config" and nothing is sent)
  // within `deadline`; "network.timeout" when it passes.
  static Task<Result<std::shared_ptr<RealtimeConnection>>> open(Executor executor, Url url,
                                                                std::shared_ptr<boost::asio::ssl::context> tls,
                                                                std::chrono::steady_clock::duration deadline =
                                                                    kRealtimeConnectDeadline);

  // Starts the reading task; its outcomes arrive on `outcomes()` one at a time, the
  // next message being read only after the previous outcome was taken. After a
  // ReadClosed or ServiceEnded nothing more comes.
  void start_reading();
  Mailbox<ReadOutcome>& outcomes() { return *outcomes_; }
  // Drops the connection without a close handshake and ends the reading task.
  void abort();
  // When the last message or control frame (ping, pong) arrived.
  std::chrono::steady_clock::time_point last_received() const;

  // One text message; false when it cannot be written.
  Task<bool> send_text(std::string text);
  // A close frame without a status code, waited for (a few seconds at most).
  Task<void> close();

 private:
  struct Impl;
  explicit RealtimeConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::shared_ptr<Mailbox<ReadOutcome>> outcomes_;
};

}  // namespace murmelo::core
