#pragma once
// The envelopes in which the service answers lists: a plain {items} list, a page of
// items with the cursor of the next one, a page of a chat's history, and a page of a
// chat's change feed. Declared once; the service's answers, the snapshot and the user
// interface use the same declarations. The two chat pages are declared in
// contract/contract.json (model/page_records.gen.h); the envelopes, which take any
// item type, here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "model/message.h"
#include "model/page_records.gen.h"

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

}  // namespace murmelo::core
