// The guarded preview client against a plain HTTP server on this machine. The server
// is reached only through the injected resolver and address rule (loopback is refused
// by the real rule); private answers of the resolver, redirects to private addresses,
// a name that changes its answer, and every limit are tested on the real client.

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/url/parse.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "chat/previews/address_rules.h"
#include "chat/previews/guarded_client.h"
#include "chat/previews/preview.h"
#include "runtime/runtime.h"

namespace murmelo::core {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One answer per path; a handler writes the whole response to the socket.
class PageServer {
 public:
  using Handler = std::function<void(tcp::socket&)>;
  // Port 0 lets the system pick a free port. The acceptor already listens before the thread
  // starts, so `port` is valid and a client can connect as soon as the constructor returns. The
  // thread is started in the body, when all members, also those declared after it, exist.
  PageServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { loop(); });
  }
  // `accept` blocks, so setting `stop_` alone would not end the loop; the connection made here
  // wakes it. The loop's thread is joined before the workers because it is the one that adds to
  // `workers_`. Joining the workers waits for handlers that are still writing.
  ~PageServer() {
    stop_ = true;
    boost::system::error_code ec;
    tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& t : workers_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Worker threads read `routes_` without a lock, so register a path before requesting it and
  // while no other request is being looked up. A second handler for the same path replaces the
  // first.
  void on(std::string path, Handler h) { routes_[std::move(path)] = std::move(h); }
  // `headers` is pasted in as it stands, so each header in it must end with its own \r\n. The
  // handler captures copies and can outlive the arguments.
  static Handler answer(unsigned status, std::string headers, std::string body) {
    return [=](tcp::socket& s) {
      std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
                      "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      boost::system::error_code ec;
      // The error is dropped because a client may hang up early, for instance once it has read up
      // to its limit. An exception leaving a worker thread would end the whole process.
      asio::write(s, asio::buffer(r), ec);
    };
  }
  static Handler html(std::string body) { return answer(200, "Content-Type: text/html; charset=utf-8\r\n", body); }
  // `to` goes out unchanged, so it can be a full URL or just a path for the client to resolve.
  static Handler redirect(std::string to) { return answer(302, "Location: " + to + "\r\n", ""); }

 private:
  void loop() {
    while (!stop_) {
      tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      // After the destructor's wake-up connection this returns to the loop's condition, which is
      // then false.
      if (ec || stop_) continue;
      // One thread per connection keeps a slow handler from holding up later requests.
      workers_.emplace_back([this, s = std::move(s)]() mutable { serve(s); });
    }
  }
  void serve(tcp::socket& s) {
    asio::streambuf buf;
    boost::system::error_code ec;
    asio::read_until(s, buf, "\r\n\r\n", ec);
    if (ec) return;
    std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
    const auto sp = head.find(' ');
    // Takes what lies between the first two spaces. For "GET /a HTTP/1.1" `sp` is 3 and the next
    // space is at 6, so two characters from index 4 give "/a". The Host header is not looked at,
    // so every test name that resolves to this server shares the same routes.
    const auto path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    auto it = routes_.find(path);
    if (it == routes_.end()) answer(404, "", "no")(s);
    else it->second(s);
    s.shutdown(tcp::socket::shutdown_both, ec);
  }

  // Declared before the acceptor, which uses it, so it is built first and destroyed last.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::map<std::string, Handler> routes_;
  // Atomic because the destructor sets it on one thread while the loop reads it on another.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;
};

// Builds a flat grey image in memory, four bytes per pixel. stb hands over the encoded data
// through a plain function pointer, so the lambda captures nothing and gets `out` as its context
// argument.
std::string png_bytes(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 128);
  std::string out;
  stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                         &out, w, h, 4, px.data(), w * 4);
  return out;
}

