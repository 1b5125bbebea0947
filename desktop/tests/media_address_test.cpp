// The loopback media address over a real socket: a sealed file read piece by piece for
// every range a media player asks, HEAD, the secret, the methods, empty and odd sizes,
// an address that goes at stop or when another account takes the server, and local
// processes that open many connections and send nothing, or a header byte by byte.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "chat/files/at_rest.h"
#include "commands/files_fetch/media_source.h"
#include "platform/media_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vy::desktop {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace mc = murmelo::core;
using asio::ip::tcp;

// Header names are kept as the server spelled them and the map is case-sensitive, so tests must
// use that spelling. Looking up a missing header with [] gives an empty string, which then fails
// the comparison.
struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

struct Base {
  std::string port;
  std::string secret;
};

Base split(const std::string& address) {
  const std::string prefix = "http://127.0.0.1:";
  EXPECT_TRUE(address.starts_with(prefix)) << address;
  const auto slash = address.find('/', prefix.size());
  return {address.substr(prefix.size(), slash - prefix.size()), address.substr(slash + 1)};
}

// Every call opens a connection of its own. nullopt means that no complete HTTP answer came back,
// whether connecting, writing or reading failed; an error status from the server is still a Reply.
std::optional<Reply> ask(const std::string& port, http::verb method, const std::string& target,
                         std::optional<std::string> range = std::nullopt) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))), ec);
  if (ec) return std::nullopt;
  http::request<http::empty_body> req{method, target, 11};
  req.set(http::field::host, "127.0.0.1");
  // An Origin is sent as a web page would send it, so that the ranges test can check that no
  // Access-Control header comes back in return.
  req.set(http::field::origin, "vy-app://localhost");
  if (range) req.set(http::field::range, *range);
  http::write(socket, req, ec);
  if (ec) return std::nullopt;
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raised to 64 MiB, as the parser's default limit could cut off a whole file sent in one answer.
  parser.body_limit(64u << 20);
  // The answer to HEAD states a Content-Length but carries no body. Without this the parser would
  // wait for bytes that never come.
  if (method == http::verb::head) parser.skip(true);
  http::read(socket, buffer, parser, ec);
  if (ec) return std::nullopt;
  Reply r;
  r.status = static_cast<int>(parser.get().result_int());
  for (const auto& f : parser.get()) r.headers[std::string(f.name_string())] = std::string(f.value());
  r.body = parser.get().body();
  return r;
}

// Fills the text with a fixed pattern instead of one repeated byte, so reading from the wrong
// place shows. Byte 7, for example, is (917 + 1) & 0xff = 150. The pattern repeats after 896
// bytes, which does not divide 65536, so a slip of 64 KiB shows as well.
std::string plain_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

// One id serves three purposes: it goes into the file's key, its name on disk and the path asked
// for.
const murmelo::json::Uuid kUpload = *murmelo::json::Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");

struct MediaAddressTest : ::testing::Test {
  // Members are destroyed in reverse order, so the server goes before the runtime it runs on, and
  // the folder with the sealed file goes after both.
  vy::testing::TempDir tmp;
  mc::Runtime runtime;
  platform::MediaServer server;
  // Several pieces and many chunks, ending inside one.
  const std::string plain = plain_of(3 * platform::kMediaPiece + 70001);

  mc::VideoStream sealed() {
    std::array<std::uint8_t, 32> local{};
    for (std::size_t i = 0; i < local.size(); ++i) local[i] = static_cast<std::uint8_t>(7 + i);
    const mc::FileKey key = *mc::derive_at_rest_key(local, kUpload);
    const auto path = tmp / (kUpload.to_string() + ".mp4");
    auto kept = mc::keep_sealed_copy(mc::StagedSource::bytes(std::vector<std::uint8_t>(plain.begin(), plain.end())),
                                     path, key);
    EXPECT_TRUE(kept.has_value());
    // The size given is that of the plaintext, because the ranges count plaintext bytes and not
    // those of the encrypted file on disk.
    return mc::VideoStream{"video/mp4", path, plain.size(), key};
  }

