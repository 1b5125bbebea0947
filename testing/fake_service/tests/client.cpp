/*
 * Blocking HTTPS and secure WebSocket clients with which tests talk to a service on this machine.
 * HttpClient runs its requests through one curl handle, set up afresh for each call, and returns
 * transport errors in the reply. WsClient must be connected before it reads or sends; its
 * io_context runs only inside read(), and a read that times out stays open for the next call.
 */
#include "client.h"

#include <curl/curl.h>
#include <strings.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vy::testing::fake {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A body that is not JSON, including an empty one, gives null instead of throwing.
boost::json::value HttpReply::json() const {
  boost::system::error_code ec;
  auto v = boost::json::parse(body, ec);
  return ec ? boost::json::value(nullptr) : v;
}

namespace {

// curl may deliver a body in several pieces, hence the append. Returning anything but the full
// size makes curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Called once per header line. The status line and the closing blank line have no colon and are
// skipped; "X-Request-Id: a1" is stored as "x-request-id" and "a1".
std::size_t header(char* data, std::size_t size, std::size_t n, void* user) {
  std::string_view line(data, size * n);
  auto& reply = *static_cast<HttpReply*>(user);
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name(line.substr(0, colon));
  // The cast matters because tolower is undefined for negative char values.
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  if (name == "x-request-id") reply.request_id = std::string(value);
  reply.headers.emplace_back(std::move(name), std::string(value));
  return size * n;
}

}  // namespace

HttpClient::HttpClient(std::string api_url, std::filesystem::path ca_bundle)
    : api_url_(std::move(api_url)), ca_bundle_(std::move(ca_bundle)), curl_(curl_easy_init()) {
  if (!curl_) throw std::runtime_error("curl_easy_init failed");
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// A failed transfer does not throw: curl_code holds the error and status is left unset.
HttpReply HttpClient::call(const std::string& method, const std::string& path, const std::string& body,
                           const std::string& token, const std::vector<std::string>& extra) {
  CURL* c = static_cast<CURL*>(curl_);
  // Clears the options of the previous call, such as its body, but keeps open connections for
  // reuse.
  curl_easy_reset(c);
  HttpReply reply;
  const std::string url = api_url_ + path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, ca_bundle_.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  if (fresh_) {
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  curl_slist* headers = nullptr;
  std::string auth;
  if (!token.empty()) {
    auth = "Authorization: Bearer " + token;
    headers = curl_slist_append(headers, auth.c_str());
  }
  // A caller's own Content-Type, in any letter case, replaces the JSON default; otherwise both
  // would be sent.
  const bool own_type = std::any_of(extra.begin(), extra.end(), [](const std::string& h) {
    return h.size() >= 13 && strncasecmp(h.c_str(), "content-type:", 13) == 0;
  });
  for (const auto& h : extra) headers = curl_slist_append(headers, h.c_str());
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
    if (!own_type) headers = curl_slist_append(headers, "Content-Type: application/json");
    // curl keeps only the pointer, so body must stay alive until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  if (method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  reply.curl_code = curl_easy_perform(c);
  if (reply.curl_code == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  // Only after the transfer, as curl does not copy the list. The handle's stale pointer is cleared
  // by the reset in the next call.
  curl_slist_free_all(headers);
  return reply;
}

HttpReply HttpClient::post(const std::string& path, const boost::json::value& body, const std::string& token) {
  return call("POST", path, boost::json::serialize(body), token);
}

// The stream refers to io and ssl, so they are declared first and destroyed after it.
struct WsClient::Impl {
  Impl(std::uint16_t p, const std::filesystem::path& bundle) : port(p), ssl(net::ssl::context::tls_client) {
    ssl.load_verify_file(bundle.string());
    ssl.set_verify_mode(net::ssl::verify_peer);
  }
  std::uint16_t port;
  net::io_context io;
  net::ssl::context ssl;
  std::unique_ptr<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws;
  beast::flat_buffer buffer;
  // pending means a read was started and its result not yet handed out; done means its handler has
  // run.
  bool pending = false;
  bool done = false;
  beast::error_code result;
  int pings = 0;
};

WsClient::WsClient(std::uint16_t port, std::filesystem::path ca_bundle)
    : impl_(std::make_unique<Impl>(port, ca_bundle)) {}

// Closes the socket without a WebSocket closing handshake. There is no stream if connect() was
// never called.
WsClient::~WsClient() {
  if (impl_->ws) {
    beast::error_code ignored;
    beast::get_lowest_layer(*impl_->ws).socket().close(ignored);
  }
}

// Returns 0 once the upgrade succeeds, and the HTTP status when the server refuses it. TCP and TLS
// failures throw instead.
unsigned WsClient::connect(const std::string& ticket) {
  auto& i = *impl_;
  i.ws = std::make_unique<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>(i.io, i.ssl);
  auto& tcp = beast::get_lowest_layer(*i.ws);
  tcp.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), i.port));
  // Must come before the TLS handshake, which checks the certificate against this name.
  SSL_set1_host(i.ws->next_layer().native_handle(), "127.0.0.1");
  i.ws->next_layer().handshake(net::ssl::stream_base::client);
  websocket::response_type res;
  beast::error_code ec;
  i.ws->handshake(res, "127.0.0.1:" + std::to_string(i.port), "/v1/realtime?ticket=" + ticket, ec);
  if (ec) return res.result_int() ? res.result_int() : 1;
  // Beast answers pings itself; this only counts them, and only while a read is running.
  i.ws->control_callback([&i](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) ++i.pings;
  });
  return 0;
}

int WsClient::pings() const { return impl_->pings; }

WsRead WsClient::read(std::chrono::milliseconds timeout) {
  auto& i = *impl_;
  WsRead out;
  // A stream allows one read at a time, so after a timeout the next call waits on the same read.
  // The buffer is cleared only for a new one.
  if (!i.pending) {
    i.pending = true;
    i.done = false;
    i.buffer.clear();
    i.ws->async_read(i.buffer, [&i](beast::error_code ec, std::size_t) {
      i.result = ec;
      i.done = true;
    });
  }
  // Once out of work the context stays stopped, and run_for would return at once without this.
  i.io.restart();
  i.io.run_for(timeout);
  if (!i.done) return out;
  i.pending = false;
  if (!i.result) {
    out.kind = WsRead::frame;
    out.text = beast::buffers_to_string(i.buffer.data());
  } else if (i.result == websocket::error::closed) {
    out.kind = WsRead::closed;
    out.close_code = i.ws->reason().code;
    out.close_reason = std::string(i.ws->reason().reason.c_str());
  } else {
    out.kind = WsRead::failed;
  }
  return out;
}

// Frames of other types are dropped for good, so wait for types in the order they arrive. A
// timeout, a close and a failure all give nullopt.
std::optional<boost::json::value> WsClient::next(const std::string& type, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Only the time left is passed on, so skipped frames do not extend the total wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    WsRead r = read(left);
    if (r.kind != WsRead::frame) return std::nullopt;
    boost::system::error_code ec;
    auto v = boost::json::parse(r.text, ec);
    if (ec || !v.is_object()) continue;
    auto& o = v.as_object();
    // A matching frame without "data" yields JSON null, which differs from nullopt.
    if (o.contains("type") && o["type"].is_string() && o["type"].as_string() == type) return o["data"];
  }
  return std::nullopt;
}

// Blocks until written and throws on failure.
void WsClient::send_text(const std::string& text) {
  impl_->ws->text(true);
  impl_->ws->write(net::buffer(text));
}

}  // namespace vy::testing::fake
