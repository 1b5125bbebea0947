#pragma once
// The checks every file to be sent passes and the small rules behind them: blocked
// extensions, content types by name, what the web views show inline, the codes of
// file-reading failures and the text sent with files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "api/client_error.h"
#include "realtime/upload_limits.h"

namespace murmelo::core {

enum class UploadCheck { empty, too_large, type_blocked };

// None when the file may be sent. A voice note is checked against its own size limit
// only; a file also against the blocked extensions.
std::optional<UploadCheck> check_upload(const UploadLimits& limits, std::string_view name, std::uint64_t size,
                                        bool voice);
// "file.empty", "file.too_large", "file.type_blocked" (status 400, no request id).
ClientError upload_check_error(UploadCheck check);

// The lower-cased extension the blocked-type rule compares: trailing dots and blanks
// do not hide it, a leading dot alone is no extension.
std::optional<std::string> file_extension(std::string_view name);
bool has_listed_extension(const std::vector<std::string>& list, std::string_view name);

// A content type for a file name, never empty ("application/octet-stream" when unknown).
std::string guess_content_type(std::string_view name);

// The largest size served inline for a content type; none: never inline.
std::optional<std::uint64_t> inline_size_limit(std::string_view content_type);

// "file.missing", "file.no_access", "file.changed" (the file ended early) or
// "file.unreadable"; status 400, no request id.
ClientError map_upload_io_error(const std::error_code& error);
// The error code of a file that became shorter while it was read.
inline std::error_code file_ended_early() { return std::make_error_code(std::errc::result_out_of_range); }

// The trimmed caption; more than 4000 characters: "message.too_long".
Result<std::string> trimmed_caption(const std::optional<std::string>& text);

}  // namespace murmelo::core
