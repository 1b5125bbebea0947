/*
 * Runs HTTP requests through curl's multi interface on an Asio strand. An HttpRequest collects
 * method, address, headers and body; start copies them into a Transfer with its own easy handle
 * and posts it to the strand, where Multi adds it to curl. curl then asks through on_socket and
 * on_timer for what to watch, and the Asio handlers report back through act, which also collects
 * finished transfers. A transfer leaves the map in finish or cancel, which complete its waiter.
 * The maps and curl handles have no lock: once a transfer is posted, only the strand may touch
 * them.
 */
#include "api/http_client.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "text/ascii.h"
#include "url/percent.h"

namespace murmelo::core {
namespace net = boost::asio;

namespace {

// OPENSSL_cleanse is used because a plain memset just before the memory is freed may be optimized
// away. The length stays as it was; only the bytes are overwritten.
void cleanse(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
}

// A carriage return or line feed in a value would end the header line and let the rest pass as
// another header. Tab and 0x20 to 0x7E pass, so 0x7F and every byte of a non-ASCII UTF-8 character
// are refused; an empty value passes.
bool header_value_ok(std::string_view v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// "X-Id" passes, while "X Id", "X:Id" and the empty name do not.
bool header_name_ok(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n) {
    // RFC 9110 token characters.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Also takes the line ending that curl leaves on each header line. The result points into the
// caller's bytes and must not outlive them.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// curl's global state must be set up before any handle is made; call_once makes clients built at
// the same time on other threads wait until that is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string form_encode(std::string_view text) { return url::percent_encode_form(text); }

// ---- HttpRequest ----

HttpRequest::HttpRequest(std::shared_ptr<HttpClient> client, std::string method, std::string url)
    : client_(std::move(client)), method_(std::move(method)), url_(std::move(url)) {}

// Wipes only the request's own copies. The Transfer made from it wipes its copies in its own
// destructor, so the request may go while the transfer still runs.
HttpRequest::~HttpRequest() {
  for (auto& h : headers_) {
    if (h.sensitive) cleanse(h.value);
  }
  // A body may hold a password or a code, an address a key in its path.
  if (body_) cleanse(*body_);
  cleanse(url_);
}

// A bad header does not throw: the reason is kept in build_error_, and start then fails the
// request before curl sees it. After the first error later headers are not stored either, and a
// sensitive value is wiped at once because the destructor would never find it in headers_.
HttpRequest& HttpRequest::header(std::string name, std::string value, bool sensitive) {
  if (!header_name_ok(name)) {
    fail_build("header name is not a token");
  } else if (!header_value_ok(value)) {
    fail_build("header value holds a byte that a header cannot carry");
  }
  if (build_error_) {
    if (sensitive) cleanse(value);
    return *this;
  }
  headers_.push_back(HttpHeader{std::move(name), std::move(value), sensitive});
  return *this;
}

HttpRequest& HttpRequest::body(std::string bytes, std::string_view content_type) {
  body_ = std::move(bytes);
  // A Content-Type set before this call wins. One set afterwards is added as a second line,
  // because header appends and does not replace.
  if (!has_header("content-type")) header("Content-Type", std::string(content_type));
  return *this;
}

HttpRequest& HttpRequest::framed_body(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t frame_bytes,
                                      std::function<void(std::uint64_t)> on_frame) {
  // on_read divides by the frame size, so zero becomes one.
  frames_ = Frames{std::move(bytes), frame_bytes == 0 ? 1 : frame_bytes, std::move(on_frame)};
  return *this;
}

// Picks the separator from what the address already has: "/a" gets "?k=v", "/a?" gets "k=v", and
// "/a?x=1" gets "&k=v". Key and value are both encoded, so an ampersand inside a value cannot
// start a new pair.
HttpRequest& HttpRequest::query(std::string_view key, std::string_view value) {
  auto q = url_.find('?');
  if (q == std::string::npos) {
    url_.push_back('?');
  } else if (q + 1 < url_.size()) {
    url_.push_back('&');
  }
  url_ += form_encode(key);
  url_.push_back('=');
  url_ += form_encode(value);
  return *this;
}

void HttpRequest::fail_build(std::string why) {
  // The first reason is kept, since later ones may only follow from it.
  if (!build_error_) build_error_ = std::move(why);
}

// The sink gets the body of a 2xx answer piece by piece and that body is not held to the size cap;
// returning false ends the transfer. It takes precedence over drop_success_body, because on_body
// tests it first.
HttpRequest& HttpRequest::stream_body(std::function<bool(std::string_view)> sink) {
  sink_ = std::move(sink);
  return *this;
}

HttpRequest& HttpRequest::drop_success_body() {
  drop_success_body_ = true;
  return *this;
}

bool HttpRequest::has_header(std::string_view name) const {
  auto want = text::ascii_lower(name);
  for (const auto& h : headers_) {
    if (text::ascii_lower(h.name) == want) return true;
  }
  return false;
}

// on_header stores names in lower case and the comparison is exact, so "Content-Type" would find
// nothing. The first match is returned when a header repeats, as a view into this response.
std::optional<std::string_view> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return std::string_view(value);
  }
  return std::nullopt;
}

// ---- the curl side, all on the client's strand ----

struct HttpClient::Transfer {
  // Key in Multi::transfers. Late timers and cancels carry the id instead of a pointer, so they
  // find nothing once the transfer is gone.
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  std::string body;
  std::optional<HttpRequest::Frames> frames;
  std::size_t framed_sent = 0;  // bytes of the framed body handed to curl
  std::shared_ptr<detail::Waiter<HttpResult>> waiter;
  std::function<bool(std::string_view)> sink;
  // Most body bytes accepted; a body of exactly this size still passes. It also bounds a dropped
  // 2xx body, but not one streamed to the sink.
  std::size_t cap = 0;
  HttpResponse response;
  bool head_done = false;
  bool too_large = false;
  bool drop_success_body = false;
  bool cut_short = false;      // a dropped 2xx body over the cap ended the transfer
  std::size_t dropped = 0;     // bytes of a 2xx body seen and not kept
  int sends = 0;               // times curl was about to send the request
  bool resend_refused = false;
  // The read time limit: restarted by every piece of data.
  std::unique_ptr<net::steady_timer> idle;
  std::chrono::steady_clock::time_point last_data;
  char error[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    // The easy handle goes first, because it still points at the header list, the body and the
    // error buffer freed below.
    if (easy) curl_easy_cleanup(easy);
    // Header lines may hold the bearer token.
    for (auto* h = headers; h; h = h->next) OPENSSL_cleanse(h->data, std::strlen(h->data));
    // A request body may hold a password, the address a key in its path.
    cleanse(body);
    cleanse(url);
    curl_slist_free_all(headers);
  }
};

// Watches one of curl's sockets through Asio without owning it. The map and each queued handler
// share it, so it outlives its removal from the map until the last handler has run; alive tells
// such a handler to do nothing.
struct HttpClient::Socket {
  explicit Socket(const net::strand<Executor>& strand, curl_socket_t fd) : descriptor(strand), fd(fd) {
    descriptor.assign(fd);
  }
  net::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = 0;  // CURL_POLL_IN / OUT bits
  bool reading = false;
  bool writing = false;
  bool kick_pending = false;
  bool alive = true;
  void stop() {
    alive = false;
    boost::system::error_code ignored;
    descriptor.cancel(ignored);
    (void)descriptor.release();  // curl owns and closes the socket
  }
};

// Ties one curl multi handle to the strand. It belongs to the client and refers back to it, so
// handlers that may run later hold a weak pointer and give up when the client is gone.
struct HttpClient::Multi {
  Multi(HttpClient& owner, const net::strand<Executor>& strand) : client(owner), strand(strand), timer(strand) {}

