/*
 * Fetches one URL for a preview with a fresh curl handle per hop and follows redirects in its own
 * loop. For each hop `fetch_now` resolves and filters a host name, pins curl to the remaining
 * addresses and runs the transfer. Meanwhile the callbacks fill a `Transfer` on the stack and stop
 * curl by their return values, leaving a flag that says why; afterwards the flags are read before
 * curl's own code. One deadline covers all hops, and the TLS session cache is the one thing the
 * handles share.
 */
#include "chat/previews/guarded_client.h"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <boost/url/parse.hpp>

#include <mutex>

#include "chat/previews/address_rules.h"
#include "text/ascii.h"

namespace murmelo::core {

namespace ip = boost::asio::ip;

std::string LinkPreviewError::display() const {
  switch (kind) {
    case Kind::blocked: return "address not allowed";
    case Kind::not_html: return "not a web page";
    case Kind::empty: return "nothing to show";
    case Kind::timeout: return "timed out";
    case Kind::http: return "http: " + text;
  }
  return {};
}

// Blocks while the system looks the name up. Port 0 in the results tells `fetch_now` to keep the
// URL's port.
std::expected<std::vector<ip::tcp::endpoint>, std::string> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, so an address isn't listed again for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), "0", &hints, &res); rc != 0) return std::unexpected(std::string(gai_strerror(rc)));
  std::vector<ip::tcp::endpoint> out;
  for (auto* p = res; p; p = p->ai_next) {
    if (p->ai_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
      // `address_v4` takes the number in host order, hence `ntohl`; the IPv6 bytes below stay in
      // network order.
      out.emplace_back(ip::address_v4(ntohl(a->sin_addr.s_addr)), 0);
    } else if (p->ai_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(p->ai_addr);
      ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &a->sin6_addr, 16);
      out.emplace_back(ip::address_v6(b), 0);
    }
  }
  freeaddrinfo(res);
  return out;
}

// TLS sessions are shared between the client's handles.
struct LinkPreviewClient::Shared {
  CURLSH* share = nullptr;
  std::mutex lock;
  // Runs before the members are destroyed, so `lock` still exists if curl calls the lock functions
  // during the cleanup.
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }
};

namespace {

// One mutex serves whatever kind of data curl wants to lock, so the kind is ignored.
void share_lock(CURL*, curl_lock_data, curl_lock_access, void* user) { static_cast<std::mutex*>(user)->lock(); }
void share_unlock(CURL*, curl_lock_data, void* user) { static_cast<std::mutex*>(user)->unlock(); }

// What the callbacks of one hop learn. It must outlive the easy handle, which holds pointers to
// it. The flags record why a callback stopped the transfer, because curl reports only a general
// error code for that.
struct Transfer {
  const GuardedRequest* request = nullptr;
  const std::function<bool(const ip::address&)>* allowed = nullptr;
  std::chrono::steady_clock::time_point deadline;
  CURL* easy = nullptr;
  bool blocked_at_connect = false;
  bool timed_out = false;
  bool too_large = false;
  bool cut = false;
  bool wrong_type = false;
  bool checked_type = false;
  std::string body;
  std::string location;
  std::optional<std::uint64_t> content_length;
  std::string content_type;
};

long status_of(CURL* easy) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// One byte outside visible ASCII and tab empties the whole result, so a damaged content type
// counts as missing.
std::string visible_lower(std::string_view v) {
  std::string out;
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return {};
    out += text::ascii_lower(c);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Called once per header line. Returning anything but the full size would make curl fail the
// transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // A status line starts a new response, so headers of an interim answer (such as 103) don't mix
  // with those of the final one.
  if (line.starts_with("HTTP/")) {
    t->location.clear();
    t->content_length.reset();
    t->content_type.clear();
    return size * n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name(line.substr(0, colon));
  name = text::ascii_lower(name);
  const auto value = trim(line.substr(colon + 1));
  if (name == "location") t->location = std::string(value);
  // The first usable content type wins, whereas a later `Location` replaces an earlier one.
  if (name == "content-type" && t->content_type.empty()) t->content_type = visible_lower(value);
  if (name == "content-length") {
    std::uint64_t v = 0;
    bool ok = !value.empty();
    for (char c : value) {
      // The bound is tested before multiplying, so `v` stays below 2^54 and can't overflow. One
      // bad character drops the whole value.
      if (c < '0' || c > '9' || v > (std::uint64_t{1} << 50)) ok = false;
      else v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) t->content_length = v;
  }
  return size * n;
}

// Returning less than `got` ends the transfer with `CURLE_WRITE_ERROR`; `fetch_now` tells the
// cases apart by the flag set just before.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t got = size * n;
  if (status_of(t->easy) != 200) return got;  // redirects and refusals: not kept
  if (!t->checked_type) {
    t->checked_type = true;
    if (t->request->content_type_ok && !t->request->content_type_ok(t->content_type)) {
      t->wrong_type = true;
      return 0;
    }
    // Gives up before reading a body that announces itself as too long. The running count below is
    // still needed, as the header may be missing or give the compressed size.
    if (t->request->strict && t->content_length && *t->content_length > t->request->limit) {
      t->too_large = true;
      return 0;
    }
  }
  // Can't wrap, since `body` never grows past `limit`. With a limit of 524288 and 520000 bytes
  // held, `room` is 4288: a block of 16384 fails a strict request, and otherwise its first 4288
  // bytes are kept. A body that ends exactly at the limit isn't marked as cut.
  const std::size_t room = t->request->limit - t->body.size();
  if (got > room) {
    if (t->request->strict) {
      t->too_large = true;
      return 0;
    }
    t->body.append(data, room);
    t->cut = true;
    return 0;
  }
  t->body.append(data, got);
  return got;
}

// A non-zero result makes curl abort, which enforces the deadline while the transfer runs.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() >= t->deadline) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

// Curl calls this with the address it is about to connect to, so the rule is applied to the real
// destination, literal addresses included. Address families other than IPv4 and IPv6 leave `a`
// empty and are refused.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(user);
  std::optional<ip::address> a;
  if (addr->family == AF_INET) {
    const auto* s = reinterpret_cast<const sockaddr_in*>(&addr->addr);
    a = ip::address_v4(ntohl(s->sin_addr.s_addr));
  } else if (addr->family == AF_INET6) {
    const auto* s = reinterpret_cast<const sockaddr_in6*>(&addr->addr);
    ip::address_v6::bytes_type b;
    std::memcpy(b.data(), &s->sin6_addr, 16);
    a = ip::address_v6(b);
  }
  if (!a || !(*t->allowed)(*a)) {
    // Refuses this address only: curl may go on to another one, so the flag alone doesn't mean the
    // fetch failed.
    t->blocked_at_connect = true;
    return CURL_SOCKET_BAD;
  }
  return socket(addr->family, addr->socktype, addr->protocol);
}

