#pragma once
// People in the chat model other than the signed-in account, and their place in a
// chat. Read from the service, the snapshot and realtime data by the same rules.

#include <optional>
#include <string>
#include <vector>

#include "model/me.h"

namespace murmelo::core {

enum class UserStatus { active, disabled };
enum class LastSeen { recently, within_week, within_month, long_ago, never };
enum class MemberRole { owner, member };

constexpr auto json_enum(json::Tag<UserStatus>) {
  return json::enumeration<UserStatus>("UserStatus",
                                       {{UserStatus::active, "active"}, {UserStatus::disabled, "disabled"}});
}
constexpr auto json_enum(json::Tag<LastSeen>) {
  return json::enumeration<LastSeen>("LastSeen", {{LastSeen::recently, "recently"},
                                                  {LastSeen::within_week, "within_week"},
                                                  {LastSeen::within_month, "within_month"},
                                                  {LastSeen::long_ago, "long_ago"},
                                                  {LastSeen::never, "never"}});
}
constexpr auto json_enum(json::Tag<MemberRole>) {
  return json::enumeration<MemberRole>("MemberRole",
                                       {{MemberRole::owner, "owner"}, {MemberRole::member, "member"}});
}

struct User {
  Uuid id;
  std::string username;
  std::string display_name;
  UserStatus status = UserStatus::active;
  std::optional<LastSeen> last_seen;
  std::optional<std::string> last_seen_at;
  std::optional<Photo> photo;
  std::optional<CustomStatus> custom_status;
  std::optional<std::string> phone;
  bool deleted = false;  // written only when true
  friend bool operator==(const User&, const User&) = default;
};
constexpr auto json_record(json::Tag<User>) {
  return json::record("User", json::required("id", &User::id),
                      json::required("username", &User::username),
                      json::required("display_name", &User::display_name),
                      json::required("status", &User::status),
                      json::optional("last_seen", &User::last_seen),
                      json::optional("last_seen_at", &User::last_seen_at),
                      json::optional("photo", &User::photo),
                      json::optional("custom_status", &User::custom_status),
                      json::optional("phone", &User::phone),
                      json::defaulted("deleted", &User::deleted).omit_when_false());
}

struct Member {
  User user;
  MemberRole role = MemberRole::member;
  std::int64_t last_read_seq = 0;
  bool admin = false;
  std::optional<std::string> restricted_until;
  friend bool operator==(const Member&, const Member&) = default;
};
constexpr auto json_record(json::Tag<Member>) {
  return json::record("Member", json::required("user", &Member::user),
                      json::required("role", &Member::role),
                      json::required("last_read_seq", &Member::last_read_seq),
                      json::defaulted("admin", &Member::admin),
                      json::optional("restricted_until", &Member::restricted_until));
}

// A profile update applied to a cached copy of the user: the presence fields and the
// phone number stay as they are.
void clone_user_into(User& cached, const User& update);

}  // namespace murmelo::core
