#pragma once
// The authorised GET of a file path on the transfer client, and the record of one
// attachment. Every file download of the core goes through send_transfer_request;
// its body goes to a sink chunk by chunk, never whole into memory.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_context.h"
#include "api/client_error.h"
#include "model/message.h"
#include "runtime/runtime.h"

namespace murmelo::core {

// What a streamed answer leaves once its body has gone to the sink.
struct TransferAnswer {
  unsigned status = 0;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> content_type;
  std::optional<std::string> content_range;
};

// GET `path` (joined to the base) with the bearer token and Tus-Resumable "1.0.0",
// and Range when given. A 2xx body goes to `sink` (false stops the transfer, which
// then fails as "client.protocol"); an error answer is read whole and mapped: 429
// "rate_limited", 409/423/460 "client.protocol", 404/410 or "file.not_found" the
// code "file.not_found" (404), others as the service said.
Task<Result<TransferAnswer>> send_transfer_request(const ApiContext& api, std::string_view token, std::string path,
                                                   std::optional<std::string> range,
                                                   std::function<bool(std::string_view)> sink);

// GET v1/files/{id}.
Task<Result<TransferAnswer>> request_file(const ApiContext& api, std::string_view token, const json::Uuid& id,
                                          std::function<bool(std::string_view)> sink);

// GET v1/attachments/{id}: one Attachment record, white space only after it.
Task<Result<Attachment>> fetch_attachment(const ApiContext& api, std::string_view token, const json::Uuid& id);

}  // namespace murmelo::core
