#pragma once
// What a sticker must be before it goes to the service, and what it looks like on the
// wire of an encrypted chat: the upload check, the pack title, the size buckets and
// the name of a sticker sent as a file.

#include <cstdint>
#include <string>
#include <string_view>

#include "api/client_error.h"
#include "api/http_client.h"
#include "json/uuid.h"

namespace murmelo::core {

using json::Uuid;

inline constexpr std::uint64_t kStickerMaxBytes = 524'288;

// An error of the service form (status 400, no request id) made on this side.
ClientError sticker_error(std::string_view code);

// The content type a file of this name and size would be uploaded with:
// "sticker.format_invalid", "sticker.unreadable" (empty) or "sticker.too_large".
Result<std::string> check_sticker_upload(std::string_view file_name, std::uint64_t size);

// The title without control characters and outer white space, 1 to 64 code points;
// "sticker_pack.title_invalid" otherwise.
Result<std::string> clean_pack_title(std::string_view title);

// The data padded to the first size bucket that holds it (16 KiB to 512 KiB); WebM
// is padded with a Void element that readers skip, other types with zero bytes.
// Data beyond the last bucket comes back unchanged.
std::string pad_sticker_data(std::string_view data, std::string_view content_type);

// "sticker.<id>.<ext>": the name a sticker travels under as an encrypted file.
std::string sticker_file_name(const Uuid& id, std::string_view content_type);

// A failed request to the Telegram Bot API: logged without its address (the bot token
// is in the path), answered as "telegram.unreachable".
ClientError telegram_request_failed(TransportFailure error);

// The text before the first ';', trimmed, compared with `type` ignoring ASCII case.
bool content_type_is(std::string_view content_type, std::string_view type);

}  // namespace murmelo::core
