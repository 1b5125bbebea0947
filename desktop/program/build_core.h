#pragma once
// Builds the one Core of the process: the core client and chat core, the desktop event
// sink (registered as "sink") and the long-lived tasks. A failure is kept in the Core.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/address.h"
#include "lib/managed_state.h"
#include "runtime/runtime.h"

namespace vy::shell {
class App;
}

namespace vy::desktop {

// The service address: server.json's server_url when the file reads, else the
// compiled default; either is checked (ClientError::Config when refused).
murmelo::core::Result<murmelo::core::Url> load_api_base(const std::filesystem::path& config_dir,
                                                        std::string_view compiled_default);

Core build_core(shell::App& app, murmelo::core::Runtime& runtime);

}  // namespace vy::desktop
