/*
 * Declares two value records with their JSON keys: a SpaceMember joins a User to a role, and a
 * Space may carry a list of SpaceMembers as its managers. Each json_record also settles how an
 * absent key is met, by declaring it required, defaulted or optional. Defaulted keys fall back on
 * the member's initial value, optional ones on an empty optional.
 */
#pragma once
// A space and a person who runs one, as the service sends them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/me.h"
#include "model/users.h"

namespace murmelo::core {

struct SpaceMember {
  User user;
  // Kept as text, so a role this client doesn't know is still read, where an enumeration would
  // fail the record.
  std::string role;
  std::optional<std::string> joined_at;
  friend bool operator==(const SpaceMember&, const SpaceMember&) = default;
};
constexpr auto json_record(json::Tag<SpaceMember>) {
  return json::record("SpaceMember", json::required("user", &SpaceMember::user),
                      json::required("role", &SpaceMember::role),
                      json::optional("joined_at", &SpaceMember::joined_at));
}

struct Space {
  Uuid id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::string visibility;
  bool is_company = false;
  std::int32_t member_count = 0;
  std::string created_at;
  std::optional<std::string> archived_at;
  std::optional<std::string> my_role;
  std::int32_t channel_count = 0;
  // An absent list stays distinct from an empty one: no value means no managers were given, an
  // empty vector means the list given had none.
  std::optional<std::vector<SpaceMember>> managers;
  std::optional<Photo> photo;
  friend bool operator==(const Space&, const Space&) = default;
};
// A body without is_company and channel_count reads as false and 0. The member_count also starts
// at 0, but its key is required, so that 0 never hides a missing count.
constexpr auto json_record(json::Tag<Space>) {
  return json::record("Space", json::required("id", &Space::id), json::required("name", &Space::name),
                      json::optional("description", &Space::description), json::optional("icon", &Space::icon),
                      json::required("visibility", &Space::visibility),
                      json::defaulted("is_company", &Space::is_company),
                      json::required("member_count", &Space::member_count),
                      json::required("created_at", &Space::created_at),
                      json::optional("archived_at", &Space::archived_at),
                      json::optional("my_role", &Space::my_role),
                      json::defaulted("channel_count", &Space::channel_count),
                      json::optional("managers", &Space::managers), json::optional("photo", &Space::photo));
}

}  // namespace murmelo::core
