#pragma once
// What stickers take of file sending and file fetching: the outgoing encrypted file
// message, the core's media memory cache and the authorised file GET.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.h"
#include "chat/state/chat_parts.h"
#include "chat/files/content_types.h"
#include "chat/sending/send_options.h"

namespace murmelo::core {

// One cached file content: the content type as served and the shared bytes.
struct CachedContent {
  std::string content_type;
  std::shared_ptr<const std::string> bytes;
};
// The core's media memory cache (file fetching's), keyed by sticker id; parts without
// one keep nothing in memory.
std::optional<CachedContent> media_memory_get(ChatParts chat, const Uuid& key);
void media_memory_put(ChatParts chat, const Uuid& key, CachedContent content);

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
// Adds the pending entry of an encrypted file message and starts its upload and send
// (the encrypted file send of sending).
Task<Result<void>> queue_encrypted_send(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                        std::string text, std::vector<QueuedStickerFile> files, SendOptions options);

}  // namespace murmelo::core
