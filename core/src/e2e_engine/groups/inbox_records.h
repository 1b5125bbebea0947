#pragma once
// The records of the encrypted inbox as the service sends them (a page of items and
// Welcomes addressed to this device), the key every item is known by, and the small
// filters the inbox pass uses around them.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/api_context.h"
#include "api/client_error.h"
#include "json/json.h"
#include "runtime/runtime.h"

namespace murmelo::core {

using json::Uuid;

enum class ItemKind : std::uint8_t { commit, application };
constexpr auto json_enum(json::Tag<ItemKind>) {
  return json::enumeration<ItemKind>("ItemKind", {{ItemKind::commit, "commit"}, {ItemKind::application, "application"}});
}

struct Item {
  Uuid conversation_id;
  std::int64_t seq = 0;
  ItemKind kind = ItemKind::application;
  std::int64_t epoch = 0;
  Uuid sender_id;
  std::optional<Uuid> sender_device_id;
  json::Base64Bytes data;
  std::optional<Uuid> client_msg_id;
  std::string created_at;
  std::optional<Uuid> message_id;
  std::optional<std::int64_t> message_seq;
  friend bool operator==(const Item&, const Item&) = default;
};
constexpr auto json_record(json::Tag<Item>) {
  using I = Item;
  return json::record("Item", json::required("conversation_id", &I::conversation_id), json::required("seq", &I::seq),
                      json::required("kind", &I::kind), json::required("epoch", &I::epoch),
                      json::required("sender_id", &I::sender_id),
                      json::optional("sender_device_id", &I::sender_device_id), json::required("data", &I::data),
                      json::optional("client_msg_id", &I::client_msg_id), json::required("created_at", &I::created_at),
                      json::optional("message_id", &I::message_id), json::optional("message_seq", &I::message_seq));
}

struct Welcome {
  Uuid id;
  Uuid conversation_id;
  std::int64_t seq = 0;
  std::int64_t epoch = 0;
  json::Base64Bytes data;
  friend bool operator==(const Welcome&, const Welcome&) = default;
};
constexpr auto json_record(json::Tag<Welcome>) {
  using W = Welcome;
  return json::record("Welcome", json::required("id", &W::id), json::required("conversation_id", &W::conversation_id),
                      json::required("seq", &W::seq), json::required("epoch", &W::epoch),
                      json::required("data", &W::data));
}

// The reply of GET v1/e2e/inbox.
struct Inbox {
  std::vector<Item> items;
  std::vector<Welcome> welcomes;
  bool more = false;
  friend bool operator==(const Inbox&, const Inbox&) = default;
};
constexpr auto json_record(json::Tag<Inbox>) {
  return json::record("Inbox", json::required("items", &Inbox::items), json::required("welcomes", &Inbox::welcomes),
                      json::required("more", &Inbox::more));
}

// An inbox reply body; undecodable is "client.protocol".
Result<Inbox> decode_inbox(std::string_view body);

// "<conversation id>:<seq>": the id of an item in every table and set.
std::string item_key(const Uuid& conversation_id, std::int64_t seq);
std::string item_key(const Item& item);
// A Welcome's own key: never one of an item's, whatever seq the service gives it.
std::string welcome_key(const Welcome& welcome);

// Whether the inbox pass takes an item: kept when listed in `keep`, else left when
// listed in `drop`, else taken.
bool check_inbox_item_key(const std::set<std::string>& keep, const std::set<std::string>& drop, const Item& item);

// The next string of a list that is not in `set`; each call continues where the
// previous one stopped.
class next_id_not_in_set {
 public:
  next_id_not_in_set(const std::vector<std::string>& list, const std::set<std::string>& set)
      : list_(list), set_(set) {}
  std::optional<std::string> operator()();

 private:
  const std::vector<std::string>& list_;
  const std::set<std::string>& set_;
  std::size_t at_ = 0;
};

// The same over every list held as a value of a map, in the map's order.
class next_key_not_in_set {
 public:
  using Map = std::map<std::string, std::vector<std::string>>;
  next_key_not_in_set(const Map& map, const std::set<std::string>& set) : map_(map), set_(set), key_(map.begin()) {}
  std::optional<std::string> operator()();

 private:
  const Map& map_;
  const std::set<std::string>& set_;
  Map::const_iterator key_;
  std::size_t at_ = 0;
};

// The user ids of a chat's members in the service's order, every page of a large chat.
Task<Result<std::vector<Uuid>>> chat_member_ids(const ApiContext& api, std::string_view token, const Uuid& chat_id);

}  // namespace murmelo::core
