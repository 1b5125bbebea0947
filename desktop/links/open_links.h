#pragma once
// The addresses open_link, open_contact and open_legal hand to the system: each
// accepts only a narrow, checked form. A refusal is ClientError::Config with a short
// message ("link", "contact", "legal page", or the server address's own).

#include <filesystem>
#include <string>
#include <string_view>

#include "api/client_error.h"

namespace vy::desktop {

// An absolute http or https URL with a host, trimmed and normalised.
murmelo::core::Result<std::string> link_to_open(std::string_view url);
// "mailto:" + an address, or "tel:" + a number, the value unchanged.
murmelo::core::Result<std::string> contact_to_open(std::string_view kind, std::string_view value);
// The service's "terms" or "privacy" page with "lang=ar" or "lang=en", below the base
// that server.json (in `config_dir`) or the compiled default names.
murmelo::core::Result<std::string> legal_page_to_open(std::string_view page, std::string_view lang,
                                                      const std::filesystem::path& config_dir,
                                                      std::string_view compiled_default);

}  // namespace vy::desktop