  HttpClient& client;
  net::strand<Executor> strand;
  CURLM* handle = nullptr;
  net::steady_timer timer;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets;
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;

  std::weak_ptr<HttpClient> weak() { return client.weak_from_this(); }

  // curl's callbacks; they run inside curl calls made on the strand.
  static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
    auto* self = static_cast<Multi*>(user);
    // curl says this before it closes the descriptor. The descriptor must leave Asio's reactor
    // now, as the system may give the same number to the next socket.
    if (what == CURL_POLL_REMOVE) {
      if (auto it = self->sockets.find(fd); it != self->sockets.end()) {
        it->second->stop();
        self->sockets.erase(it);
      }
      return 0;
    }
    auto& socket = self->sockets[fd];
    if (!socket) socket = std::make_shared<Socket>(self->strand, fd);
    // The value is a set of bits: in is 1, out is 2 and both is 3, so arm can test each direction
    // separately.
    socket->wanted = what;
    self->arm(socket);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* self = static_cast<Multi*>(user);
    if (timeout_ms < 0) {
      self->timer.cancel();
      return 0;
    }
    // Even a timeout of zero goes through the timer, because curl must not be called again from
    // inside its own callback. Setting a new expiry also cancels the wait before it, whose handler
    // then returns on the error code.
    self->timer.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer.async_wait([weak = self->weak()](boost::system::error_code ec) {
      if (ec) return;
      if (auto client = weak.lock()) client->multi_->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  // Called before every send of the request. curl sends again on a fresh connection
  // when a reused one closes without an answer; the service may have acted on the
  // first, so the second is refused and the call fails as a lost connection.
  static int on_prereq(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (++t->sends == 1) return CURL_PREREQFUNC_OK;
    t->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }

  // Hands the framed body over, never past the end of the current frame, and reports
  // each frame once its last byte is out.
  static size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const auto& f = *t->frames;
    const std::size_t total = f.bytes ? f.bytes->size() : 0;
    if (t->framed_sent >= total) return 0;
    // With 10 bytes in frames of 4, the ends are 4, 8 and then min(10, 12) = 10. If curl offers
    // room for 3 bytes at the start, the first call hands over 3 and the next only 1, and
    // on_frame(4) follows.
    std::size_t frame_end = std::min(total, (t->framed_sent / f.frame_bytes + 1) * f.frame_bytes);
    std::size_t n = std::min(size * count, frame_end - t->framed_sent);
    std::memcpy(buffer, f.bytes->data() + t->framed_sent, n);
    t->framed_sent += n;
    if (t->framed_sent == frame_end && f.on_frame) f.on_frame(t->framed_sent);
    return n;
  }

  // curl rewinds a body before it would send the request again; the resend itself is
  // then refused by on_prereq, so the failure reads as a lost connection.
  static int on_seek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t total = t->frames->bytes ? t->frames->bytes->size() : 0;
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > total) return CURL_SEEKFUNC_CANTSEEK;
    t->framed_sent = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  static bool success_status(Transfer* t) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    return code >= 200 && code <= 299;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_data = std::chrono::steady_clock::now();
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new status line (after an interim 1xx answer too) starts a new head.
      t->response.headers.clear();
      t->head_done = false;
      return line.size();
    }
    auto content = trim(line);
    if (content.empty()) {
      // The blank line closes the head. After an interim 1xx it does not count, as the real status
      // line is still to come.
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) t->head_done = true;
      return line.size();
    }
    auto colon = content.find(':');
    if (colon == std::string_view::npos) return line.size();
    auto name = text::ascii_lower(trim(content.substr(0, colon)));
    auto value = std::string(trim(content.substr(colon + 1)));
    if (name == "content-length" && !t->sink) {
      // An announced body over the cap fails before any of it is read.
      char* end = nullptr;
      unsigned long long n = std::strtoull(value.c_str(), &end, 10);
      // Text after the digits makes the announcement unusable, and on_body then counts the real
      // bytes. A number too large for the type becomes its maximum and so still reads as over an
      // ordinary cap.
      if (end && *end == '\0' && n > t->cap) {
        if (t->drop_success_body && success_status(t)) {
          t->cut_short = true;
        } else {
          t->too_large = true;
        }
        // Returning fewer bytes than curl passed aborts the transfer; the flag set above tells
        // finish whether that means success or a body that is too large.
        return 0;
      }
    }
    t->response.headers.emplace_back(std::move(name), std::move(value));
    return line.size();
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->last_data = std::chrono::steady_clock::now();
    std::size_t n = size * count;
    // Only a 2xx body streams: an error answer's body is its problem record, kept below.
    if (t->sink && success_status(t)) return t->sink(std::string_view(data, n)) ? n : 0;
    if (t->drop_success_body && success_status(t)) {
      // With a cap of 100 and two pieces of 60, the first is swallowed and the second brings the
      // count to 120, which ends the transfer early. finish still reports the 2xx answer, with an
      // empty body.
      t->dropped += n;
      if (t->dropped <= t->cap) return n;
      t->cut_short = true;
      return 0;
    }
    if (t->response.body.size() + n > t->cap) {
      t->too_large = true;
      return 0;
    }
    t->response.body.append(data, n);
    return n;
  }

  // Watches the socket for what curl wants. Asio's reactor reports edges, so once the
  // waits are queued the socket is polled once: readiness that came before the wait
  // (curl left data, or the socket was writable all along) is then not missed.
  void arm(const std::shared_ptr<Socket>& socket, bool check_ready = true) {
    if ((socket->wanted & CURL_POLL_IN) && !socket->reading) {
      socket->reading = true;
      socket->descriptor.async_wait(net::posix::descriptor_base::wait_read,
                                    [weak = weak(), socket](boost::system::error_code ec) {
                                      // Cleared first, since each wait fires once and arm queues a
                                      // new one only while the flag is down.
                                      socket->reading = false;
                                      if (ec == net::error::operation_aborted || !socket->alive) return;
                                      if (auto client = weak.lock()) {
                                        // A wait that failed for another reason is passed on as an
                                        // error event, so that curl itself finds the fault and
                                        // ends the transfer.
                                        client->multi_->act(socket->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_IN);
                                        // act may have made curl drop this very socket through
                                        // on_socket, so alive is tested again before the next
                                        // wait.
                                        if (socket->alive) client->multi_->arm(socket);
                                      }
                                    });
    }
    if ((socket->wanted & CURL_POLL_OUT) && !socket->writing) {
      socket->writing = true;
      socket->descriptor.async_wait(net::posix::descriptor_base::wait_write,
                                    [weak = weak(), socket](boost::system::error_code ec) {
                                      socket->writing = false;
                                      if (ec == net::error::operation_aborted || !socket->alive) return;
                                      if (auto client = weak.lock()) {
                                        client->multi_->act(socket->fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_OUT);
                                        if (socket->alive) client->multi_->arm(socket);
                                      }
                                    });
    }
    // At most one posted check is outstanding for a socket, however often arm is called before it
    // runs.
    if (!check_ready || socket->kick_pending || socket->wanted == 0) return;
    pollfd p{socket->fd, 0, 0};
    if (socket->wanted & CURL_POLL_IN) p.events |= POLLIN;
    if (socket->wanted & CURL_POLL_OUT) p.events |= POLLOUT;
    if (::poll(&p, 1, 0) <= 0 || p.revents == 0) return;
    int events = 0;
    if (p.revents & POLLIN) events |= CURL_CSELECT_IN;
    if (p.revents & POLLOUT) events |= CURL_CSELECT_OUT;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) events |= CURL_CSELECT_ERR;
    socket->kick_pending = true;
    // Posted and not called directly, because arm may be running inside on_socket and so inside a
    // curl call.
    net::post(strand, [weak = weak(), socket, events] {
      socket->kick_pending = false;
      if (!socket->alive) return;
      if (auto client = weak.lock()) {
        client->multi_->act(socket->fd, events);
        // Passing false only renews the waits; another poll here could keep posting checks for a
        // socket that stays ready.
        if (socket->alive) client->multi_->arm(socket, false);
      }
    });
  }

  // Every event enters curl here. curl queues the end of a transfer instead of returning it, so
  // the queue is emptied after each action.
  void act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(handle, fd, events, &running);
    collect();
  }

  void collect() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(handle, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* priv = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
      auto* t = static_cast<Transfer*>(priv);
      // The result is passed by value, because finish removes the easy handle and the message is
      // not valid after that.
      finish(t->id, msg->data.result);
    }
  }

  void add(std::unique_ptr<Transfer> t) {
    auto* raw = t.get();
    // Stored before curl gets the handle, so that finish can find it by id if adding fails. The
    // raw pointer stays good because the map takes over the same heap object.
    transfers.emplace(raw->id, std::move(t));
    if (curl_multi_add_handle(handle, raw->easy) != CURLM_OK) {
      finish(raw->id, CURLE_FAILED_INIT);
      return;
    }
    if (auto limit = client.options_.read_timeout) {
      // The quiet time counts from here, so connecting and sending fall under it; after that
      // on_header and on_body move the mark.
      raw->last_data = std::chrono::steady_clock::now();
      raw->idle = std::make_unique<net::steady_timer>(strand);
      watch_idle(raw->id, *limit);
    }
  }

  // Data only stamps last_data and never resets the timer, which is cheaper for many small pieces.
  // With a limit of 30 s and data 10 s before the timer fires, it waits another 20 s; after a full
  // 30 s of quiet the transfer ends as a timeout.
  void watch_idle(std::uint64_t id, std::chrono::steady_clock::duration wait) {
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    it->second->idle->expires_after(wait);
    it->second->idle->async_wait([weak = weak(), id](boost::system::error_code ec) {
      if (ec) return;
      auto client = weak.lock();
      if (!client) return;
      auto& self = *client->multi_;
      auto found = self.transfers.find(id);
      if (found == self.transfers.end()) return;
      auto limit = *client->options_.read_timeout;
      auto quiet = std::chrono::steady_clock::now() - found->second->last_data;
      if (quiet >= limit) {
        self.finish(id, CURLE_OPERATION_TIMEDOUT);
      } else {
        self.watch_idle(id, limit - quiet);
      }
    });
  }

  void finish(std::uint64_t id, CURLcode code) {
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    // Leaving the map first makes the end happen once: a cancel or timer that arrives later finds
    // no entry, and the waiter is completed a single time.
    transfers.erase(it);
    curl_multi_remove_handle(handle, t->easy);
    --client.active_;
    HttpResult result;
    // Here curl reports a write error that on_header or on_body caused on purpose, and the status
    // and headers are complete enough to count as success.
    if (code != CURLE_OK && t->cut_short) code = CURLE_OK;
    if (t->resend_refused) code = CURLE_GOT_NOTHING;
    if (code == CURLE_OK) {
      long status = 0;
      long version = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
      t->response.status = static_cast<unsigned>(status);
      // Versions are given times ten; whatever is neither 2 nor 3, HTTP/1.0 included, is reported
      // as 11.
      t->response.http_version = version == CURL_HTTP_VERSION_2_0 ? 20 : version == CURL_HTTP_VERSION_3 ? 30 : 11;
      result = std::move(t->response);
    } else {
      TransportFailure f;
      f.curl_code = code;
      f.timeout = code == CURLE_OPERATION_TIMEDOUT;
      f.body_too_large = t->too_large;
      // An over-long Content-Length stops the transfer before head_done is set, so too_large has
      // to be tested as well to count as a body failure.
      f.stage = t->too_large || t->head_done ? TransportFailure::Stage::body : TransportFailure::Stage::send;
      if (code == CURLE_BAD_CONTENT_ENCODING) f.stage = TransportFailure::Stage::decode;
      f.chain.emplace_back(curl_easy_strerror(code));
      if (t->resend_refused) {
        f.chain.emplace_back("the connection closed before an answer; the request is not sent again");
      } else if (t->error[0]) {
        f.chain.emplace_back(t->error);
      }
      result = std::unexpected(std::move(f));
    }
    t->waiter->complete({}, std::move(result));
  }

  // An unknown id is normal: the transfer may have finished while the cancel was waiting on the
  // strand.
  void cancel(std::uint64_t id) {
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    transfers.erase(it);
    curl_multi_remove_handle(handle, t->easy);
    --client.active_;
    t->waiter->complete(net::error::operation_aborted, HttpResult{});
  }
};

