#pragma once
// The chat an MLS group of this computer is bound to, as the core reads it: the chat id
// parsed, a stored text that is no chat id read as no chat, and a database failure as
// the e2e error mapping answers it. The caller holds the engine lock.

#include <cstdint>
#include <optional>
#include <span>

#include "api/client_error.h"
#include "groups/group_store.h"
#include "json/uuid.h"

namespace murmelo::core {

Result<std::optional<json::Uuid>> chat_for_group(e2e::identity::E2eStore& store, std::span<const std::uint8_t> group_id);

}  // namespace murmelo::core
