/*
 * Converts link records to and from JSON, where the key "k" tells the two kinds apart. Reading
 * parses the text twice, first for the tag alone and then as the full record the tag names; an
 * unknown tag or a text that does not parse gives none.
 */
#include "e2e_engine/link/moved.h"

namespace murmelo::core {
namespace {

// Holds the tag only, so the first pass relies on the service rules letting a record's other keys
// through.
struct MovedTag {
  std::string k;
};
constexpr auto json_record(json::Tag<MovedTag>) { return json::record("MovedTag", json::required("k", &MovedTag::k)); }

struct JoinedRecord {
  std::string k = "joined";
  std::vector<Uuid> chats;
};
constexpr auto json_record(json::Tag<JoinedRecord>) {
  return json::record("Joined", json::required("k", &JoinedRecord::k), json::required("chats", &JoinedRecord::chats));
}

struct PageRecord {
  std::string k = "page";
  std::uint64_t total = 0;
  std::vector<MovedMessage> items;
};
constexpr auto json_record(json::Tag<PageRecord>) {
  return json::record("Page", json::required("k", &PageRecord::k), json::required("total", &PageRecord::total),
                      json::required("items", &PageRecord::items));
}

}  // namespace

Result<std::string> write_moved_json(const Moved& moved) {
  json::Writer w;
  if (const auto* joined = std::get_if<MovedJoined>(&moved)) {
    json::write(w, JoinedRecord{"joined", joined->chats});
  } else {
    const auto& page = std::get<MovedPage>(moved);
    // Written field by field so that the items are not copied.
    w.begin_object();
    // These keys must stay in step with PageRecord, which reads them back: a renamed or dropped
    // key here makes the page unreadable on the other computer.
    w.key("k");
    w.string("page");
    w.key("total");
    w.unsigned_integer(page.total);
    w.key("items");
    w.begin_array();
    for (const auto& item : page.items) json::write(w, item);
    w.end_array();
    w.end_object();
  }
  return w.take();
}

std::optional<Moved> read_moved_json(std::string_view text) {
  auto tag = json::read_text<MovedTag>(text, json::Rules::service);
  if (!tag) return std::nullopt;
  if (tag->k == "joined") {
    auto joined = json::read_text<JoinedRecord>(text, json::Rules::service);
    if (!joined) return std::nullopt;
    return Moved{MovedJoined{std::move(joined->chats)}};
  }
  if (tag->k == "page") {
    auto page = json::read_text<PageRecord>(text, json::Rules::service);
    if (!page) return std::nullopt;
    // The items are moved out of the parsed record, so a large page is not copied.
    return Moved{MovedPage{page->total, std::move(page->items)}};
  }
  return std::nullopt;
}

}  // namespace murmelo::core
