#pragma once
// Finding one person by username, and the account's own contact link with its QR
// code. The lookup changes no state; the link is made from what the session holds.

#include <optional>
#include <string>
#include <string_view>

#include "api/client_error.h"
#include "chat/state/chat_parts.h"
#include "model/users.h"

namespace murmelo::core {

// GET v1/people/lookup?q=<the trimmed query>. A query of blanks only fails with
// "user.not_found" (status 404, no request id) before anything is sent.
Task<Result<User>> find_person(SessionCore& session, std::string_view query);

// The base address without query, fragment and trailing "/", then "/u/" and the
// username as one path segment; none unless signed in.
Task<std::optional<std::string>> my_contact_link(SessionCore& session);
// The same link made from a base and a username.
std::string contact_link(const Url& base, std::string_view username);

// The link's QR image as a data URI: "client.wrong_state" unless signed in.
Task<Result<std::string>> my_contact_link_qr(SessionCore& session);

}  // namespace murmelo::core
