/*
 * Pairs plain structs and enums with constexpr functions that tell the JSON library their keys and
 * names. The json::Tag argument carries only a type and picks the overload, which
 * argument-dependent lookup finds because both lie in this namespace. The order of fields in a
 * record call matters: it fixes the positions in the array form, the order of keys when written,
 * and which missing field is named first. Member initializers supply the values of defaulted keys
 * that a text leaves out, so changing one changes what the tests expect.
 */
#pragma once

// Small records shaped like the real ones, for the reader tests.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "json/json.h"

namespace fixture {

namespace json = murmelo::json;
using json::Uuid;

// Has no catch-all, so reading any name but the two listed below is an error.
enum class Status { active, disabled };
constexpr auto json_enum(json::Tag<Status>) {
  return json::enumeration<Status>("UserStatus", {{Status::active, "active"}, {Status::disabled, "disabled"}});
}

enum class ChatKind { dm, group, saved, channel, other };
// The catch-all maps every unlisted name to other, and a value outside the enum is written as
// "other" as well. A new kind must be added here too, or its name would read as other.
constexpr auto json_enum(json::Tag<ChatKind>) {
  return json::enumeration<ChatKind>("ConversationKind", {{ChatKind::dm, "dm"},
                                                          {ChatKind::group, "group"},
                                                          {ChatKind::saved, "saved"},
                                                          {ChatKind::channel, "channel"},
                                                          {ChatKind::other, "other"}})
      .with_catch_all(ChatKind::other);
}

struct Photo {
  Uuid id;
  // Kept as plain text and not checked as a time; the tests put "t" here.
  std::string updated_at;
  friend bool operator==(const Photo&, const Photo&) = default;
};
constexpr auto json_record(json::Tag<Photo>) {
  return json::record("Photo", json::required("id", &Photo::id),
                      json::required("updated_at", &Photo::updated_at));
}

struct User {
  Uuid id;
  std::string username;
  std::string display_name;
  Status status = Status::active;
  // Optional members take both an absent key and null as none. This differs from deleted below,
  // which is defaulted: it may be absent, but null is refused.
  std::optional<std::string> phone;
  std::optional<Photo> photo;
  bool deleted = false;
  friend bool operator==(const User&, const User&) = default;
};
constexpr auto json_record(json::Tag<User>) {
  using namespace json;
  return record("User", required("id", &User::id), required("username", &User::username),
                required("display_name", &User::display_name), required("status", &User::status),
                optional("phone", &User::phone), optional("photo", &User::photo),
                defaulted("deleted", &User::deleted));
}

struct Summary {
  Uuid id;
  ChatKind kind = ChatKind::other;
  std::optional<std::string> title;
  std::int64_t last_seq = 0;
  std::int32_t member_count = 0;
  std::uint32_t unread_count = 0;
  std::uint8_t level = 0;
  std::string sound = "default";
  std::vector<User> members;
  // Tells an absent key from an explicit null, which a std::optional could not keep apart.
  json::Tristate<std::string> last_message_at;
  friend bool operator==(const Summary&, const Summary&) = default;
};
constexpr auto json_record(json::Tag<Summary>) {
  using namespace json;
  return record("Summary", required("id", &Summary::id), required("kind", &Summary::kind),
                optional("title", &Summary::title), required("last_seq", &Summary::last_seq),
                defaulted("member_count", &Summary::member_count),
                defaulted("unread_count", &Summary::unread_count), defaulted("level", &Summary::level),
                defaulted("sound", &Summary::sound), defaulted("members", &Summary::members),
                tristate("last_message_at", &Summary::last_message_at));
}

struct Frame {
  std::string type;
  boost::json::value data;
};
// Only type is required. Without data the member stays a null value, and whatever JSON is given is
// kept unread.
constexpr auto json_record(json::Tag<Frame>) {
  return json::record("Frame", json::required("type", &Frame::type), json::defaulted("data", &Frame::data));
}

struct Limits64 {
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
};
constexpr auto json_record(json::Tag<Limits64>) {
  using namespace json;
  // All keys are defaulted, so a test can give one of them alone and be sure that any error comes
  // from it.
  return record("Ints", defaulted("i64", &Limits64::i64), defaulted("u64", &Limits64::u64),
                defaulted("i32", &Limits64::i32), defaulted("u32", &Limits64::u32),
                defaulted("u8", &Limits64::u8), defaulted("u16", &Limits64::u16));
}

struct Content {
  std::string text;
  std::optional<std::int64_t> seq;
  std::optional<json::Base64Bytes> key;
  // A std::map needs an ordering on Uuid, and walks its entries in that order, not in the order
  // they were added.
  std::map<Uuid, Uuid> by_user;
  json::TimeText at;
  std::vector<std::string> tags;
};
constexpr auto json_record(json::Tag<Content>) {
  using namespace json;
  return record("Content", required("text", &Content::text), optional("seq", &Content::seq).omit_when_none(),
                optional("key", &Content::key).omit_when_none(), defaulted("by_user", &Content::by_user),
                defaulted("at", &Content::at), defaulted("tags", &Content::tags).omit_when_empty());
}

// A switch sent as a string: on unless exactly "off"; any other kind is refused.
struct OnUnlessOff {
  static constexpr std::string_view expected = "a switch string";
  template <class Src>
  static json::Result<void> read(Src& src, bool& out) {
    std::string text;
    // The string codec does the type check, so a non-string fails here and out is left as it was.
    if (auto r = json::Codec<std::string>::read(src, text); !r) return r;
    // The comparison is exact: "Off" and the empty string both give true.
    out = text != "off";
    return {};
  }
  // Only two texts are ever written, so a value read from "Off" comes back as "on".
  static void write(json::Writer& w, bool v) { w.string(v ? "on" : "off"); }
};

struct Policy {
  bool calls = true;
  std::int64_t max_file = 500;
  friend bool operator==(const Policy&, const Policy&) = default;
};
constexpr auto json_record(json::Tag<Policy>) {
  using namespace json;
  // via() applies the switch codec to calls alone; max_file is read as a normal integer.
  // object_only() refuses the array form even under the stored rules.
  return record("Policy", via<OnUnlessOff>(defaulted("calls", &Policy::calls)),
                defaulted("max_file", &Policy::max_file))
      .object_only();
}

// Upload limits that lie flat beside the record's own keys.
struct Upload {
  std::uint64_t max_bytes = 500;
  // The default is not empty, so a test can tell an absent key from a given [].
  std::vector<std::string> blocked = {"exe", "sh"};
  std::uint32_t max_pending = 20;
  friend bool operator==(const Upload&, const Upload&) = default;
};
// Every key is defaulted, so a record that flattens this one can be read with none of them
// present.
constexpr auto json_record(json::Tag<Upload>) {
  using namespace json;
  return record("Upload", defaulted("max_bytes", &Upload::max_bytes), defaulted("blocked", &Upload::blocked),
                defaulted("max_pending", &Upload::max_pending));
}

struct LimitsFlat {
  std::optional<std::int64_t> edit_window;
  Upload upload;
  std::string name;
  friend bool operator==(const LimitsFlat&, const LimitsFlat&) = default;
};
constexpr auto json_record(json::Tag<LimitsFlat>) {
  using namespace json;
  // flattened() takes no key name because upload does not show up in the text. Its position still
  // counts for the order in which keys are written.
  return record("LimitsFlat", optional("edit_window", &LimitsFlat::edit_window),
                flattened(&LimitsFlat::upload), required("name", &LimitsFlat::name));
}

// Written in lower case with hyphens, the same form in which Uuid::to_string() gives it back.
inline constexpr const char* kId = "6f1c2a9e-0b7d-4e3a-9c11-2f5e8d7a4b60";

}  // namespace fixture
