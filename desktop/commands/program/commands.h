#pragma once
// Every command's body, registered from the generated contract code: a command whose
// body is not built answers "client.unsupported".

#include <memory>

#include "bridge/dispatcher.h"

namespace vy::desktop {

std::shared_ptr<CommandBodies> make_command_bodies();

// Brings the main window forward: unminimise, show, focus (nothing without one).
void reveal_main_window(shell::App& app);

}  // namespace vy::desktop
