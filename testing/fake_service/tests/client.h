#pragma once
// Small clients of the fake service for its own tests: HTTPS through libcurl's easy
// interface and a WebSocket through Beast, both trusting the service's test CA.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace vy::testing::fake {

struct HttpReply {
  long status = 0;  // 0 when no answer came
  int curl_code = 0;
  std::string body;
  std::string request_id;  // the X-Request-Id header
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  boost::json::value json() const;
  // The first header of that (lower-case) name, or empty.
  std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return {};
  }
};

class HttpClient {
 public:
  HttpClient(std::string api_url, std::filesystem::path ca_bundle);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // path is joined to the API base ("v1/me"); an empty token sends no Authorization.
  // `headers` ("Name: value") go after the defaults; a Content-Type among them
  // replaces the JSON one.
  HttpReply call(const std::string& method, const std::string& path, const std::string& body = {},
                 const std::string& token = {}, const std::vector<std::string>& headers = {});
  HttpReply get(const std::string& path, const std::string& token = {}) { return call("GET", path, {}, token); }
  HttpReply post(const std::string& path, const boost::json::value& body, const std::string& token = {});
  // A new connection for every request (curl retries a request once when a reused
  // connection turns out closed, which hides a dropped connection).
  void fresh_connections(bool on) { fresh_ = on; }

 private:
  std::string api_url_;
  std::filesystem::path ca_bundle_;
  void* curl_;
  bool fresh_ = false;
};

struct WsRead {
  enum Kind { frame, closed, failed, timeout } kind = timeout;
  std::string text;
  unsigned close_code = 0;
  std::string close_reason;
};

class WsClient {
 public:
  // Opens wss://127.0.0.1:port/v1/realtime?ticket=...; answers the upgrade's HTTP
  // status when the service refused it (0 on success).
  WsClient(std::uint16_t port, std::filesystem::path ca_bundle);
  ~WsClient();
  unsigned connect(const std::string& ticket);

  WsRead read(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until a frame of this type arrives; answers its data, or none.
  std::optional<boost::json::value> next(const std::string& type,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void send_text(const std::string& text);
  // Pings the service has sent on this connection so far (each answered by a pong).
  int pings() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vy::testing::fake
