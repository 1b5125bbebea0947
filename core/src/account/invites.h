#pragma once
// The account's invite codes: the list with how many more it may make, making one,
// and taking back one that nobody has used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/address.h"
#include "json/json.h"
#include "session/session_state.h"

namespace murmelo::core {

struct PersonRef {
  Uuid id;
  std::string username;
  std::string display_name;
  friend bool operator==(const PersonRef&, const PersonRef&) = default;
};
constexpr auto json_record(json::Tag<PersonRef>) {
  return json::record("PersonRef", json::required("id", &PersonRef::id),
                      json::required("username", &PersonRef::username),
                      json::required("display_name", &PersonRef::display_name));
}

struct InviteCode {
  std::string code;
  std::string created_at;
  std::optional<std::string> used_at;
  std::optional<PersonRef> used_by;
  friend bool operator==(const InviteCode&, const InviteCode&) = default;
};
constexpr auto json_record(json::Tag<InviteCode>) {
  return json::record("InviteCode", json::required("code", &InviteCode::code),
                      json::required("created_at", &InviteCode::created_at),
                      json::optional("used_at", &InviteCode::used_at),
                      json::optional("used_by", &InviteCode::used_by));
}

struct Invites {
  std::int32_t left = 0;
  bool frozen = false;
  std::vector<InviteCode> codes;
  friend bool operator==(const Invites&, const Invites&) = default;
};
constexpr auto json_record(json::Tag<Invites>) {
  return json::record("Invites", json::required("left", &Invites::left), json::required("frozen", &Invites::frozen),
                      json::required("codes", &Invites::codes));
}

// GET v1/me/invites.
Task<Result<Invites>> my_invites(SessionCore& core);
// POST v1/me/invites.
Task<Result<InviteCode>> create_invite(SessionCore& core);
// DELETE v1/me/invites/{code}, the code trimmed. A code that is empty, "." or ".."
// after trimming could only name the collection or a parent: "invites.code_invalid",
// nothing sent.
Task<Result<void>> revoke_invite(SessionCore& core, std::string_view code);

// The address of one code below the base: exactly one last segment, percent-encoded.
Result<std::string> invite_url(const Url& base, std::string_view trimmed_code);

}  // namespace murmelo::core
