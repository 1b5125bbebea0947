#pragma once
// One file made into a sticker of one of the user's packs: checked, uploaded whole in
// one PATCH of the resumable-upload protocol, waited on until the service has checked
// it, then turned into a sticker (asked again while the service says it is not ready).

#include <string>

#include "chat/state/chat_parts.h"
#include "file_crypto/staged_source.h"
#include "model/message.h"

namespace murmelo::core {

// The created sticker; the library is not reloaded here.
Task<Result<Sticker>> upload_sticker(ChatParts chat, Uuid pack_id, std::string name, std::string emoji,
                                     StagedSource source);

}  // namespace murmelo::core