// Must give the same port that curl takes from the URL, or the entries built from it won't match
// the request.
std::string port_of(const boost::urls::url& url) {
  if (url.has_port() && !url.port().empty()) return std::string(url.port());
  return url.scheme() == "https" ? "443" : "80";
}

// The brackets keep the colons of an IPv6 address apart from those that separate the fields of a
// curl entry.
std::string address_text(const ip::address& a) { return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string(); }

}  // namespace

LinkPreviewClient::LinkPreviewClient(boost::asio::thread_pool& blocking, LinkPreviewClientOptions options)
    : blocking_(blocking), options_(std::move(options)), shared_(std::make_unique<Shared>()) {
  // Both functions are filled in here, so `fetch_now` can call them without testing for empty
  // ones.
  if (!options_.resolver) options_.resolver = system_resolve;
  if (!options_.address_allowed) options_.address_allowed = [](const ip::address& a) { return is_public_address(a); };
}

LinkPreviewClient::~LinkPreviewClient() = default;

Result<std::shared_ptr<LinkPreviewClient>> LinkPreviewClient::create(boost::asio::thread_pool& blocking,
                                                                     LinkPreviewClientOptions options) {
  // `fetch` uses `shared_from_this`, so a client has to be owned by a `shared_ptr`; the private
  // constructor rules out `make_shared`.
  std::shared_ptr<LinkPreviewClient> client(new LinkPreviewClient(blocking, std::move(options)));
  client->shared_->share = curl_share_init();
  if (!client->shared_->share) return std::unexpected(ClientError::config("link preview client: no curl share handle"));
  curl_share_setopt(client->shared_->share, CURLSHOPT_LOCKFUNC, share_lock);
  curl_share_setopt(client->shared_->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
  // The mutex lives in the heap-allocated `Shared`, so its address stays valid for as long as the
  // share handle does.
  curl_share_setopt(client->shared_->share, CURLSHOPT_USERDATA, &client->shared_->lock);
  curl_share_setopt(client->shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return client;
}

// Blocks the calling thread until the answer or an error. At the top of each round `url` has
// already passed `is_allowed_preview_url`.
std::expected<GuardedAnswer, LinkPreviewError> LinkPreviewClient::fetch_now(const boost::urls::url& first,
                                                                            const GuardedRequest& request) {
  using E = LinkPreviewError;
  if (!is_allowed_preview_url(first)) return std::unexpected(E::of(E::Kind::blocked));
  // Set once, outside the loop, so redirects use up the same time instead of getting a new
  // allowance each.
  const auto deadline = std::chrono::steady_clock::now() + request.deadline;
  boost::urls::url url = first;
  int visited = 1;
  for (;;) {
    std::string resolve_entry;
    const bool is_name = url.host_type() == boost::urls::host_type::name;
    std::string host = text::ascii_lower(url.encoded_host());
    std::optional<std::string> connect_to;
    // A literal address was already judged with the URL and needs no lookup.
    if (is_name) {
      auto found = options_.resolver(host);
      if (!found) return std::unexpected(E::http(found.error()));
      std::string list;
      for (const auto& ep : *found) {
        if (!options_.address_allowed(ep.address())) continue;
        if (ep.port() != 0) {
          // The first allowed endpoint with its own port is used; later ones are ignored.
          if (!connect_to)
            connect_to = host + ":" + port_of(url) + ":" + address_text(ep.address()) + ":" + std::to_string(ep.port());
          continue;
        }
        list += (list.empty() ? "" : ",") + address_text(ep.address());
      }
      if (list.empty() && !connect_to) return std::unexpected(E::of(E::Kind::blocked));
      // In curl's form "host:port:address,address". It answers curl's lookup in advance, so the
      // name isn't resolved a second time with a possibly different result.
      if (!list.empty()) resolve_entry = host + ":" + port_of(url) + ":" + list;
    }
    // The lookup can't be interrupted, so the time it took is checked here.
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(E::of(E::Kind::timeout));

    CURL* easy = curl_easy_init();
    if (!easy) return std::unexpected(E::http("out of memory"));
    Transfer t;
    t.request = &request;
    t.allowed = &options_.address_allowed;
    t.deadline = deadline;
    t.easy = easy;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Accept: " + request.accept).c_str());
    headers = curl_slist_append(headers, "Accept-Language: ar,en;q=0.8");
    curl_slist* resolve = nullptr;
    if (!resolve_entry.empty()) resolve = curl_slist_append(resolve, resolve_entry.c_str());
    curl_slist* connect = nullptr;
    if (connect_to) connect = curl_slist_append(connect, connect_to->c_str());
    const std::string target(url.buffer());
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    curl_easy_setopt(easy, CURLOPT_URL, target.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // An empty proxy also overrides the proxy environment variables. Through a proxy,
    // `on_open_socket` would see the proxy's address instead of the destination's.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    // Redirects must come back to this loop, where the new URL is checked and its host resolved
    // and filtered.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for time-outs, which doesn't work in a process with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Empty offers each encoding this curl supports and has it decoded, so `on_body` counts
    // decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    // At least 1, because curl takes 0 as no time-out.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &t);
    if (resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    if (connect) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect);
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(easy, CURLOPT_CAINFO, ca);
    const CURLcode rc = curl_easy_perform(easy);
    // Status and connection time have to be read before the cleanup destroys the handle.
    const long status = status_of(easy);
    curl_off_t connected_us = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_us);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    curl_slist_free_all(connect);

    // The flags go first because curl's code alone would turn these cases into a plain `http`
    // error. If another address worked after a refused one, `rc` is `CURLE_OK` and the answer
    // counts.
    if (t.blocked_at_connect && rc != CURLE_OK) return std::unexpected(E::of(E::Kind::blocked));
    // The deadline, not the connection time-out, ended the transfer.
    if (t.timed_out || (rc == CURLE_OPERATION_TIMEDOUT &&
                        (connected_us > 0 || std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >= deadline)))
      return std::unexpected(E::of(E::Kind::timeout));
    if (t.wrong_type) return std::unexpected(E::of(E::Kind::not_html));
    if (t.too_large) return std::unexpected(E::http("too large"));
    // A write error with `cut` set is the intended stop at the limit, and the part read so far is
    // used.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.cut)) return std::unexpected(E::http(curl_easy_strerror(rc)));
    if (status >= 300 && status < 400 && !t.location.empty()) {
      // `visited` counts requests, the first included: after three redirects it is 4, and a fourth
      // redirect fails.
      if (visited >= 4) return std::unexpected(E::http("too many redirects"));
      auto ref = boost::urls::parse_uri_reference(t.location);
      if (!ref) return std::unexpected(E::http("redirect without a valid address"));
      boost::urls::url next;
      // `Location` may be relative, so it is resolved against the URL of this hop, not the first
      // one.
      if (auto r = boost::urls::resolve(url, *ref, next); !r) return std::unexpected(E::http("redirect without a valid address"));
      next.remove_fragment();
      if (!is_allowed_preview_url(next)) return std::unexpected(E::of(E::Kind::blocked));
      url = std::move(next);
      ++visited;
      continue;
    }
    if (status != 200) return std::unexpected(E::http("status " + std::to_string(status)));
    // Needed again for an empty body, for which `on_body` never ran its check.
    if (request.content_type_ok && !request.content_type_ok(t.content_type))
      return std::unexpected(E::of(E::Kind::not_html));
    GuardedAnswer answer;
    answer.status = 200;
    answer.content_type = std::move(t.content_type);
    answer.final_url = std::string(url.buffer());
    answer.body = std::move(t.body);
    return answer;
  }
}

Task<std::expected<GuardedAnswer, LinkPreviewError>> LinkPreviewClient::fetch(const boost::urls::url& url,
                                                                              GuardedRequest request) {
  // The job runs on another thread, so it owns copies of its inputs, and `self` keeps the client
  // alive until it ends.
  co_return co_await run_blocking(blocking_, [self = shared_from_this(), url = boost::urls::url(url), request = std::move(request)] {
    return self->fetch_now(url, request);
  });
}

}  // namespace murmelo::core
