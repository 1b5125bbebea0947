#pragma once
// The command bodies built so far. Every other catalogue name answers
// "client.unsupported" until its feature registers a body here.

#include <memory>

#include "lib/dispatcher.h"

namespace vy::desktop {

std::shared_ptr<CommandBodies> make_command_bodies();

// The bodies of each feature's commands.
void add_auth_commands(CommandBodies& bodies);
void add_account_commands(CommandBodies& bodies);

// Brings the main window forward: unminimise, show, focus (nothing without one).
void reveal_main_window(shell::App& app);

}  // namespace vy::desktop
