#pragma once
// The photo of the own account, a chat or a space: checking a picked picture, the
// upload and the change (PUT v1/{target}/photo), the removal (DELETE), and bringing the
// client's copy of the changed record up to date.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "file_crypto/staged_source.h"
#include "json/uuid.h"
#include "chat/profile/attachment_ready.h"

namespace murmelo::core {

inline constexpr std::uint64_t kMaxPhotoBytes = 5 * 1024 * 1024;

enum class PhotoKind { me, chat, space };

struct PhotoTarget {
  PhotoKind kind = PhotoKind::me;
  json::Uuid id;  // the conversation or space; unused for the own account
  // "me", "conversations/<id>" or "spaces/<id>".
  std::string segment() const;
};

// "chat", "space" or "me", exactly; none otherwise.
std::optional<PhotoTarget> parse_photo_target(std::string_view kind, const json::Uuid& id);

// The content type by the name ("image/png", "image/jpeg", "image/webp") or
// "photo.type_invalid"; then "photo.unreadable" for an empty file and
// "photo.too_large" above 5 MiB (status 400, no request id).
Result<std::string> check_photo(std::string_view name, std::uint64_t size);

// PUT v1/{segment}/photo {"attachment_id"} with an attachment, else DELETE; the answer
// read as one JSON value.
Task<Result<boost::json::value>> send_photo_request(const ApiContext& api, std::string_view token,
                                                    std::string_view segment,
                                                    std::optional<json::Uuid> attachment_id);

// Checks, reads and uploads the staged picture in one PATCH, waits for the service's
// processing, names it as the target's photo (retrying "file.not_ready" up to five
// attempts, 400 ms doubling) and applies the answer.
Task<Result<void>> set_photo(ChatParts chat, PhotoTarget target, std::string name, StagedSource source,
                             WaitClock clock = {});

Task<Result<void>> remove_photo(ChatParts chat, PhotoTarget target);

// After a change: "chat" refreshes the chat list and, when held, the chat's details;
// "space" the spaces and chats; "me" stores the answer's Me when it is the signed-in
// account's, and publishes.
Task<Result<void>> apply_photo_change(ChatParts chat, const PhotoTarget& target, const boost::json::value& answer);

}  // namespace murmelo::core
