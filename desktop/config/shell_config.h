#pragma once
// Hands the application context to the window shell: the shell's configuration with the
// main window, the page-scheme lookup over the embedded assets and the invocation check
// over the window grants. The only part of the configuration that knows the shell.

#include "config/app_context.h"
#include "shell/app.h"
#include "shell/http.h"
#include "shell/invoke.h"
#include "shell/window.h"

namespace vy::desktop::config {

shell::WindowOptions to_window_options(const WindowSettings& settings);

// Serves the page scheme from the context's assets under its page policy.
shell::AssetLookup make_shell_asset_lookup(const AppContext& context);

// Decides each invocation by the context's grants; pages count as the program's own only
// at the shell's page origin.
shell::InvocationCheck make_shell_invocation_check(const AppContext& context);

// Identity, windows, deep-link schemes, icon, assets and check, ready for the builder.
shell::AppConfig to_shell_config(const AppContext& context);

}  // namespace vy::desktop::config
