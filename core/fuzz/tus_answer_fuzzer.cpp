// Fuzz target over the resumable-upload service's answers: a status line, header lines
// ("name: value") up to an empty line, then the body. Nothing crashes; a 2xx answer
// passes and no other does, a wait asked for is at most 60 s; an offset read is the
// one its decimal form reads as; an upload address taken stays on the server, one
// segment below the uploads, and is taken again as itself.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/address.h"
#include "chat/files/tus.h"

using namespace murmelo::core;

namespace {

std::string_view take_line(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The answer as the HTTP client hands it on: header names in lower case.
HttpResponse answer_of(std::string_view text) {
  HttpResponse r;
  const std::string_view status = take_line(text);
  unsigned n = 0;
  std::from_chars(status.data(), status.data() + status.size(), n);
  r.status = n;
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string name(line.substr(0, colon));
    for (auto& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    r.headers.emplace_back(std::move(name), std::string(value));
  }
  r.body = std::string(text);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url base = *parse_server_address("https://chat.example/api/");
  static const std::string uploads = "https://chat.example/api/v1/uploads/";
  const HttpResponse answer = answer_of(std::string_view(reinterpret_cast<const char*>(data), size));

  auto checked = check_transfer_response(answer);
  if (checked.has_value() != (answer.status >= 200 && answer.status <= 299)) std::abort();
  if (!checked) {
    if (const auto* wait = std::get_if<TransferError::RetryAfter>(&checked.error().value); wait && wait->seconds > 60)
      std::abort();
    (void)transfer_error_to_api(checked.error());
    (void)encrypted_upload_error(checked.error());
  }

  if (auto offset = read_upload_offset(answer)) {
    HttpResponse again;
    again.headers = {{"upload-offset", std::to_string(*offset)}};
    auto read = read_upload_offset(again);
    if (!read || *read != *offset) std::abort();
  }

  if (auto location = answer.header("location")) {
    if (auto url = check_upload_address(base, *location)) {
      if (!url->starts_with(uploads)) std::abort();
      // A fragment never reaches the server.
      std::string_view rest = std::string_view(*url).substr(uploads.size());
      rest = rest.substr(0, rest.find('#'));
      if (rest.empty() || rest.find_first_of("/?") != std::string_view::npos) std::abort();
      auto again = check_upload_address(base, *url);
      if (!again || *again != *url) std::abort();
      (void)attachment_id_from_upload_url(*url);
    }
    (void)attachment_id_from_upload_url(*location);
  }
  if (auto id = answer.header("vy-attachment-id")) (void)murmelo::json::Uuid::parse(*id);
  return 0;
}
