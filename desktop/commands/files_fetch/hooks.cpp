#include "commands/files_fetch/hooks.h"

namespace vy::desktop {

namespace mc = murmelo::core;

mc::Task<FileSource> staged_file_source(std::shared_ptr<Core>, const FileRequest& request) {
  if (request.kind == 's') co_return FileSource{mc::ClientError::wrong_state()};
  co_return FileSource{mc::ClientError::server("file.not_found", std::nullopt, 400)};
}

mc::Task<FileSource> sticker_source(std::shared_ptr<Core>, const FileRequest&) {
  co_return FileSource{mc::ClientError::server("file.not_found", std::nullopt, 400)};
}

FileSource convert_sticker_item(char, mc::WholeItem) {
  return FileSource{mc::ClientError::server("file.not_inline", std::nullopt, 400)};
}

}  // namespace vy::desktop
