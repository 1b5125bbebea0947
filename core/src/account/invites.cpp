/*
 * Calls the service's v1/me/invites addresses for the signed-in session. Listing and creating hand
 * a fixed path to authorized_read, which yields the parsed record. Revoking puts the code into the
 * path, so revoke_invite trims and checks it, invite_url encodes it, and the DELETE is built
 * inside with_session_token.
 */
#include "account/invites.h"

#include <limits>

#include "session/authorized.h"
#include "text/unicode_text.h"

namespace murmelo::core {

Task<Result<Invites>> my_invites(SessionCore& core) {
  ApiCall call{HttpMethod::get, "v1/me/invites", {}};
  co_return co_await authorized_read<Invites>(core, std::move(call));
}

Task<Result<InviteCode>> create_invite(SessionCore& core) {
  ApiCall call{HttpMethod::post, "v1/me/invites", {}};
  co_return co_await authorized_read<InviteCode>(core, std::move(call));
}

// Relies on the caller for trimming and for refusing an empty or dot-only code. The path's
// trailing slash leaves an empty last segment, which is dropped before the code is added: "a/b"
// ends as invites/a%2Fb, not invites//a%2Fb.
Result<std::string> invite_url(const Url& base, std::string_view trimmed_code) {
  Url url = api_url(base, "v1/me/invites/");
  try {
    auto segments = url.segments();
    if (!segments.empty() && segments.back().empty()) segments.pop_back();
    // The decoded view encodes what a segment cannot hold ("/", "?", "#", "%", ...).
    segments.push_back(trimmed_code);
  } catch (const std::exception& e) {
    return std::unexpected(ClientError::config(std::string("the service address cannot take a path: ") + e.what()));
  }
  if (url.buffer().size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(ClientError::code(std::string(codes::invites_code_invalid)));
  return std::string(url.buffer());
}

Task<Result<void>> revoke_invite(SessionCore& core, std::string_view code) {
  const std::string trimmed = unicode::trim(code);
  if (trimmed.empty() || trimmed == "." || trimmed == "..")
    co_return std::unexpected(ClientError::code(std::string(codes::invites_code_invalid)));
  auto url = invite_url(core.api.base, trimmed);
  if (!url) co_return std::unexpected(std::move(url.error()));
  co_return co_await with_session_token(core, [&](std::string_view token) {
    HttpRequest request(core.api.http, "DELETE", *url);
    std::string value;
    // 7 is the length of "Bearer ", so one allocation holds the prefix and the token.
    value.reserve(7 + token.size());
    value.append("Bearer ").append(token);
    request.header("Authorization", std::move(value), true);
    return send_expect_success(std::move(request));
  });
}

}  // namespace murmelo::core
