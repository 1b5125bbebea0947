#include "e2e_groups/hooks.h"

#include <atomic>

#include "session/authorized.h"

namespace murmelo::core {

namespace {
std::atomic<InboxPassFn> installed_pass{nullptr};
}  // namespace

void install_inbox_pass(InboxPassFn pass) { installed_pass = pass; }

Task<InboxPass> read_e2e_inbox(SessionCore& core, EngineGuard& guard, std::string_view token) {
  if (const InboxPassFn pass = installed_pass.load()) co_return co_await pass(core, guard, token);
  co_return InboxPass{};
}

Task<Result<void>> store_decrypted_body(SessionCore&, EngineGuard&, const Uuid&, const Uuid&, std::int64_t,
                                        std::int64_t, const std::string&, const std::string&,
                                        const e2e::payload::Body&) {
  co_return Result<void>{};
}

Task<Result<std::optional<e2e::payload::LocalTarget>>> describe_stored_target(SessionCore&, EngineGuard&,
                                                                              const Uuid&, const Uuid&) {
  co_return std::optional<e2e::payload::LocalTarget>{};
}

Task<std::optional<Uuid>> take_link_approval(EngineSlot&) { co_return std::nullopt; }

Task<Result<void>> delete_link_api(const ApiContext& api, std::string_view token, const Uuid& link_id) {
  ApiCall call{HttpMethod::del, "v1/e2e/links/" + link_id.to_string(), std::nullopt};
  co_return co_await send_expect_success(make_api_request(api, call, token));
}

}  // namespace murmelo::core
