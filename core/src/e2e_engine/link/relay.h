#pragma once
// The service's link relay under v1/e2e/links: one record per linking attempt and an
// ordered list of opaque frames per link, which the two computers post and fetch. The
// answers' records are declared in contract/contract.json (model/link_records.gen.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "json/json.h"
#include "model/link_records.gen.h"
#include "runtime/runtime.h"

namespace murmelo::core {

using json::Uuid;

// POST v1/e2e/links (no body): the service describes the calling computer.
Task<Result<Link>> create_link(const ApiContext& api, std::string_view token);
// GET v1/e2e/links.
Task<Result<Links>> list_links(const ApiContext& api, std::string_view token);
// GET v1/e2e/links/{id}/frames?after={after}.
Task<Result<LinkFrames>> fetch_link_frames(const ApiContext& api, std::string_view token, const Uuid& link,
                                           std::int64_t after);
// POST v1/e2e/links/{id}/frames {blob}.
Task<Result<Seq>> post_link_frame(const ApiContext& api, std::string_view token, const Uuid& link,
                                  std::span<const std::uint8_t> frame);
// DELETE v1/e2e/links/{id}; any body is ignored.
Task<Result<void>> delete_link_api(const ApiContext& api, std::string_view token, const Uuid& link);

}  // namespace murmelo::core