HttpClient::HttpClient(Executor executor, HttpClientOptions options)
    : options_(std::move(options)), strand_(net::make_strand(executor)) {
  global_init();
  if (!options_.ca_file) {
    // The environment variable counts only when the options name no file, and an empty one is
    // ignored.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) options_.ca_file = file;
  }
  multi_ = std::make_unique<Multi>(*this, strand_);
  multi_->handle = curl_multi_init();
  curl_multi_setopt(multi_->handle, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
  curl_multi_setopt(multi_->handle, CURLMOPT_SOCKETDATA, multi_.get());
  curl_multi_setopt(multi_->handle, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
  curl_multi_setopt(multi_->handle, CURLMOPT_TIMERDATA, multi_.get());
  curl_multi_setopt(multi_->handle, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
}

// The client must be held by a shared_ptr: start and cancel call shared_from_this, and the
// callbacks reach it through weak_from_this.
std::shared_ptr<HttpClient> HttpClient::create(Executor executor, HttpClientOptions options) {
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(executor), std::move(options)));
}

HttpClient::~HttpClient() {
  // Anything still here was abandoned with its runtime; drop it without completing.
  for (auto& [id, t] : multi_->transfers) curl_multi_remove_handle(multi_->handle, t->easy);
  // Frees the easy handles after they have left the multi handle and before that is cleaned up,
  // the order curl asks for.
  multi_->transfers.clear();
  for (auto& [fd, s] : multi_->sockets) s->stop();
  multi_->sockets.clear();
  curl_multi_cleanup(multi_->handle);
}

// Copies what it needs, so the request may be destroyed on return. Failures found here complete
// the waiter at once on the calling thread; everything later is completed from the strand.
void HttpClient::start(std::uint64_t id, std::shared_ptr<detail::Waiter<HttpResult>> waiter,
                       const HttpRequest& request) {
  auto fail_now = [&](TransportFailure::Stage stage, std::string why) {
    TransportFailure f;
    f.stage = stage;
    f.chain.push_back(std::move(why));
    waiter->complete({}, std::unexpected(std::move(f)));
  };
  if (request.build_error()) return fail_now(TransportFailure::Stage::build, *request.build_error());

  auto t = std::make_unique<Transfer>();
  t->id = id;
  t->waiter = std::move(waiter);
  t->url = request.url();
  t->sink = request.body_sink();
  t->cap = options_.max_body_bytes;
  t->drop_success_body = request.success_body_dropped();
  t->easy = curl_easy_init();
  if (!t->easy) {
    // fail_now uses the waiter parameter by reference, and it was moved into the transfer above,
    // so it has to come back before the failure is reported.
    waiter = std::move(t->waiter);
    return fail_now(TransportFailure::Stage::build, "could not make a transfer");
  }
  CURL* e = t->easy;
  // curl keeps raw pointers to the Transfer and its buffers. They stay valid while the unique_ptr
  // moves into the posted handler and on into the map, because the object itself does not move.
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A redirect comes back as the answer, so the headers are not carried on to another address.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  if (options_.https_only) {
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Waits to see whether a connection being opened can carry several requests before opening
  // another to the same host.
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  if (!options_.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  // Bounds the whole transfer however steadily data flows, whereas watch_idle bounds only the
  // gaps.
  if (options_.total_timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout->count()));
  if (options_.ca_file) {
    curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file->c_str());
    // Clears curl's default certificate directory, so the named file is the one source of roots.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Multi::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Multi::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Multi::on_prereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, t.get());

  const auto& method = request.method();
  // Frames win when a plain body is set too. The bytes are shared and not copied, and on_read
  // feeds them to curl.
  if (request.frames()) {
    t->frames = *request.frames();
    const auto& bytes = t->frames->bytes;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes ? bytes->size() : 0));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Multi::on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, t.get());
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Multi::on_seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, t.get());
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (request.body()) {
    t->body = *request.body();
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
    // curl does not copy this data, so t->body must not change until the transfer ends. The size
    // given above lets the body hold zero bytes.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.data());
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    // States an empty body outright; otherwise a POST would make curl look for its data in a read
    // callback.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    // Setting only the method word would leave curl waiting for a body that a HEAD answer never
    // has.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // No "Expect: 100-continue" pause before larger bodies.
  t->headers = curl_slist_append(t->headers, "Expect:");
  for (const auto& h : request.headers()) {
    std::string line;
    // Reserving the full length keeps append from reallocating, which would leave part of a
    // sensitive value behind in freed memory that the wipe below does not reach.
    line.reserve(h.name.size() + 2 + h.value.size());
    line.append(h.name).append(": ").append(h.value);
    t->headers = curl_slist_append(t->headers, line.c_str());
    if (h.sensitive) cleanse(line);
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  // Counted before the strand has the transfer, and lowered once in finish or cancel. Requests
  // refused above never reach the count.
  ++active_;
  net::post(strand_, [self = shared_from_this(), t = std::move(t)]() mutable { self->multi_->add(std::move(t)); });
}

void HttpClient::cancel(std::uint64_t id) {
  // Posted to the same strand as the add in start, so a cancel made after start returns runs after
  // the transfer is in the map.
  net::post(strand_, [self = shared_from_this(), id] { self->multi_->cancel(id); });
}

}  // namespace murmelo::core
