#pragma once
// The guarded HTTP client of link previews, its own curl handles apart from the
// service's client: no proxy, http and https only, no redirect followed by curl. Every
// hop (the first request and each redirect, at most three) passes the address rules;
// host names are resolved here and only their public addresses are handed to curl,
// and the address of each connection curl opens is checked again, so a name that
// changes its answer between checks (DNS rebinding) reaches nothing private. Bodies
// are counted after content decoding.
//
// Threading: shared; each fetch runs on the blocking pool with its own easy handle.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/url/url.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/client_error.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// The one error of a preview step; only its text is ever logged, and it never holds
// the address.
struct LinkPreviewError {
  enum class Kind { blocked, not_html, empty, timeout, http };
  Kind kind = Kind::http;
  std::string text;  // http only
  std::string display() const;
  static LinkPreviewError http(std::string t) { return {Kind::http, std::move(t)}; }
  static LinkPreviewError of(Kind k) { return {k, {}}; }
  friend bool operator==(const LinkPreviewError&, const LinkPreviewError&) = default;
};

// Resolved addresses of a host name; a port other than 0 sends the connection there
// instead of the URL's port (tests point a name at a local server this way).
using PreviewResolver =
    std::function<std::expected<std::vector<boost::asio::ip::tcp::endpoint>, std::string>(const std::string& host)>;

struct LinkPreviewClientOptions {
  std::string user_agent = "Mozilla/5.0 (compatible; LinkPreview/1.0)";
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds page_deadline{4000};
  std::chrono::milliseconds image_deadline{3000};
  // The system resolver when empty.
  PreviewResolver resolver;
  // The rule for resolved and connected addresses; the public-address rule when empty.
  std::function<bool(const boost::asio::ip::address&)> address_allowed;
};

struct GuardedAnswer {
  unsigned status = 0;
  std::string content_type;  // lower-cased; empty when missing or not visible ASCII
  std::string final_url;
  std::string body;
};

struct GuardedRequest {
  std::string accept;
  std::size_t limit = 0;
  bool strict = false;  // over the limit fails ("too large") instead of cutting
  std::chrono::milliseconds deadline{0};
  // Checked on the answer's content type before its body is read; none takes any.
  std::function<bool(std::string_view content_type)> content_type_ok;
};

inline constexpr std::size_t kMaxPageBytes = 524288;
inline constexpr std::size_t kMaxImageBytes = 2097152;

class LinkPreviewClient : public std::enable_shared_from_this<LinkPreviewClient> {
 public:
  static Result<std::shared_ptr<LinkPreviewClient>> create(boost::asio::thread_pool& blocking,
                                                           LinkPreviewClientOptions options = {});
  ~LinkPreviewClient();

  const LinkPreviewClientOptions& options() const { return options_; }
  boost::asio::thread_pool& blocking() const { return blocking_; }

  // GET with redirects under the rules; a 200 answer with its body read under the
  // request's limit. A body failure is `http` with its text ("too large").
  Task<std::expected<GuardedAnswer, LinkPreviewError>> fetch(const boost::urls::url& url, GuardedRequest request);

  // The same, synchronously on the calling thread.
  std::expected<GuardedAnswer, LinkPreviewError> fetch_now(const boost::urls::url& url, const GuardedRequest& request);

 private:
  struct Shared;
  LinkPreviewClient(boost::asio::thread_pool& blocking, LinkPreviewClientOptions options);
  boost::asio::thread_pool& blocking_;
  LinkPreviewClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

// The system resolver: the name with port 0, addresses in the order given.
std::expected<std::vector<boost::asio::ip::tcp::endpoint>, std::string> system_resolve(const std::string& host);

}  // namespace murmelo::core
