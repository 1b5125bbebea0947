#pragma once
// The dotted error codes of the core library, in one list. The user interface sees
// only these texts; every foreign failure (HTTP status, curl result, SQLite result,
// MLS failure) is turned into one of them at its boundary. Features add their codes
// here, grouped by area.

#include <string_view>

namespace murmelo::core::codes {

// network
inline constexpr std::string_view network_offline = "network.offline";
inline constexpr std::string_view network_timeout = "network.timeout";
inline constexpr std::string_view network_tls = "network.tls";
inline constexpr std::string_view network_server_unavailable = "network.server_unavailable";

// client
inline constexpr std::string_view client_protocol = "client.protocol";
inline constexpr std::string_view client_storage = "client.storage";
inline constexpr std::string_view client_config = "client.config";
inline constexpr std::string_view client_wrong_state = "client.wrong_state";

// auth
inline constexpr std::string_view auth_unauthenticated = "auth.unauthenticated";
inline constexpr std::string_view auth_session_revoked = "auth.session_revoked";
inline constexpr std::string_view auth_mfa_token_invalid = "auth.mfa_token_invalid";

// invites
inline constexpr std::string_view invites_code_invalid = "invites.code_invalid";

// service answers without a problem record
inline constexpr std::string_view rate_limited = "rate_limited";
inline constexpr std::string_view server_error = "server.error";
inline constexpr std::string_view server_unexpected = "server.unexpected";

// end-to-end encryption
inline constexpr std::string_view e2e_not_allowed = "e2e.not_allowed";
inline constexpr std::string_view e2e_file = "e2e.file";

}  // namespace murmelo::core::codes
