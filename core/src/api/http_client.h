#pragma once
// The HTTP client: libcurl's multi interface driven from the async runtime. Sockets
// and curl's timer are watched by Asio on one strand per client, so no runtime worker
// ever blocks in curl. A client keeps one connection pool (HTTP/1.1 keep-alive, HTTP/2
// multiplexed where the server offers it), sends only to https URLs, follows no
// redirect, takes proxies from the environment, and trusts the system's roots or the
// bundle named by SSL_CERT_FILE. A request goes out at most once: where curl would send
// it again (a reused connection that closed without an answer), the call fails instead.
//
// Threading: HttpClient is shared (std::shared_ptr) and safe to use from any thread;
// its curl handles live on its strand only. A request that is cancelled while it is
// in flight is removed from curl at once.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/wait_list.h"

namespace murmelo::core {

class HttpClient;

struct HttpHeader {
  std::string name;
  std::string value;
  bool sensitive = false;  // kept out of diagnostics and zeroed on release
};

// A request ready for sending. Move-only; sensitive header values are zeroed when it
// goes. A request marked failed at building fails when it is sent.
class HttpRequest {
 public:
  HttpRequest(std::shared_ptr<HttpClient> client, std::string method, std::string url);
  HttpRequest(HttpRequest&&) noexcept = default;
  HttpRequest& operator=(HttpRequest&&) noexcept = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest();

  // A value with a byte other than tab or 0x20..0x7E marks the request failed.
  HttpRequest& header(std::string name, std::string value, bool sensitive = false);
  HttpRequest& body(std::string bytes, std::string_view content_type);
  // A body handed to curl as a stream of frames of `frame_bytes` (the last may be
  // shorter); `on_frame` runs on the client's strand as each frame is handed over, with
  // the end of that frame within the body. Sent with the request's method.
  HttpRequest& framed_body(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t frame_bytes,
                           std::function<void(std::uint64_t)> on_frame);
  // Appends key=value to the URL's query, both form-encoded.
  HttpRequest& query(std::string_view key, std::string_view value);
  void fail_build(std::string why);
  // Streams the body of the answer to `sink` instead of keeping it (the size cap then
  // does not apply); a false return stops the transfer.
  HttpRequest& stream_body(std::function<bool(std::string_view)> sink);
  // The body of a 2xx answer is not kept: one over the cap ends the transfer (and its
  // connection) as a success instead of being read on. Other answers are kept as usual.
  HttpRequest& drop_success_body();

  bool has_header(std::string_view name) const;
  const std::shared_ptr<HttpClient>& client() const { return client_; }
  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::vector<HttpHeader>& headers() const { return headers_; }
  const std::optional<std::string>& body() const { return body_; }
  const std::optional<std::string>& build_error() const { return build_error_; }
  const std::function<bool(std::string_view)>& body_sink() const { return sink_; }
  bool success_body_dropped() const { return drop_success_body_; }
  struct Frames {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::size_t frame_bytes = 0;
    std::function<void(std::uint64_t)> on_frame;
  };
  const std::optional<Frames>& frames() const { return frames_; }

 private:
  std::shared_ptr<HttpClient> client_;
  std::string method_;
  std::string url_;
  std::vector<HttpHeader> headers_;
  std::optional<std::string> body_;
  std::optional<std::string> build_error_;
  std::function<bool(std::string_view)> sink_;
  bool drop_success_body_ = false;
  std::optional<Frames> frames_;
};

struct HttpResponse {
  unsigned status = 0;
  int http_version = 0;  // 11 or 2 (20 for HTTP/2, 30 for HTTP/3)
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::optional<std::string_view> header(std::string_view lower_name) const;
};

// A failure of the HTTP client, classified by the step that failed.
struct TransportFailure {
  enum class Stage { build, send, body, decode };
  Stage stage = Stage::send;
  int curl_code = 0;            // CURLcode; 0 for failures found before curl ran
  bool timeout = false;         // a time limit of the client ran out
  bool body_too_large = false;  // the answer was larger than the client's cap
  std::vector<std::string> chain;  // underlying error texts, outermost first (for logs)
};

using HttpResult = std::expected<HttpResponse, TransportFailure>;

struct HttpClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{10'000};
  std::optional<std::chrono::milliseconds> total_timeout;  // from connecting to the last body byte
  std::optional<std::chrono::milliseconds> read_timeout;   // longest wait for the next data
  std::size_t max_body_bytes = 32u * 1024 * 1024;          // answers and error bodies in memory
  bool https_only = true;
  // Trust roots: none means SSL_CERT_FILE when set, else the system's.
  std::optional<std::string> ca_file;
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  static std::shared_ptr<HttpClient> create(Executor executor, HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpClientOptions& options() const { return options_; }
  // The executor the client was made on (for work that must run beside it).
  Executor executor() const { return strand_.get_inner_executor(); }

  // Completion signature void(error_code, HttpResult); operation_aborted when
  // cancelled. The request is copied when the operation starts (at co_await for an
  // awaitable), so it must live until then, not until the answer.
  template <class Token>
  auto async_send(const HttpRequest& request, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, HttpResult)>(
        [self = shared_from_this(), &request](auto handler) {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          auto waiter = std::make_shared<detail::WaiterFor<decltype(handler), HttpResult>>(std::move(handler));
          std::uint64_t id = self->next_id_++;
          if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<HttpClient>(self), id](boost::asio::cancellation_type) {
              if (auto client = weak.lock()) client->cancel(id);
            });
          }
          self->start(id, std::move(waiter), request);
        },
        token);
  }

  Task<HttpResult> send(const HttpRequest& request) { return async_send(request, boost::asio::use_awaitable); }

  // Transfers in flight (for tests of abandonment).
  std::size_t active_transfers() const { return active_.load(); }

 private:
  struct Transfer;
  struct Socket;
  struct Multi;
  HttpClient(Executor executor, HttpClientOptions options);
  void start(std::uint64_t id, std::shared_ptr<detail::Waiter<HttpResult>> waiter, const HttpRequest& request);
  void cancel(std::uint64_t id);

  HttpClientOptions options_;
  boost::asio::strand<Executor> strand_;
  std::unique_ptr<Multi> multi_;
  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<std::size_t> active_{0};
};

// application/x-www-form-urlencoded: letters, digits and *-._ kept, space as "+",
// every other byte as %XX (upper-case hex).
std::string form_encode(std::string_view text);

}  // namespace murmelo::core
