#pragma once
// The signed-in account record and its parts, as the service sends them and the
// snapshot stores them. Photo and CustomStatus are shared with the chat user record.

#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "json/json.h"

namespace murmelo::core {

using json::Uuid;

enum class AccountRole { member, admin, auditor, other };
enum class Locale { ar, en };
enum class Audience { everyone, contacts, nobody };

constexpr auto json_enum(json::Tag<AccountRole>) {
  return json::enumeration<AccountRole>("AccountRole", {{AccountRole::member, "member"},
                                                        {AccountRole::admin, "admin"},
                                                        {AccountRole::auditor, "auditor"},
                                                        {AccountRole::other, "other"}})
      .with_catch_all(AccountRole::other);
}
constexpr auto json_enum(json::Tag<Locale>) {
  return json::enumeration<Locale>("Locale", {{Locale::ar, "ar"}, {Locale::en, "en"}});
}
constexpr auto json_enum(json::Tag<Audience>) {
  return json::enumeration<Audience>(
      "Audience",
      {{Audience::everyone, "everyone"}, {Audience::contacts, "contacts"}, {Audience::nobody, "nobody"}});
}

struct Photo {
  Uuid id;
  std::string updated_at;
  friend bool operator==(const Photo&, const Photo&) = default;
};
constexpr auto json_record(json::Tag<Photo>) {
  return json::record("Photo", json::required("id", &Photo::id),
                      json::required("updated_at", &Photo::updated_at));
}

// Every member optional; absent members are left out when written ({} when none).
struct CustomStatus {
  std::optional<std::string> emoji;
  std::optional<std::string> text;
  std::optional<std::string> expires_at;
  friend bool operator==(const CustomStatus&, const CustomStatus&) = default;
};
constexpr auto json_record(json::Tag<CustomStatus>) {
  return json::record("CustomStatus",
                      json::optional("emoji", &CustomStatus::emoji).omit_when_none(),
                      json::optional("text", &CustomStatus::text).omit_when_none(),
                      json::optional("expires_at", &CustomStatus::expires_at).omit_when_none());
}

struct Privacy {
  Audience last_seen = Audience::everyone;
  Audience photo = Audience::everyone;
  Audience phone = Audience::everyone;
  Audience find = Audience::everyone;
  Audience messages = Audience::everyone;
  friend bool operator==(const Privacy&, const Privacy&) = default;
};
constexpr auto json_record(json::Tag<Privacy>) {
  return json::record("Privacy", json::required("last_seen", &Privacy::last_seen),
                      json::required("photo", &Privacy::photo),
                      json::required("phone", &Privacy::phone),
                      json::required("find", &Privacy::find),
                      json::required("messages", &Privacy::messages));
}

struct Me {
  Uuid id;
  std::string username;
  std::string display_name;
  std::optional<std::string> email;
  AccountRole role = AccountRole::member;
  Locale locale = Locale::en;
  bool must_change_password = false;
  bool totp_enabled = false;
  bool last_seen_visible = false;
  std::optional<Privacy> privacy;
  std::optional<Photo> photo;
  std::optional<std::string> phone;
  std::optional<CustomStatus> custom_status;
  bool username_locked = false;
  std::optional<std::string> username_changeable_at;
  friend bool operator==(const Me&, const Me&) = default;
};
constexpr auto json_record(json::Tag<Me>) {
  return json::record("Me", json::required("id", &Me::id),
                      json::required("username", &Me::username),
                      json::required("display_name", &Me::display_name),
                      json::optional("email", &Me::email), json::required("role", &Me::role),
                      json::required("locale", &Me::locale),
                      json::required("must_change_password", &Me::must_change_password),
                      json::required("totp_enabled", &Me::totp_enabled),
                      json::defaulted("last_seen_visible", &Me::last_seen_visible),
                      json::optional("privacy", &Me::privacy), json::optional("photo", &Me::photo),
                      json::optional("phone", &Me::phone),
                      json::optional("custom_status", &Me::custom_status),
                      json::defaulted("username_locked", &Me::username_locked),
                      json::optional("username_changeable_at", &Me::username_changeable_at));
}

// The account record from JSON text. One rule set serves the service's answers and the
// snapshot alike (the array form and the unit-object form of an enumeration included).
json::Result<Me> parse_me(std::string_view text);

// A `locale` command argument: "ar" or "en", or the one-key object form.
json::Result<Locale> read_locale_argument(const boost::json::value& value);

}  // namespace murmelo::core