  // A server whose "v/<upload>" is the sealed file and "a/<upload>" a small sound.
  Base start(const std::string& owner = "ann", std::optional<platform::MediaLimits> limits = std::nullopt) {
    if (limits) server.set_limits(*limits);
    // The handler is called long after this function has returned, so it shares ownership of the
    // stream instead of referring to a local.
    auto video = std::make_shared<mc::VideoStream>(sealed());
    auto pool = &runtime.blocking_pool();
    auto address = server.start(
        runtime.executor(), owner,
        [video, pool](std::string path, std::optional<std::string> range) -> mc::Task<platform::MediaAnswer> {
          // The path arrives without the secret and without a leading slash, which is why the
          // comparisons start at "v/" and "a/".
          if (path == "v/" + kUpload.to_string()) co_return stream_answer(*video, range, pool);
          // An item with no bytes at all is given as a null pointer and must be answered as an
          // empty sound.
          if (path == "a/empty") co_return item_answer(mc::WholeItem{"audio/ogg", nullptr}, range);
          if (path == "a/one") {
            auto one = std::make_shared<const std::vector<std::byte>>(1, std::byte{0x4f});
            co_return item_answer(mc::WholeItem{"audio/ogg", one}, range);
          }
          if (path == "a/picture") {
            auto png = std::make_shared<const std::vector<std::byte>>(8, std::byte{0x89});
            co_return item_answer(mc::WholeItem{"image/png", png}, range);
          }
          co_return platform::MediaAnswer::bare(404);
        });
    EXPECT_TRUE(address.has_value());
    return split(address.value_or(""));
  }
};

TEST_F(MediaAddressTest, RangesOfASealedFileAreItsPlaintext) {
  const Base base = start();
  const std::string target = "/" + base.secret + "/v/" + kUpload.to_string();
  const std::uint64_t n = plain.size();
  struct Case {
    std::optional<std::string> range;
    int status;
    // Both ends are part of the range, as in the HTTP header, so a body is end - start + 1 bytes
    // long: "bytes=0-1" is two bytes.
    std::uint64_t start, end;  // inclusive
  } cases[] = {
      {std::nullopt, 200, 0, n - 1},
      {"bytes=0-", 206, 0, n - 1},
      {"bytes=0-1", 206, 0, 1},
      {"bytes=65530-65545", 206, 65530, 65545},  // across a chunk's end
      {"bytes=" + std::to_string(n / 2) + "-", 206, n / 2, n - 1},  // a seek to the middle
      {"bytes=-100", 206, n - 100, n - 1},
      {"bytes=10-" + std::to_string(n + 5000), 206, 10, n - 1},
      {"bytes=" + std::to_string(n - 1) + "-", 206, n - 1, n - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.value_or("(whole)"));
    auto r = ask(base.port, http::verb::get, target, c.range);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, plain.substr(c.start, c.end - c.start + 1));
    EXPECT_EQ(r->headers["Content-Type"], "video/mp4");
    EXPECT_EQ(r->headers["Cache-Control"], "no-store");
    EXPECT_EQ(r->headers["Accept-Ranges"], "bytes");
    if (c.status == 206) {
      EXPECT_EQ(r->headers["Content-Range"],
                "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/" + std::to_string(n));
    }
    for (const auto& [name, value] : r->headers) EXPECT_FALSE(name.starts_with("Access-Control")) << name;
  }
  // None of these can be served: the first starts at n, one past the last byte, the second runs
  // backwards, the third asks for two ranges and the last uses another unit. The answer is 416
  // with the full size, so the player can ask again correctly.
  for (const std::string& bad : std::vector<std::string>{"bytes=" + std::to_string(n) + "-", "bytes=5-2", "bytes=0-1,4-5", "items=0-1"}) {
    SCOPED_TRACE(bad);
    auto r = ask(base.port, http::verb::get, target, bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 416);
    EXPECT_EQ(r->headers["Content-Range"], "bytes */" + std::to_string(n));
    EXPECT_TRUE(r->body.empty());
  }
}

TEST_F(MediaAddressTest, HeadTellsTheSizeWithoutTheBody) {
  const Base base = start();
  // Content-Length must be that of the range and not of the file: from byte 100 to the end there
  // are size - 100 bytes.
  auto r = ask(base.port, http::verb::head, "/" + base.secret + "/v/" + kUpload.to_string(), "bytes=100-");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->headers["Content-Length"], std::to_string(plain.size() - 100));
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(r->headers["Content-Range"],
            "bytes 100-" + std::to_string(plain.size() - 1) + "/" + std::to_string(plain.size()));
}

