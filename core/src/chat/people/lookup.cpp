/*
 * Finds a person by a trimmed name through the service, and builds the signed-in account's contact
 * link locally; the QR variant encodes the very text my_contact_link returns.
 */
#include "chat/people/lookup.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

#include "account/qr.h"
#include "api/send.h"
#include "session/session_end.h"
#include "text/unicode_text.h"

namespace murmelo::core {

Task<Result<User>> find_person(SessionCore& session, std::string_view query) {
  const std::string name = unicode::trim(query);
  if (name.empty()) co_return std::unexpected(ClientError::server(codes::user_not_found, std::nullopt, 404));
  co_return co_await with_session_token(session, [&](std::string_view token) {
    auto request = build_api_request(clone_api_context(session.api), HttpMethod::get, "v1/people/lookup", token);
    add_query(request, {{"q", name}});
    return send_json<User>(std::move(request));
  });
}

std::string contact_link(const Url& base, std::string_view username) {
  // Works on a copy, as the base belongs to the session. A base path "/app/" and the name "a/b"
  // end in "/app/u/a%2Fb"; the trailing slash is dropped first so that no "//" appears.
  Url copy = base;
  copy.remove_query();
  copy.remove_fragment();
  std::string text(copy.buffer());
  while (!text.empty() && text.back() == '/') text.pop_back();
  // One path segment whatever the name holds: a "/", "?" or "#" in it is escaped.
  return text + "/u/" + boost::urls::encode(username, boost::urls::pchars);
}

Task<std::optional<std::string>> my_contact_link(SessionCore& session) {
  const AuthState state = co_await current_auth_state(session);
  // Both are checked because the username is read through the optional `me`.
  if (state.kind != AuthKind::signed_in || !state.me) co_return std::nullopt;
  co_return contact_link(session.api.base, state.me->username);
}

Task<Result<std::string>> my_contact_link_qr(SessionCore& session) {
  auto link = co_await my_contact_link(session);
  if (!link) co_return std::unexpected(ClientError::wrong_state());
  co_return qr_data_uri(*link);
}

}  // namespace murmelo::core
