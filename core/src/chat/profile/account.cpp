/*
 * Builds the small steps that the profile changes share: a request whose answer is decoded to
 * JSON, the reading of an account record out of such a value, and changes that fill one member of
 * a MeChange and leave the rest to update_me.
 */
#include "chat/profile/account.h"

#include "auth/account_end.h"
#include "auth/account_settings.h"
#include "result/try.h"
#include "text/unicode_text.h"

namespace murmelo::core {

Task<ClientError> end_session_locked(std::shared_ptr<SessionGuard> held, ClientError error) {
  co_return co_await end_session_if_gone(std::move(held), std::move(error));
}

Task<Result<boost::json::value>> send_decode_json_value(HttpRequest request) {
  VY_CO_TRY(auto answer, co_await send_checked(std::move(request)));
  auto value = decode_json_value(answer.body);
  // The decoder's own error is dropped, so a caller sees the same protocol error whatever was
  // wrong with the body.
  if (!value) co_return std::unexpected(ClientError::protocol("could not decode the response"));
  co_return std::move(*value);
}

json::Result<Me> read_me_value(const boost::json::value& value) {
  return json::read_value<Me>(value, json::Rules::stored);
}

Task<Result<AuthState>> set_display_name(SessionCore& core, std::string_view name) {
  MeChange change;
  change.display_name = unicode::trim(name);
  co_return co_await update_me(core, std::move(change));
}

Task<Result<AuthState>> set_phone(SessionCore& core, std::string_view phone) {
  MeChange change;
  change.phone = unicode::trim(phone);
  co_return co_await update_me(core, std::move(change));
}

}  // namespace murmelo::core
