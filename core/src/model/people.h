#pragma once
// A blocked person and a contact as the service lists them.

#include <string>

#include "json/json.h"
#include "model/users.h"

namespace murmelo::core {

struct BlockedPerson {
  User user;
  std::string blocked_at;  // the service's text, never parsed
  friend bool operator==(const BlockedPerson&, const BlockedPerson&) = default;
};
constexpr auto json_record(json::Tag<BlockedPerson>) {
  return json::record("BlockedPerson", json::required("user", &BlockedPerson::user),
                      json::required("blocked_at", &BlockedPerson::blocked_at))
      .object_only();
}

enum class ContactSource { added, chat };
constexpr auto json_enum(json::Tag<ContactSource>) {
  return json::enumeration<ContactSource>("ContactSource",
                                          {{ContactSource::added, "added"}, {ContactSource::chat, "chat"}});
}

struct Contact {
  User user;
  ContactSource source = ContactSource::added;
  std::string added_at;  // the service's text, never parsed
  friend bool operator==(const Contact&, const Contact&) = default;
};
constexpr auto json_record(json::Tag<Contact>) {
  return json::record("Contact", json::required("user", &Contact::user), json::required("source", &Contact::source),
                      json::required("added_at", &Contact::added_at))
      .object_only();
}

}  // namespace murmelo::core
