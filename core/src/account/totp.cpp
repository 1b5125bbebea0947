/*
 * Sets up, enables and disables two-step verification with authorized requests. Codes typed by the
 * user are normalized before they are written into a body. Enabling and disabling read the account
 * again after the service has accepted the change, and the outcome of that read is ignored.
 */
#include "account/totp.h"

#include <unicode/utf8.h>

#include "session/authorized.h"
#include "text/unicode_text.h"
#include "account/qr.h"

namespace murmelo::core {

std::string normalize_totp_code(std::string_view code) {
  std::string out;
  // Enough for any input: each character is dropped, copied as it is or replaced by one byte.
  out.reserve(code.size());
  unicode::each_char(code, [&](std::size_t at, std::size_t len, UChar32 c) {
    // A negative value stands for malformed UTF-8; it skips this test and its bytes are copied
    // unchanged below.
    if (c >= 0 && unicode::is_white_space(static_cast<char32_t>(c))) return;
    if (c >= 0x0660 && c <= 0x0669) {
      // U+0663, for example, is 3 above U+0660 and becomes "3".
      out += static_cast<char>('0' + (c - 0x0660));
    } else if (c >= 0x06F0 && c <= 0x06F9) {
      out += static_cast<char>('0' + (c - 0x06F0));
    } else {
      out.append(code.substr(at, len));
    }
  });
  return out;
}

Task<Result<TotpSetupReply>> totp_setup(SessionCore& core) {
  ApiCall call{HttpMethod::post, "v1/auth/totp/setup", {}};
  auto setup = co_await authorized_read<TotpSetupResponse>(core, std::move(call));
  if (!setup) co_return std::unexpected(std::move(setup.error()));
  auto image = qr_data_uri(setup->otpauth_url);
  // A failed drawing fails the whole call, although the service has already answered the set-up.
  if (!image) co_return std::unexpected(std::move(image.error()));
  co_return TotpSetupReply{std::move(setup->secret), std::move(*image)};
}

Task<Result<std::vector<std::string>>> totp_enable(SessionCore& core, std::string_view code) {
  json::Writer w;
  w.begin_object();
  w.key("code");
  w.string(normalize_totp_code(code));
  w.end_object();
  ApiCall call{HttpMethod::post, "v1/auth/totp/enable", JsonBody(w.take())};
  auto codes = co_await authorized_read<RecoveryCodes>(core, std::move(call));
  if (!codes) co_return std::unexpected(std::move(codes.error()));
  // Runs only after success; the recovery codes are returned even when this read fails.
  co_await refresh_me(core);
  co_return std::move(codes->recovery_codes);
}

Task<Result<void>> totp_disable(SessionCore& core, SecretText password, std::string_view code) {
  // Keys in ascending byte order: "code" before "password".
  json::Writer w;
  w.begin_object();
  w.key("code");
  w.string(normalize_totp_code(code));
  w.key("password");
  w.string(password.view());
  w.end_object();
  // The body has its own copy, so the password is cleared before the request is awaited.
  password.clear();
  ApiCall call{HttpMethod::del, "v1/auth/totp", JsonBody(w.take())};
  auto done = co_await authorized_send(core, std::move(call));
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_await refresh_me(core);
  co_return Result<void>{};
}

}  // namespace murmelo::core