class GuardedClientTest : public ::testing::Test {
 protected:
  GuardedClientTest() {
    LinkPreviewClientOptions o;
    o.page_deadline = std::chrono::milliseconds(1500);
    o.image_deadline = std::chrono::milliseconds(1500);
    // The URLs in the tests name no port, and the client refuses ports such as 8080. The server's
    // real port therefore reaches the client through the endpoint the resolver returns.
    const auto local = tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port());
    // The resolver writes to the fixture's `resolved`, so the client must not look up names after
    // the fixture is gone.
    o.resolver = [this, local](const std::string& host)
        -> std::expected<std::vector<tcp::endpoint>, std::string> {
      // Counted before the host is examined, so the first lookup of rebind.test sees 1 and gets
      // the server, and later ones get only private addresses.
      ++resolved[host];
      if (host == "site.test" || host == "www.site.test") return std::vector<tcp::endpoint>{local};
      if (host == "private.test") return std::vector<tcp::endpoint>{{asio::ip::make_address("10.0.0.7"), 0}};
      if (host == "mixed.test")
        return std::vector<tcp::endpoint>{{asio::ip::make_address("192.168.1.4"), 0}, local};
      if (host == "rebind.test") {
        if (resolved[host] == 1) return std::vector<tcp::endpoint>{local};
        return std::vector<tcp::endpoint>{{asio::ip::make_address("10.9.9.9"), 0},
                                          {asio::ip::make_address("169.254.169.254"), 0}};
      }
      return std::unexpected(std::string("name not known"));
    };
    // The test server's own address is let through; everything else by the real rule.
    o.address_allowed = [local](const asio::ip::address& a) {
      return a == local.address() || is_public_address(a);
    };
    auto built = LinkPreviewClient::create(runtime.blocking_pool(), o);
    client = *built;
  }
  // Runs before the members are destroyed, so the server, the client and `resolved` still exist
  // while the runtime shuts down.
  ~GuardedClientTest() override { runtime.shutdown(); }

  // Calls the client directly on the test's thread, without the runtime. The URL is parsed and
  // dereferenced unchecked, so it has to be a valid one.
  std::expected<GuardedAnswer, LinkPreviewError> page(std::string url) {
    GuardedRequest r;
    r.accept = "text/html";
    r.limit = kMaxPageBytes;
    r.deadline = client->options().page_deadline;
    // A prefix match, so "text/html; charset=utf-8" passes as well.
    r.content_type_ok = [](std::string_view ct) { return ct.starts_with("text/html"); };
    return client->fetch_now(*boost::urls::parse_uri(url), r);
  }
  // An empty result has two meanings, told apart by `last_error`: unset when the text had no link
  // to fetch, set when the fetch or the page failed. Each call overwrites it, so check it before
  // the next preview.
  std::optional<LinkPreviewDraft> preview(std::string text) {
    auto r = runtime.block_on(fetch_link_preview(client, std::move(text)));
    last_error = r ? std::nullopt : std::optional(r.error());
    return r ? *r : std::nullopt;
  }

  PageServer server;
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::shared_ptr<LinkPreviewClient> client;
  std::map<std::string, int> resolved;
  std::optional<LinkPreviewError> last_error;
};

using Kind = LinkPreviewError::Kind;

