/*
 * Reads a sticker's file through the running core and wraps either its bytes or the error as a
 * FileSource, while the conversion refuses whatever item it is given.
 */
#include "commands/files_fetch/hooks.h"

#include "bridge/managed_state.h"
#include "stickers/serve.h"

namespace vy::desktop {

namespace mc = murmelo::core;

// `core` must not be null, and `request` is held by reference, so the caller keeps it alive until
// the task ends.
mc::Task<FileSource> sticker_source(std::shared_ptr<Core> core, const FileRequest& request) {
  auto* running = core->running();
  if (!running) co_return FileSource{mc::ClientError::wrong_state()};
  auto parts = running->chat_core->chat_parts();
  const mc::Uuid id = request.id;
  auto content = co_await mc::sticker_file_content(parts, request.kind, id);
  if (!content) co_return FileSource{std::move(content.error())};
  const auto* begin = reinterpret_cast<const std::byte*>(content->bytes.data());
  auto bytes = std::make_shared<const std::vector<std::byte>>(begin, begin + content->bytes.size());
  co_return FileSource{mc::WholeItem{std::move(content->content_type), std::move(bytes)}};
}

FileSource convert_sticker_item(char, mc::WholeItem) {
  return FileSource{mc::ClientError::server("file.not_inline", std::nullopt, 400)};
}

}  // namespace vy::desktop
