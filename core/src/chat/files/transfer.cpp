/*
 * Sends authorised GET requests for files and streams the body of a good answer into the caller's
 * sink, so that only the status and a few headers are returned. send_transfer_request does the
 * work and request_file fills in its path, while fetch_attachment goes round it and reads a JSON
 * record over the ordinary API context. Failures are looked for in a fixed order: the sink
 * stopping, then the transport, then the status.
 */
#include "chat/files/transfer.h"

#include <charconv>

#include "api/send.h"

namespace murmelo::core {

namespace {

// The whole text must be a decimal number: "1024" gives 1024, while "", "12 " and a value past 64
// bits give nullopt, so a caller sees an unknown length and not a wrong one.
std::optional<std::uint64_t> parse_length(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return v;
}

ClientError map_transfer_error(const HttpResponse& response) {
  const auto status = response.status;
  if (status == 429) return ClientError::server(codes::rate_limited, std::nullopt, 429);
  if (status == 409 || status == 423 || status == 460) return ClientError::protocol("unexpected conflict");
  ClientError error = error_from_response(response);
  const auto* server = error.get<ClientError::Server>();
  // The code in the body counts as much as the status: a 400 whose problem says file_not_found
  // leaves here as a 404, so callers have one form to test.
  if (status == 404 || status == 410 || (server && server->code == codes::file_not_found)) {
    return ClientError::server(codes::file_not_found, std::nullopt, 404);
  }
  return error;
}

}  // namespace

Task<Result<TransferAnswer>> send_transfer_request(const ApiContext& api, std::string_view token, std::string path,
                                                   std::optional<std::string> range,
                                                   std::function<bool(std::string_view)> sink) {
  ApiContext transfer = clone_api_context(api);
  transfer.http = api.transfer.http ? api.transfer.http : api.http;
  HttpRequest request = build_api_request(transfer, HttpMethod::get, path, token);
  request.header("Tus-Resumable", "1.0.0");
  if (range) request.header("Range", *range);
  // Only a 2xx body reaches the sink; an error answer's body stays in the answer.
  auto stopped = std::make_shared<bool>(false);
  request.stream_body([stopped, sink = std::move(sink)](std::string_view chunk) {
    // Without a sink the body is read and dropped, and the transfer can still succeed.
    if (!sink) return true;
    if (!sink(chunk)) {
      *stopped = true;
      return false;
    }
    return true;
  });
  auto answer = co_await request.client()->send(request);
  // Has to come before the transport check: a sink that returned false would otherwise be reported
  // as whatever error the aborted send gives.
  if (*stopped) co_return std::unexpected(ClientError::protocol("the download was stopped"));
  if (!answer) {
    // A body cut off before its announced length is a broken connection, not a bad answer.
    constexpr int kPartialFile = 18;  // CURLE_PARTIAL_FILE
    if (answer.error().curl_code == kPartialFile) co_return std::unexpected(ClientError::offline());
    co_return std::unexpected(map_transport_error(answer.error()));
  }
  if (answer->status < 200 || answer->status > 299) co_return std::unexpected(map_transfer_error(*answer));
  TransferAnswer out;
  out.status = answer->status;
  out.content_length = parse_length(answer->header("content-length"));
  if (auto t = answer->header("content-type")) out.content_type = std::string(*t);
  if (auto r = answer->header("content-range")) out.content_range = std::string(*r);
  co_return out;
}

Task<Result<TransferAnswer>> request_file(const ApiContext& api, std::string_view token, const json::Uuid& id,
                                          std::function<bool(std::string_view)> sink) {
  co_return co_await send_transfer_request(api, token, "v1/files/" + id.to_string(), std::nullopt, std::move(sink));
}

Task<Result<Attachment>> fetch_attachment(const ApiContext& api, std::string_view token, const json::Uuid& id) {
  co_return co_await send_json<Attachment>(
      build_api_request(api, HttpMethod::get, "v1/attachments/" + id.to_string(), token));
}

}  // namespace murmelo::core