TEST_F(MediaAddressTest, OnlyTheSecretAndReadingMethodsAreAnswered) {
  const Base base = start();
  EXPECT_GE(base.secret.size(), 32u);  // at least 128 bits, in hex
  const std::string id = "/v/" + kUpload.to_string();
  std::string wrong = base.secret;
  // Only the last character changes, so length and alphabet stay right and a comparison that stops
  // early would let it through.
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  // No secret, a wrong one, one cut short, one without a path, one with a letter too many and one
  // with an empty path all get the same bare 404, so the answer does not tell which part was
  // wrong.
  for (const std::string& target : std::vector<std::string>{id, "/" + wrong + id, "/" + base.secret.substr(1) + id, "/" + base.secret,
                             "/" + base.secret + "x" + id, "/" + base.secret + "/"}) {
    SCOPED_TRACE(target);
    auto r = ask(base.port, http::verb::get, target);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(r->body.empty());
  }
  // These carry the correct secret, so it is the method alone that is refused.
  for (auto verb : {http::verb::post, http::verb::put, http::verb::delete_, http::verb::options}) {
    auto r = ask(base.port, verb, "/" + base.secret + id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 405);
    EXPECT_EQ(r->headers["Allow"], "GET, HEAD");
  }
}

TEST_F(MediaAddressTest, SmallAndNonMediaItems) {
  const Base base = start();
  const std::string at = "/" + base.secret;
  auto empty = ask(base.port, http::verb::get, at + "/a/empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->headers["Content-Length"], "0");
  // With no bytes there is nothing a range could start at, so even "bytes=0-" is refused, while
  // the plain request above gets an empty 200.
  auto empty_range = ask(base.port, http::verb::get, at + "/a/empty", "bytes=0-");
  ASSERT_TRUE(empty_range);
  EXPECT_EQ(empty_range->status, 416);
  // Asking for the last 5 bytes of a single one gives what there is, range 0-0 of 1. The byte is
  // 0x4f, the letter O.
  auto one = ask(base.port, http::verb::get, at + "/a/one", "bytes=-5");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 206);
  EXPECT_EQ(one->body, "O");
  EXPECT_EQ(one->headers["Content-Range"], "bytes 0-0/1");
  // A picture is not media: the address plays sound and video only.
  auto picture = ask(base.port, http::verb::get, at + "/a/picture");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 415);
  EXPECT_TRUE(picture->body.empty());
}

TEST_F(MediaAddressTest, StopAndAnotherOwnerEndTheAddress) {
  const Base ann = start("ann");
  const std::string target = "/v/" + kUpload.to_string();
  // Shows that the address worked to begin with, so its failure further down means something.
  ASSERT_TRUE(ask(ann.port, http::verb::get, "/" + ann.secret + "/a/one"));
  // Asked again for the same owner: the same address.
  EXPECT_EQ(server.address(), "http://127.0.0.1:" + ann.port + "/" + ann.secret);
  const Base bob = start("bob");
  EXPECT_NE(bob.secret, ann.secret);
  auto old = ask(ann.port, http::verb::get, "/" + ann.secret + target);
  // Both outcomes are right: the old port may be closed, so that nothing answers, or the server
  // may still be there and not know the secret.
  EXPECT_TRUE(!old || old->status == 404);
  auto fresh = ask(bob.port, http::verb::get, "/" + bob.secret + target, "bytes=0-3");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->body, plain.substr(0, 4));
  server.stop();
  EXPECT_FALSE(server.address());
  // After stop() the port no longer answers at all, so there is no reply rather than a 404.
  EXPECT_FALSE(ask(bob.port, http::verb::get, "/" + bob.secret + target));
}

