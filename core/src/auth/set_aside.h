#pragma once
// A way forward when the keyring that keeps this computer's local keys is gone: the
// account folders made under it move aside, whole, so that a sign-in here starts
// afresh. Nothing is deleted; with that keyring back, the folders can be moved back.

#include <filesystem>

#include "session/session_state.h"

namespace murmelo::core {

// Moves every account folder that holds encrypted files whose key a keyring kept, and
// that the keyring running now (if any) does not hold, into "set-aside/<UTC time>"
// beside the "files" folder, and returns that folder. "client.wrong_state" while signed
// in or when no such folder is there; the store's error when its record cannot be
// read; "client.storage" when a folder could not be moved (those moved before it stay
// moved, the rest stay in place).
Task<Result<std::filesystem::path>> set_aside_locked_files(SessionCore& core);

}  // namespace murmelo::core
