#pragma once
// The service's link relay under v1/e2e/links: one record per linking attempt and an
// ordered list of opaque frames per link, which the two computers post and fetch.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "json/json.h"
#include "runtime/runtime.h"

namespace murmelo::core {

using json::Uuid;

struct Link {
  Uuid id;
  Uuid new_device_id;
  std::string device_name;
  std::string platform;
  bool answered = false;
  std::string created_at;
  std::string expires_at;
};
constexpr auto json_record(json::Tag<Link>) {
  return json::record("Link", json::required("id", &Link::id), json::required("new_device_id", &Link::new_device_id),
                      json::defaulted("device_name", &Link::device_name), json::defaulted("platform", &Link::platform),
                      json::defaulted("answered", &Link::answered), json::required("created_at", &Link::created_at),
                      json::required("expires_at", &Link::expires_at));
}

struct Links {
  std::vector<Link> items;
};
constexpr auto json_record(json::Tag<Links>) { return json::record("Links", json::required("items", &Links::items)); }

struct LinkFrame {
  std::int64_t seq = 0;
  json::Base64Bytes blob;
};
constexpr auto json_record(json::Tag<LinkFrame>) {
  return json::record("LinkFrame", json::required("seq", &LinkFrame::seq), json::required("blob", &LinkFrame::blob));
}

struct LinkFrames {
  std::vector<LinkFrame> items;
};
constexpr auto json_record(json::Tag<LinkFrames>) {
  return json::record("LinkFrames", json::required("items", &LinkFrames::items));
}

struct Seq {
  std::int64_t seq = 0;
};
constexpr auto json_record(json::Tag<Seq>) { return json::record("Seq", json::required("seq", &Seq::seq)); }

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