// A plain socket connected to the server, or -1.
int connect_to(const std::string& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes the connection as soon as it is queued for the listener, so success here
  // does not mean that the server has accepted it yet.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed this connection, without waiting.
bool closed_by_server(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char c;
  // Zero bytes mean an orderly close, and an error other than "nothing there yet", such as a
  // reset, counts as closed too. If a byte does arrive it is consumed and the connection counts as
  // open.
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Closes its descriptors when the test ends, also when an ASSERT leaves it early. It must not be
// copied, or the same numbers would be closed twice.
struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

// 200 connections that send their header a byte at a time, each byte well within the
// deadline: each is closed once its header's deadline passes, and media is answered.
TEST_F(MediaAddressTest, AHeaderSentByteByByteIsCutAtItsDeadline) {
  // The cap of 400 is above the 200 connections, so none is closed to make room and only the one
  // second deadline can end them.
  const Base base = start("ann", platform::MediaLimits{.header_deadline = std::chrono::seconds(1), .max_connections = 400});
  Sockets slow;
  for (int i = 0; i < 200; ++i) {
    const int fd = connect_to(base.port);
    ASSERT_GE(fd, 0) << "connection " << i;
    slow.fds.push_back(fd);
  }
  // The header never reaches its closing blank line. At one byte every 100 ms it would take over
  // 40 seconds to send, far longer than the deadline.
  const std::string header = "GET /" + base.secret + "/a/one HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(400, 'a');
  std::size_t sent = 0;
  std::size_t open = slow.fds.size();
  EXPECT_TRUE(vy::testing::wait_until(
      [&] {
        open = 0;
        for (int fd : slow.fds) {
          if (closed_by_server(fd)) continue;
          ++open;
          // MSG_NOSIGNAL keeps a connection closed since the check above from killing the test
          // with SIGPIPE. The result is ignored, because the next round finds out whether the
          // connection is gone.
          if (sent < header.size()) (void)::send(fd, header.data() + sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ++sent;
        return open == 0;
      },
      vy::testing::kPatience, std::chrono::milliseconds(100)))
      << open << " slow connections are still open";
  // Bytes must still have been left to send. Otherwise the connections would have fallen silent,
  // and the test would show a cut for idleness rather than for a slow header.
  EXPECT_LT(sent, header.size()) << "the headers ran out before the deadline cut them";
  auto r = ask(base.port, http::verb::get, "/" + base.secret + "/a/one");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// 1,124 idle connections, past the default soft descriptor limit of 1,024 and far past
// the cap: the oldest idle ones make room, media is still answered, and the server holds
// no more than the cap.
TEST_F(MediaAddressTest, IdleConnectionsPastTheCapLeaveMediaAnswered) {
  // Both ends of each connection live in this process: 1,124 descriptors for the clients, and 400
  // more for the server's side and everything else that is open.
  ASSERT_GE(platform::raise_descriptor_limit(), 1124u + 400u) << "the hard descriptor limit is too low for this test";
  const platform::MediaLimits limits;  // the program's own: a long header deadline
  const Base base = start("ann", limits);
  Sockets idle;
  for (int i = 0; i < 1124; ++i) {
    const int fd = connect_to(base.port);
    ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
    idle.fds.push_back(fd);
  }
  const std::string target = "/" + base.secret + "/v/" + kUpload.to_string();
  auto r = ask(base.port, http::verb::get, target, "bytes=100-199");
  ASSERT_TRUE(r) << "media went unanswered";
  EXPECT_EQ(r->status, 206);
  EXPECT_EQ(r->body, plain.substr(100, 100));
  // Every idle connection beyond the cap was closed by the server.
  std::size_t closed = 0;
  EXPECT_TRUE(vy::testing::wait_until([&] {
    closed = static_cast<std::size_t>(std::count_if(idle.fds.begin(), idle.fds.end(), closed_by_server));
    // At most max_connections may still be open, so the others must have been closed. The count
    // starts afresh on every try, which works because a closed socket keeps reporting its close.
    return closed + limits.max_connections >= idle.fds.size();
  })) << closed << " of " << idle.fds.size() << " idle connections were closed";
}

// The path counts only if it is a slash, the whole secret and another slash; what follows comes
// back without a leading slash. An empty secret matches nothing, so it cannot open the address to
// everyone.
TEST(MediaSecret, IsComparedWhole) {
  const std::string secret(64, 'c');
  EXPECT_EQ(platform::path_under_secret("/" + secret + "/v/x", secret), "v/x");
  EXPECT_FALSE(platform::path_under_secret("/" + secret, secret));
  EXPECT_FALSE(platform::path_under_secret("/" + secret + "v/x", secret));
  EXPECT_FALSE(platform::path_under_secret("//" + secret + "/v/x", secret));
  EXPECT_FALSE(platform::path_under_secret("/v/x", ""));
}

}  // namespace
}  // namespace vy::desktop