TEST_F(GuardedClientTest, RefusedDestinations) {
  server.on("/to-private", PageServer::redirect("http://10.0.0.1/"));
  server.on("/to-loopback", PageServer::redirect("http://127.0.0.1/"));
  server.on("/to-port", PageServer::redirect("http://site.test:8080/"));
  server.on("/to-ftp", PageServer::redirect("ftp://site.test/"));
  server.on("/to-private-name", PageServer::redirect("http://private.test/"));
  server.on("/self", PageServer::redirect("http://rebind.test/page"));
  // With this route in place, a client that kept using the first answer for rebind.test would get
  // a good page, and the case would fail.
  server.on("/page", PageServer::html("<title>T</title>"));
  const std::vector<std::string> refused = {
      "http://localhost/",         "http://127.0.0.1/",        "http://[::1]/",
      "http://10.0.0.1/",          "http://site.test:8080/",   "http://private.test/",
      "http://site.test/to-private", "http://site.test/to-loopback", "http://site.test/to-port",
      "http://site.test/to-ftp",   "http://site.test/to-private-name",
      // The name answered the test server first, a private address at the redirect.
      "http://rebind.test/self",
  };
  for (const auto& url : refused) {
    auto r = page(url);
    ASSERT_FALSE(r) << url;
    // The kind matters: a failed connection or a timeout would also be an error, but would not
    // show that the rule stopped the request.
    EXPECT_EQ(r.error().kind, Kind::blocked) << url;
  }
  EXPECT_EQ(resolved.count("localhost"), 0u);  // refused before any lookup
  // A name with a private and an allowed address goes to the allowed one only.
  server.on("/", PageServer::html("<title>Mixed</title>"));
  EXPECT_TRUE(page("http://mixed.test/"));
}

// The address of the connection itself is judged again: a rule that lets the resolved
// answer through and then refuses the same address at connect time stops the fetch.
TEST_F(GuardedClientTest, TheConnectedAddressIsCheckedAgain) {
  server.on("/page", PageServer::html("<title>T</title>"));
  // Copying the options keeps the test's resolver, so only the address rule differs.
  LinkPreviewClientOptions o = client->options();
  auto calls = std::make_shared<std::atomic<int>>(0);
  // Allows the first address it is asked about and refuses all later ones. site.test resolves to a
  // single address, so the first question is about the lookup's answer. The counter is shared so
  // that copies of the function count together.
  o.address_allowed = [calls](const asio::ip::address&) { return calls->fetch_add(1) == 0; };
  auto strict = *LinkPreviewClient::create(runtime.blocking_pool(), o);
  GuardedRequest r;
  r.accept = "text/html";
  r.limit = kMaxPageBytes;
  r.deadline = std::chrono::milliseconds(1500);
  auto answer = strict->fetch_now(*boost::urls::parse_uri("http://site.test/page"), r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, Kind::blocked);
  // Shows that the refusal came from a second check and not from the first.
  EXPECT_GE(calls->load(), 2);
}

TEST_F(GuardedClientTest, RedirectsStatusesAndTypes) {
  server.on("/r1", PageServer::redirect("/r2"));
  server.on("/r2", PageServer::redirect("http://www.site.test/r3"));
  server.on("/r3", PageServer::redirect("/final"));
  server.on("/final", PageServer::html("<title>Final</title>"));
  server.on("/r0", PageServer::redirect("/r1"));
  server.on("/json", PageServer::answer(200, "Content-Type: application/json\r\n", "{}"));
  server.on("/none", PageServer::answer(200, "", "<title>x</title>"));
  server.on("/empty", PageServer::answer(204, "Content-Type: text/html\r\n", ""));
  // Three redirects are followed: /r1 to /r2, to /r3 on the www host, to /final. The last Location
  // is only a path and stays on the www host. Starting at /r0 makes it four, which is refused.
  auto three = page("http://site.test/r1");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->final_url, "http://www.site.test/final");
  auto four = page("http://site.test/r0");
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error(), LinkPreviewError::http("too many redirects"));
  EXPECT_EQ(page("http://site.test/missing").error(), LinkPreviewError::http("status 404"));
  // The type is text/html here, so the status alone causes the failure, although 204 counts as
  // success in HTTP.
  EXPECT_EQ(page("http://site.test/empty").error().display(), "http: status 204");
  EXPECT_EQ(page("http://site.test/json").error().kind, Kind::not_html);
  // A missing Content-Type is refused like a wrong one, even though the body is HTML.
  EXPECT_EQ(page("http://site.test/none").error().kind, Kind::not_html);
  // A failure's text never names the address.
  auto unknown = page("http://unknown.test/secret-path");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display().find("unknown.test"), std::string::npos);
}

