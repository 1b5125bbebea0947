#pragma once
// Requests and responses of the custom URI schemes the shell registers with the web
// views (the page scheme that serves the embedded UI, and schemes such as vy-file).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vy::shell {

// Header fields in the order given; names compare ASCII case-insensitively.
struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// The scheme, host and port under which the shell serves the embedded pages. "'self'"
// of the content-security policy is this origin.
inline constexpr std::string_view kPageScheme = "vy-app";
inline constexpr std::string_view kPageOrigin = "vy-app://localhost";

// One request of a web view to a custom scheme.
// The largest request body a handler is given: a longer one stops one byte past it,
// so that the handler refuses it whole.
inline constexpr std::size_t kMaxRequestBody = std::size_t{50} << 20;

struct SchemeRequest {
  std::string method;  // "GET", "POST", ...
  std::string uri;     // the whole address, as the web view sent it
  std::string path;    // the address's path, still percent-encoded, without query
  Headers headers;
  std::vector<std::byte> body;  // at most kMaxRequestBody + 1 bytes
  std::string webview_label;  // the label of the requesting web view; empty if unknown
};

// A body produced piece by piece (a file window, a decrypted stream). read() is called
// on a worker thread, never on the main thread; it returns the number of bytes placed
// in `into` (0 at the end) or an error text, which aborts the response.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual std::expected<std::size_t, std::string> read(std::span<std::byte> into) = 0;
};

using Bytes = std::shared_ptr<const std::vector<std::byte>>;

struct HttpResponse {
  int status = 200;
  std::string reason;  // empty: the standard phrase of the status
  Headers headers;     // "Content-Type" among them, when there is a body
  // The body: whole bytes, or a stream with its length when known.
  std::variant<Bytes, std::shared_ptr<BodyStream>> body;
  std::optional<std::uint64_t> stream_length;

  static HttpResponse bare(int status);
  static HttpResponse bytes(int status, std::string content_type, std::vector<std::byte> data);
  static HttpResponse text(int status, std::string content_type, std::string_view data);

  std::uint64_t body_size() const;  // whole bytes only; stream_length for streams
};

// Answers one scheme request exactly once, from any thread. A responder released
// without an answer answers 500 with an empty body, so the web view never waits.
class SchemeResponder {
 public:
  using Sink = std::function<void(HttpResponse)>;

  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink);
  SchemeResponder(SchemeResponder&&) noexcept = default;
  SchemeResponder& operator=(SchemeResponder&&) noexcept = default;
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  ~SchemeResponder();

  bool respond(HttpResponse response);  // false when answered already

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A scheme handler runs on the main thread and must return at once; it answers
// through the responder, typically from a task of the async runtime.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// Serves the page scheme: given the request's path (percent-encoded, with its leading
// "/", without query or fragment), the response with status, headers (the policy
// header on HTML pages) and body. Called on a worker thread of the shell, any number
// at once.
using AssetLookup = std::function<HttpResponse(std::string_view path)>;

}  // namespace vy::shell
