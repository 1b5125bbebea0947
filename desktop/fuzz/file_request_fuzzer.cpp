// Fuzz target over the vy-file protocol's requests: a path, a Range and an Origin
// header, and the item's bytes, from the input's lines. A request is parsed or
// answered with a bare status; a range is refused or lies inside the item; the
// response to a whole item is 200, 206 with exactly the range's bytes, or 416, and
// names an origin only when it is one of the program's own.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/files_fetch/file_protocol.h"
#include "lines.h"

using namespace vy::desktop;

namespace {

using vy::desktop::fuzz::next_line;

std::optional<std::string> optional_line(std::string_view line) {
  if (line == "-") return std::nullopt;
  return std::string(line);
}

void check_range(const std::optional<std::string>& header, std::uint64_t total) {
  const auto r = parse_range_header(header, total);
  if (const auto* range = std::get_if<ByteRange>(&r))
    if (range->start > range->end || range->end >= total) std::abort();
  if (!header && !std::holds_alternative<std::monostate>(r)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  vy::shell::SchemeRequest request;
  request.method = "GET";
  request.path = std::string(next_line(rest));
  const auto range = optional_line(next_line(rest));
  const auto origin = optional_line(next_line(rest));
  if (range) request.headers.push_back({"Range", *range});
  if (origin) request.headers.push_back({"Origin", *origin});

  auto parsed = parse_file_request(request);
  if (const int* status = std::get_if<int>(&parsed)) {
    if (*status != 404 && *status != 405) std::abort();
  }
  for (std::uint64_t total : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{rest.size()}, ~std::uint64_t{0}})
    check_range(range, total);

  // A video goes through its own window reader; everything else is a whole item.
  char kind = std::holds_alternative<FileRequest>(parsed) ? std::get<FileRequest>(parsed).kind : 'a';
  if (kind == 'v') kind = 'a';
  const auto allowed_origin = std::holds_alternative<FileRequest>(parsed) ? std::get<FileRequest>(parsed).origin : std::nullopt;
  auto bytes = std::make_shared<std::vector<std::byte>>(reinterpret_cast<const std::byte*>(rest.data()),
                                                        reinterpret_cast<const std::byte*>(rest.data() + rest.size()));
  murmelo::core::WholeItem item{"image/png", bytes};
  const auto response = build_file_response(FileSource(item), kind, range, allowed_origin);
  const auto r = parse_range_header(range, rest.size());
  if (const auto* byte_range = std::get_if<ByteRange>(&r)) {
    if (response.status != 206 || response.body_size() != byte_range->end - byte_range->start + 1) std::abort();
  } else if (std::holds_alternative<RangeInvalid>(r)) {
    if (response.status != 416) std::abort();
  } else if (response.status != 200 || response.body_size() != rest.size()) {
    std::abort();
  }
  for (const auto& h : response.headers)
    if (h.name == "Access-Control-Allow-Origin" && (!allowed_origin || h.value != *allowed_origin)) std::abort();
  return 0;
}
