#pragma once
// What the sign-in and account command bodies share: the core client's session and
// the answer of a core operation.

#include <utility>

#include "bridge/body.h"
#include "bridge/command_error.h"
#include "chat/core/core.h"

namespace vy::desktop {

inline murmelo::core::SessionCore& session_of(const CommandCall& call) { return call.running().client->session; }

// The value of a core operation, or its error as the command's.
template <class T>
Answer<T> reply(murmelo::core::Result<T> result) {
  if (!result) return std::unexpected(command_error_from(std::move(result.error())));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*result);
}

}  // namespace vy::desktop
