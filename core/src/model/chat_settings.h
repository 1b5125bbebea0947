#pragma once
// The user's own settings for one chat, and the typed but unsent text of a message box.

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"
#include "model/chat_settings.gen.h"

namespace murmelo::core {

using json::Uuid;

// What a summary without settings takes; never used to fill single missing keys.
inline ChatSettings default_chat_settings() { return ChatSettings{}; }

}  // namespace murmelo::core
