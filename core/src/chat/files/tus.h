#pragma once
// The resumable-upload client (tus 1.0.0) on the transfer client: create (POST), offset
// query (HEAD), chunk (PATCH, streamed in frames) and cancel (DELETE) below
// v1/uploads/, the one response check of transfer requests, and keeping a copy of a
// sent file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "chat/state/upload_records.h"

namespace murmelo::core {

struct TransferError {
  struct RetryAfter {
    std::uint32_t seconds = 5;  // 0 to 60
    bool operator==(const RetryAfter&) const = default;
  };
  struct OffsetConflict {
    bool operator==(const OffsetConflict&) const = default;
  };
  struct UploadGone {
    bool operator==(const UploadGone&) const = default;
  };
  std::variant<ClientError, RetryAfter, OffsetConflict, UploadGone> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  const ClientError* api() const { return std::get_if<ClientError>(&value); }
  friend bool operator==(const TransferError&, const TransferError&) = default;
};

template <class T>
using TransferResult = std::expected<T, TransferError>;

inline constexpr std::uint64_t kUploadChunkBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kUploadFrameBytes = 256 * 1024;

// The Upload-Metadata value: filename, filetype, kind, then duration_ms and encrypted
// when present, each "key base64(value)", joined by ",".
std::string upload_metadata(const UploadMeta& meta);

// 2xx: the response; 429: RetryAfter; else the service's problem or a code by status.
TransferResult<HttpResponse> check_transfer_response(HttpResponse response);
Result<std::uint64_t> read_upload_offset(const HttpResponse& response);
// The Location resolved against the uploads address; it must be one segment below it
// on the same scheme, host and port, without query or user information.
Result<std::string> check_upload_address(const Url& base, std::string_view location);
std::optional<json::Uuid> attachment_id_from_upload_url(std::string_view url);

Task<TransferResult<UploadTarget>> create_upload(const TransferContext& ctx, const UploadMeta& meta,
                                                 std::string_view token);
Task<TransferResult<std::uint64_t>> query_upload_offset(const TransferContext& ctx, const UploadTarget& target,
                                                        std::string_view token);
// Sends `chunk` at `offset`; on_frame(end within the chunk) as each frame goes out.
// The result is the service's new offset.
Task<TransferResult<std::uint64_t>> send_upload_chunk(const TransferContext& ctx, const UploadTarget& target,
                                                      std::uint64_t offset,
                                                      std::shared_ptr<const std::vector<std::uint8_t>> chunk,
                                                      std::function<void(std::uint64_t)> on_frame,
                                                      std::string_view token);
Task<TransferResult<void>> delete_upload(const TransferContext& ctx, const UploadTarget& target,
                                         std::string_view token);

// The bytes [offset, offset + length) of a data source; a source shorter than that is
// "file.changed".
Result<std::vector<std::uint8_t>> read_staged_chunk(const StagedSource& source, std::uint64_t offset,
                                                    std::uint64_t length);

// Writes a copy through a temporary "<uuid>.keep" name beside `destination`, then renames.
std::error_code keep_file(const StagedSource& source, const std::filesystem::path& destination);

ClientError transfer_error_to_api(const TransferError& error);
ClientError encrypted_upload_error(const TransferError& error);

}  // namespace murmelo::core
