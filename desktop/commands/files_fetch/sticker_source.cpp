/*
 * Turns sticker content into whole in-memory items for the file protocol. `sticker_source` fetches
 * a sticker's file through the running core, and `convert_sticker_item` transforms an item already
 * fetched; both finish in `whole_item`, and failures travel back as the error inside the
 * FileSource.
 */
#include "commands/files_fetch/sticker_source.h"

#include "bridge/managed_state.h"
#include "chat/stickers/checks.h"
#include "chat/stickers/serve.h"
#include "chat/stickers/webm.h"

namespace vy::desktop {

namespace mc = murmelo::core;

namespace {
// The bytes are copied because WholeItem shares a vector of std::byte, a different element type
// from the content's.
FileSource whole_item(mc::InlineData content) {
  const auto* begin = reinterpret_cast<const std::byte*>(content.bytes.data());
  auto bytes = std::make_shared<const std::vector<std::byte>>(begin, begin + content.bytes.size());
  return FileSource{mc::WholeItem{std::move(content.content_type), std::move(bytes)}};
}
}  // namespace

mc::Task<FileSource> sticker_source(std::shared_ptr<Core> core, const FileRequest& request) {
  auto* running = core->running();
  if (!running) co_return FileSource{mc::ClientError::wrong_state()};
  auto parts = running->chat_core->chat_parts();
  const mc::Uuid id = request.id;
  auto content = co_await mc::sticker_file_content(parts, request.kind, id);
  if (!content) co_return FileSource{std::move(content.error())};
  co_return whole_item(std::move(*content));
}

// A sticker sent as a file: 'J' its Lottie JSON (TGS only), 'W' its frames (WebM only).
FileSource convert_sticker_item(char kind, mc::WholeItem item) {
  // The view borrows from `item`, which lives until this function returns. Null content becomes an
  // empty view.
  const std::string_view data =
      item.content ? std::string_view(reinterpret_cast<const char*>(item.content->data()), item.content->size())
                   : std::string_view();
  // A kind other than 'J' or 'W' has no conversion and gets the not-inline error.
  auto converted = kind == 'J'   ? mc::tgs_inline_json(item.content_type, data)
                   : kind == 'W' ? mc::webm_sticker_frames(item.content_type, data)
                                 : mc::Result<mc::InlineData>(std::unexpected(mc::sticker_error(murmelo::core::codes::file_not_inline)));
  if (!converted) return FileSource{std::move(converted.error())};
  return whole_item(std::move(*converted));
}

}  // namespace vy::desktop
