#pragma once
// Builds the one Core of the process: the core client and chat core, the desktop event
// sink (registered as "sink", with its way to the call window) and the long-lived
// tasks. A failure is kept in the Core.

#include "bridge/managed_state.h"
#include "runtime/runtime.h"

namespace vy::shell {
class App;
}

namespace vy::desktop {

Core build_core(shell::App& app, murmelo::core::Runtime& runtime);

}  // namespace vy::desktop
