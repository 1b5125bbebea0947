#include "e2e_groups/hooks.h"

namespace murmelo::core {

Task<Result<void>> read_e2e_inbox(SessionCore&, EngineGuard&, std::string_view) { co_return Result<void>{}; }

Task<Result<void>> store_decrypted_body(SessionCore&, EngineGuard&, const Uuid&, const Uuid&, std::int64_t,
                                        std::int64_t, const std::string&, const std::string&,
                                        const e2e::payload::Body&) {
  co_return Result<void>{};
}

}  // namespace murmelo::core
