#pragma once
// The encrypted files of a run without a keyring: their key lived in that run's
// memory only, so once it ended they cannot open again.

#include "session/session_state.h"

namespace murmelo::core {

// At the program's start, before any account opens: the encrypted files whose key
// lasted only the run that made them (no keyring ran) go, with this computer's device
// id for their accounts; the next sign-in of such an account tells it so.
void forget_files_of_ended_runs(SessionCore& core);

}  // namespace murmelo::core
