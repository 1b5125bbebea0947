/*
 * Carries the link requests to the service: creating, listing and deleting links, and posting and
 * fetching the frames two computers exchange. Calls that expect data share one template, which
 * builds the request with the token and decodes the JSON reply; deleting only checks for success.
 * No state is kept between calls, so the caller tracks its own reading position.
 */
#include "e2e_engine/link/relay.h"

#include "api/send.h"
#include "session/authorized.h"

namespace murmelo::core {
namespace {

std::string link_path(const Uuid& link) { return "v1/e2e/links/" + link.to_string(); }

// T selects the reply type to decode. Leaving out `body` sends the request without one.
template <class T>
Task<Result<T>> read(const ApiContext& api, HttpMethod method, std::string path, std::string_view token,
                     std::optional<JsonBody> body = std::nullopt) {
  ApiCall call{method, std::move(path), std::move(body)};
  auto request = make_api_request(api, call, token);
  co_return co_await send_read<T>(std::move(request), json::Rules::service);
}

}  // namespace

Task<Result<Link>> create_link(const ApiContext& api, std::string_view token) {
  std::string path = "v1/e2e/links";
  co_return co_await read<Link>(api, HttpMethod::post, std::move(path), token);
}

Task<Result<Links>> list_links(const ApiContext& api, std::string_view token) {
  std::string path = "v1/e2e/links";
  co_return co_await read<Links>(api, HttpMethod::get, std::move(path), token);
}

// `after` is the seq of the last frame handled; 0 reads from the start.
Task<Result<LinkFrames>> fetch_link_frames(const ApiContext& api, std::string_view token, const Uuid& link,
                                           std::int64_t after) {
  std::string path = link_path(link) + "/frames?after=" + std::to_string(after);
  co_return co_await read<LinkFrames>(api, HttpMethod::get, std::move(path), token);
}

// The frame travels as base64 inside a JSON object: bytes 1, 2, 3 become {"blob":"AQID"}.
Task<Result<Seq>> post_link_frame(const ApiContext& api, std::string_view token, const Uuid& link,
                                  std::span<const std::uint8_t> frame) {
  json::Writer w;
  w.begin_object();
  w.key("blob");
  w.string(json::base64_encode(frame));
  w.end_object();
  std::string path = link_path(link) + "/frames";
  std::optional<JsonBody> body(JsonBody(w.take()));
  co_return co_await read<Seq>(api, HttpMethod::post, std::move(path), token, std::move(body));
}

Task<Result<void>> delete_link_api(const ApiContext& api, std::string_view token, const Uuid& link) {
  ApiCall call{HttpMethod::del, link_path(link), std::nullopt};
  auto request = make_api_request(api, call, token);
  co_return co_await send_expect_success(std::move(request));
}

}  // namespace murmelo::core
