// Fuzz target over the media address's requests: a request's header as a local process
// would send it, then the item's bytes. The header is parsed with the server's limits
// and decided as the server decides it (405, 404 off the secret, or a path and Range for
// the resolver); the resolver's path is read as the file protocol reads it; and the
// item's answer is read piece by piece: 200 with the whole, 206 with exactly the range,
// or 416, never a byte outside the item.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/buffers_range.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/files_fetch/file_protocol.h"
#include "commands/files_fetch/media_source.h"
#include "platform/media_request.h"
#include "platform/media_server.h"

using namespace vy::desktop;
namespace mc = murmelo::core;

namespace {

constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The header's parse as the server makes it, fed in one piece: the header, or none.
std::optional<platform::MediaHeader> parse_header(std::string_view text) {
  platform::MediaParser parser;
  platform::limit_media_parser(parser);
  parser.eager(true);
  boost::system::error_code ec;
  std::size_t at = 0;
  while (at < text.size() && !parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::buffer(text.data() + at, text.size() - at), ec);
    if (ec == boost::beast::http::error::need_more) return std::nullopt;
    if (ec) return std::nullopt;
    if (used == 0) break;
    at += used;
  }
  if (!parser.is_done()) return std::nullopt;
  return parser.release();
}

void check_answer(const platform::MediaAnswer& a, const std::optional<std::string>& range,
                  const std::vector<std::byte>& bytes) {
  const auto r = parse_range_header(range, bytes.size());
  std::uint64_t from = 0;
  std::uint64_t length = bytes.size();
  if (const auto* br = std::get_if<ByteRange>(&r)) {
    if (a.status != 206) std::abort();
    from = br->start;
    length = br->end - br->start + 1;
  } else if (std::holds_alternative<RangeInvalid>(r)) {
    if (a.status != 416 || a.read) std::abort();
    return;
  } else if (a.status != 200) {
    std::abort();
  }
  if (a.length != length || !a.read) std::abort();
  std::vector<std::uint8_t> got;
  boost::asio::io_context io;
  boost::asio::co_spawn(
      io,
      [&]() -> mc::Task<void> {
        while (got.size() < a.length) {
          auto piece = co_await a.read(got.size(), std::min<std::uint64_t>(platform::kMediaPiece, a.length - got.size()));
          if (!piece || piece->empty() || piece->size() > a.length - got.size()) std::abort();
          got.insert(got.end(), piece->begin(), piece->end());
        }
      },
      boost::asio::detached);
  io.run();
  if (got.size() != length || (length && std::memcmp(got.data(), bytes.data() + from, length) != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto end = input.find("\r\n\r\n");
  const std::string_view header = input.substr(0, end == std::string_view::npos ? input.size() : end + 4);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : input.substr(end + 4);

  const auto req = parse_header(header);
  if (!req) return 0;
  const auto asked = platform::media_request(*req, kSecret);
  const std::string_view target(req->target().data(), req->target().size());
  const bool get_or_head = req->method() == boost::beast::http::verb::get || req->method() == boost::beast::http::verb::head;
  if (const int* status = std::get_if<int>(&asked)) {
    if (*status == 405 ? get_or_head : *status != 404 || !get_or_head) std::abort();
    if (*status == 404 && target.starts_with("/" + std::string(kSecret) + "/")) std::abort();
    return 0;
  }
  const auto& m = std::get<platform::MediaRequest>(asked);
  if (!get_or_head || target != "/" + std::string(kSecret) + "/" + m.path) std::abort();

  // The resolver's reading of the path: a request of the file protocol's, or a bare status.
  vy::shell::SchemeRequest file;
  file.method = "GET";
  file.path = "/" + m.path;
  const auto parsed = parse_file_request(file);
  if (const int* status = std::get_if<int>(&parsed))
    if (*status != 404 && *status != 405) std::abort();

  std::vector<std::byte> bytes(reinterpret_cast<const std::byte*>(rest.data()),
                               reinterpret_cast<const std::byte*>(rest.data() + rest.size()));
  auto shared = std::make_shared<const std::vector<std::byte>>(bytes);
  check_answer(item_answer(mc::WholeItem{"video/webm", shared}, m.range), m.range, bytes);
  if (item_answer(mc::WholeItem{"text/html", shared}, m.range).status != 415) std::abort();
  return 0;
}
