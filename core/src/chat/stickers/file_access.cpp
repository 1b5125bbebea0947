/*
 * Joins the sticker code to the shared file code: it converts content between the sticker form (a
 * shared string) and the cache's byte vector, caps a download's body just above the largest
 * sticker, and turns sticker files into the outgoing files of an encrypted message. The cache's
 * mutex is held only for the look-up or the store; the bytes are copied outside it.
 */
#include "chat/stickers/file_access.h"

#include <algorithm>
#include <mutex>

#include "api/api_context.h"
#include "chat/files/memory_cache.h"
#include "chat/files/transfer.h"
#include "chat/sending/encrypted_files.h"
#include "chat/stickers/checks.h"

namespace murmelo::core {
namespace {

}  // namespace

std::optional<CachedContent> media_memory_get(ChatParts chat, const Uuid& key) {
  if (!chat.media_memory) return std::nullopt;
  auto& m = *chat.media_memory;
  std::optional<MemoryEntry> hit;
  {
    std::lock_guard lock(m.mutex);
    hit = m.cache.memory_cache_get(key);
  }
  // An entry without content counts as a miss.
  if (!hit || !hit->content) return std::nullopt;
  const auto& bytes = *hit->content;
  return CachedContent{std::move(hit->content_type),
                       std::make_shared<const std::string>(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
}

void media_memory_put(ChatParts chat, const Uuid& key, CachedContent content) {
  if (!content.bytes) return;
  const auto* begin = reinterpret_cast<const std::byte*>(content.bytes->data());
  auto bytes = std::make_shared<const std::vector<std::byte>>(begin, begin + content.bytes->size());
  if (!chat.media_memory) return;
  auto& m = *chat.media_memory;
  std::lock_guard lock(m.mutex);
  m.cache.memory_cache_put(key, std::move(content.content_type), std::move(bytes));
}

Task<Result<HttpResponse>> send_transfer_request(ChatParts chat, std::string_view token, std::string path) {
  // The body is kept up to one byte past a sticker's largest size: enough for the
  // caller to refuse it, never a large file in memory.
  HttpResponse response;
  bool over = false;
  auto sink = [&response, &over](std::string_view part) {
    // The body never grows past 524,289 bytes, so this cannot wrap. With 524,000 held and a part
    // of 1,000, room is 289: 289 bytes are appended, over is set and the sink returns false.
    const std::size_t room = kStickerMaxBytes + 1 - response.body.size();
    response.body.append(part.substr(0, std::min(room, part.size())));
    over = part.size() >= room;
    return !over;
  };
  std::optional<std::string> no_range;
  auto answer = co_await core::send_transfer_request(chat.session.api, token, std::move(path), std::move(no_range),
                                                     std::move(sink));
  // An error after the sink has refused more data is no failure here; the cut body goes back to
  // the caller instead.
  if (!answer && !over) co_return std::unexpected(std::move(answer.error()));
  if (answer) {
    response.status = answer->status;
    if (answer->content_type) response.headers.emplace_back("content-type", *answer->content_type);
    if (answer->content_length) response.headers.emplace_back("content-length", std::to_string(*answer->content_length));
  } else {
    // No headers are filled in on this path, so a caller that checks the content type finds none.
    response.status = 200;
  }
  co_return response;
}

Task<Result<void>> queue_encrypted_send(ChatParts chat, const Uuid& conversation_id, const Uuid& client_msg_id,
                                        std::string text, std::vector<QueuedStickerFile> files, SendOptions options) {
  EncryptedFileMessage message{ChatId::of(conversation_id), MessageId::of(client_msg_id), std::move(text),
                               std::move(options), {}};
  for (auto& f : files) {
    OutgoingFile out;
    out.meta.name = std::move(f.name);
    out.meta.content_type = std::move(f.content_type);
    out.meta.size = f.size;
    if (f.duration_ms) out.meta.duration_ms = static_cast<std::int32_t>(*f.duration_ms);
    std::vector<std::uint8_t> bytes;
    if (f.bytes) bytes.assign(f.bytes->begin(), f.bytes->end());
    // The message gets its own copy of the bytes; stamp stays empty, as there is no picked file to
    // compare with.
    out.source = StagedSource::bytes(std::move(bytes));
    message.files.push_back(std::move(out));
  }
  co_return co_await send_encrypted_files(chat, std::move(message));
}

}  // namespace murmelo::core
