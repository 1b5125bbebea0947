#pragma once
// What the file protocol takes from the stickers: their files (kinds 'k', 'j', 'w') and
// the conversions of a sticker sent as a file.

#include "commands/files_fetch/file_protocol.h"

namespace vy::desktop {

// Kinds 'k', 'j', 'w' (stickers) and the conversions of 'J' and 'W'.
murmelo::core::Task<FileSource> sticker_source(std::shared_ptr<Core> core, const FileRequest& request);
FileSource convert_sticker_item(char kind, murmelo::core::WholeItem item);

}  // namespace vy::desktop
