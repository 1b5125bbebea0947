#pragma once
// What stickers need of features built beside them: the content type guessed from a
// name and the outgoing encrypted file message (file sending), the core's media memory
// cache and the authorised file GET (file fetching). Each has the least body that lets
// stickers run; the owners' real functions replace them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "chat/state/chat_parts.h"
#include "downloads/content_types.h"
#include "sending/send_options.h"

namespace murmelo::core {

// One cached file content: the content type as served and the shared bytes.
struct CachedContent {
  std::string content_type;
  std::shared_ptr<const std::string> bytes;
};
// The core's media memory cache (file fetching's), keyed by sticker id; parts without a
// core use one process-wide cache, which media_memory_clear empties.
std::optional<CachedContent> media_memory_get(ChatParts chat, const Uuid& key);
void media_memory_put(ChatParts chat, const Uuid& key, CachedContent content);
void media_memory_clear();

// GET of a file path of the service on file fetching's transfer client (Authorization,
// Tus-Resumable 1.0.0, errors mapped there); the body kept up to one byte past the
// largest sticker, with its content type and announced length.
Task<Result<HttpResponse>> send_transfer_request(ChatParts chat, std::string_view token, std::string path);

// One file of an outgoing message, held in memory.
struct QueuedStickerFile {
  std::string name;
  std::string content_type;
  std::shared_ptr<const std::string> bytes;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> duration_ms;
};
// Adds the pending entry of an encrypted file message and starts its upload and send.
// Here: encrypted file messages cannot be sent yet ("e2e.unavailable"); the file is
// kept for inspection by last_queued_encrypted_file.
Task<Result<void>> queue_encrypted_send(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                        std::string text, std::vector<QueuedStickerFile> files, SendOptions options);
std::optional<QueuedStickerFile> last_queued_encrypted_file();

}  // namespace murmelo::core

namespace murmelo::core {

// Waits until the service has checked an uploaded attachment: "file.infected",
// "photo.type_invalid", "file.not_found" or "file.not_ready" after about 60 s. Here:
// the service is taken to have checked it (the create-sticker request still answers
// "file.not_ready" while it has not).
Task<Result<void>> await_attachment_ready(ChatParts chat, const Uuid& attachment_id);

}  // namespace murmelo::core
