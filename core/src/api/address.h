#pragma once
// The service's base address and the addresses built from it: the check of the
// configured server address, API paths joined below the base, the realtime WebSocket
// address, the query of paged lists and per-id folder names.

#include <boost/url/url.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client_error.h"

namespace murmelo::core {

using Url = boost::urls::url;
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Trims, parses and checks a configured server address: https, no credentials, query
// or fragment; the path ends in "/". Fails with ClientError::Config.
Result<Url> parse_server_address(std::string_view text);

// The base joined with a path text such as "v1/me" or "/v1/link/x/frames?after=3":
// leading "/" are dropped, the text goes below the base's path, "?" starts the query.
Url api_url(const Url& base, std::string_view path);

// wss (ws for a non-https base) address of "v1/realtime" with the ticket as query.
Url realtime_url(const Url& base, std::string_view ticket);

// ("q", query) when the query is not blank, then ("cursor", cursor) when given.
QueryPairs list_query_params(std::string_view query, std::optional<std::string_view> cursor);

// The entry named after a UUID inside a folder, the UUID in lower case. Fails with
// client.protocol when the text is not a UUID.
Result<std::filesystem::path> path_with_id(const std::filesystem::path& folder, std::string_view uuid);

// The UUID text in its canonical form (36 lower-case characters), or none.
std::optional<std::string> canonical_uuid(std::string_view text);

}  // namespace murmelo::core