TEST_F(GuardedClientTest, BodyLimitsAndDeadlines) {
  // 614400 bytes, more than a page may have. The body is cut at the limit and the fetch still
  // succeeds, although Content-Length announced the full size.
  std::string big(600 * 1024, 'a');
  server.on("/big", PageServer::html(big));
  auto cut = page("http://site.test/big");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->body.size(), kMaxPageBytes);
  server.on("/slow", [](tcp::socket& s) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n";
    boost::system::error_code ec;
    asio::write(s, asio::buffer(head), ec);
    // Sends 10 bytes every 100 ms for up to 4 seconds, against a deadline of 1.5 seconds. Data
    // keeps arriving, so a timeout that started anew with each read would not fire; the deadline
    // has to cover the whole fetch. The loop ends early once the client has closed the connection.
    for (int i = 0; i < 40 && !ec; ++i) {
      asio::write(s, asio::buffer(std::string(10, 'x')), ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto slow = page("http://site.test/slow");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, Kind::timeout);
}

TEST_F(GuardedClientTest, PreviewsEndToEnd) {
  const std::string image = png_bytes(640, 320);
  server.on("/article",
            PageServer::html(R"(<head><meta property="og:title" content="Article"><meta property="og:image" content="/img.png"></head>)"));
  server.on("/img.png", PageServer::answer(200, "Content-Type: image/png\r\n", image));
  // The scheme in capitals and the closing full stop check that the link is cleaned before it is
  // fetched.
  auto d = preview("read HTTP://www.site.test/article.");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->url, "http://www.site.test/article");
  EXPECT_EQ(d->title, "Article");
  EXPECT_EQ(d->site_name, "site.test");
  ASSERT_TRUE(d->image);
  // The 640 by 320 image is scaled to half, keeping its proportions, and the draft gives the
  // scaled size.
  EXPECT_EQ(d->image_width, 320);
  EXPECT_EQ(d->image_height, 160);

  // Images too big, broken or refused leave the page's fields.
  server.on("/giant", PageServer::html(R"(<title>Giant</title><meta property="og:image" content="/giant.png">)"));
  server.on("/giant.png", PageServer::answer(200, "Content-Type: image/png\r\n", std::string(3 * 1024 * 1024, 'x')));
  server.on("/broken", PageServer::html(R"(<title>Broken</title><meta property="og:image" content="/broken.png">)"));
  // 100 bytes still hold the PNG signature and the header with the size, but not all of the pixel
  // data. The size could thus be read although decoding fails, which is why the width is checked
  // to be unset below.
  server.on("/broken.png", PageServer::answer(200, "Content-Type: image/png\r\n", image.substr(0, 100)));
  server.on("/inner", PageServer::html(R"(<title>Inner</title><meta property="og:image" content="http://10.0.0.2/i.png">)"));
  for (const char* path : {"giant", "broken", "inner"}) {
    auto p = preview(std::string("http://site.test/") + path);
    ASSERT_TRUE(p) << path;
    EXPECT_TRUE(p->title) << path;
    EXPECT_FALSE(p->image) << path;
    EXPECT_FALSE(p->image_width) << path;
  }
  // Nothing to show, no link, a refused link: no preview.
  server.on("/site-only", PageServer::html(R"(<meta property="og:site_name" content="Only">)"));
  EXPECT_FALSE(preview("http://site.test/site-only"));
  EXPECT_EQ(last_error->kind, Kind::empty);
  EXPECT_FALSE(preview("no link here"));
  // Also shows that the error of the preview before was cleared: a text without a link is no
  // failure.
  EXPECT_FALSE(last_error);
  EXPECT_FALSE(preview("http://user:pw@site.test/article"));
  EXPECT_FALSE(preview("http://127.0.0.1/article"));
  EXPECT_EQ(last_error->kind, Kind::blocked);
}

}  // namespace
}  // namespace murmelo::core
