#pragma once
// What the file protocol needs of features other work builds: stickers and their
// conversions. Each stand-in answers as for an item that is not there; the owners'
// functions replace them.

#include "commands/files_fetch/file_protocol.h"

namespace vy::desktop {

// Kinds 'k', 'j', 'w' (stickers) and the conversions of 'J' and 'W'.
murmelo::core::Task<FileSource> sticker_source(std::shared_ptr<Core> core, const FileRequest& request);
FileSource convert_sticker_item(char kind, murmelo::core::WholeItem item);

}  // namespace vy::desktop
