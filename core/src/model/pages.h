#pragma once
// The envelopes in which the service answers lists: a plain {items} list, a page of
// items with the cursor of the next one, a page of a chat's history, and a page of a
// chat's change feed. Declared once; the service's answers, the snapshot and the user
// interface use the same declarations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/message.h"

namespace murmelo::core {

// The {items} envelope of the service's list answers.
template <class T>
struct Items {
  std::vector<T> items;
  friend bool operator==(const Items&, const Items&) = default;
};
template <class T>
constexpr auto json_record(json::Tag<Items<T>>) {
  return json::record("Items", json::required("items", &Items<T>::items));
}

// One page of a list; `next_cursor` is opaque and sent back unchanged as `cursor`.
// Written for the user interface with both keys, the cursor as null on the last page.
template <class T>
struct Page {
  std::vector<T> items;
  std::optional<std::string> next_cursor;
  friend bool operator==(const Page&, const Page&) = default;
};
template <class T>
constexpr auto json_record(json::Tag<Page<T>>) {
  return json::record("Page", json::required("items", &Page<T>::items),
                      json::optional("next_cursor", &Page<T>::next_cursor));
}

// A page of a chat's history. `has_more`: older messages exist beyond it.
struct MessagePage {
  std::vector<Message> items;
  bool has_more = false;
  std::optional<bool> has_more_after;  // none: the service did not say
  std::optional<std::int64_t> from_seq;
  std::optional<std::int64_t> to_seq;
  friend bool operator==(const MessagePage&, const MessagePage&) = default;
};
constexpr auto json_record(json::Tag<MessagePage>) {
  return json::record("MessagePage", json::required("items", &MessagePage::items),
                      json::required("has_more", &MessagePage::has_more),
                      json::optional("has_more_after", &MessagePage::has_more_after),
                      json::optional("from_seq", &MessagePage::from_seq),
                      json::optional("to_seq", &MessagePage::to_seq));
}

// A page of a chat's change feed: messages created or changed after the revision asked
// for, and the ids of those hidden or removed since. The next page asks after
// `last_rev`.
struct MessageChanges {
  std::vector<Message> items;
  bool has_more = false;
  std::int64_t last_rev = 0;
  std::vector<Uuid> hidden_ids;
  friend bool operator==(const MessageChanges&, const MessageChanges&) = default;
};
constexpr auto json_record(json::Tag<MessageChanges>) {
  return json::record("MessageChanges", json::required("items", &MessageChanges::items),
                      json::required("has_more", &MessageChanges::has_more),
                      json::required("last_rev", &MessageChanges::last_rev),
                      json::defaulted("hidden_ids", &MessageChanges::hidden_ids));
}

}  // namespace murmelo::core
