#pragma once
// server.json in the configuration folder: the service address it overrides.

#include <filesystem>
#include <string_view>

#include "api/address.h"

namespace vy::desktop {

// The service address: server.json's server_url when the file reads, else the
// compiled default; either is checked (ClientError::Config when refused).
murmelo::core::Result<murmelo::core::Url> load_api_base(const std::filesystem::path& config_dir,
                                                        std::string_view compiled_default);

}  // namespace vy::desktop
