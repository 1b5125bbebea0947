/*
 * Builds the requests for the end-to-end endpoints and turns the replies into records or a
 * ClientError. Calls that want a record back go through read, those where success alone counts
 * through send; keys, certificates and blobs travel as base64 text. No state is kept here: the
 * caller brings the context and the token, and stores whatever comes back.
 */
#include "e2e_engine/identity/api_e2e.h"

#include "api/send.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

// The path and body come by value and move into the call, so a caller may pass temporaries. The
// token is only a view: its text has to stay alive while the task runs.
template <class T>
Task<Result<T>> read(const ApiContext& api, HttpMethod method, std::string path, std::string_view token,
                     std::optional<JsonBody> body = std::nullopt) {
  ApiCall call{method, std::move(path), std::move(body)};
  co_return co_await send_read<T>(make_api_request(api, call, token), json::Rules::service);
}

Task<Result<void>> send(const ApiContext& api, HttpMethod method, std::string path, std::string_view token,
                        JsonBody body) {
  ApiCall call{method, std::move(path), std::move(body)};
  co_return co_await send_expect_success(make_api_request(api, call, token));
}

}  // namespace

Task<Result<E2eConfig>> get_e2e_config(const ApiContext& api, std::string_view token) {
  auto config = co_await read<E2eConfig>(api, HttpMethod::get, "v1/e2e/config", token);
  // A mode outside the three makes the whole reply undecodable.
  if (config && config->mode != "off" && config->mode != "dms" && config->mode != "all")
    co_return std::unexpected(ClientError::protocol("could not decode the response"));
  co_return config;
}

Task<Result<Directory>> fetch_directory(const ApiContext& api, std::string_view token, const Uuid& user) {
  co_return co_await read<Directory>(api, HttpMethod::get, "v1/e2e/users/" + user.to_string() + "/devices", token);
}

Task<Result<Recovery>> get_recovery(const ApiContext& api, std::string_view token) {
  co_return co_await read<Recovery>(api, HttpMethod::get, "v1/e2e/recovery", token);
}

Task<Result<Recovery>> put_recovery(const ApiContext& api, std::string_view token, std::span<const std::uint8_t> blob) {
  json::Writer w;
  w.begin_object();
  w.key("blob");
  w.string(json::base64_encode(blob));
  w.key("version");
  w.integer(0);
  w.end_object();
  co_return co_await read<Recovery>(api, HttpMethod::put, "v1/e2e/recovery", token, JsonBody(w.take()));
}

Task<Result<bool>> has_recovery(const ApiContext& api, std::string_view token) {
  auto record = co_await get_recovery(api, token);
  if (record) co_return true;
  // Only this one code means that no record exists. A lost connection or any other server code
  // stays an error, so that an outage is not taken for an account without recovery.
  if (const auto* s = record.error().get<ClientError::Server>(); s && s->code == codes::e2e_no_recovery) co_return false;
  co_return std::unexpected(std::move(record.error()));
}

Task<Result<void>> put_account_key(const ApiContext& api, std::string_view token,
                                   std::span<const std::uint8_t> public_key) {
  json::Writer w;
  w.begin_object();
  w.key("public_key");
  w.string(json::base64_encode(public_key));
  w.end_object();
  co_return co_await send(api, HttpMethod::put, "v1/e2e/account-key", token, JsonBody(w.take()));
}

// The suite goes as a number, the key and certificate as base64. Nothing checks here that the
// three belong together; that is up to the caller.
Task<Result<void>> post_device(const ApiContext& api, std::string_view token, std::uint16_t suite,
                               std::span<const std::uint8_t> signature_key, std::span<const std::uint8_t> certificate) {
  json::Writer w;
  w.begin_object();
  w.key("suite");
  w.unsigned_integer(suite);
  w.key("signature_key");
  w.string(json::base64_encode(signature_key));
  w.key("certificate");
  w.string(json::base64_encode(certificate));
  w.end_object();
  co_return co_await send(api, HttpMethod::post, "v1/e2e/devices", token, JsonBody(w.take()));
}

Task<Result<Free>> post_key_packages(const ApiContext& api, std::string_view token,
                                     const std::vector<std::vector<std::uint8_t>>& key_packages) {
  json::Writer w;
  w.begin_object();
  w.key("key_packages");
  w.begin_array();
  // An empty list is still posted, as an empty array.
  for (const auto& kp : key_packages) w.string(json::base64_encode(kp));
  w.end_array();
  w.end_object();
  co_return co_await read<Free>(api, HttpMethod::post, "v1/e2e/key-packages", token, JsonBody(w.take()));
}

// Only the service is asked: the engine open on this device and its database are not touched by
// this call.
Task<Result<void>> reset_encryption(const ApiContext& api, std::string_view token, const SecretText& password) {
  json::Writer w;
  w.begin_object();
  w.key("password");
  w.string(password.view());
  w.end_object();
  std::string text = w.take();
  co_return co_await send(api, HttpMethod::post, "v1/e2e/reset", token, JsonBody(std::move(text)));
}

}  // namespace murmelo::core
