// Reads a chat-list answer of about 1 MB into records and writes it back, beside
// Boost.JSON's own parse of the same bytes. Figures are bytes per second.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "json/json.h"

namespace {

namespace json = murmelo::json;

enum class Kind { dm, group, saved, channel, other };
// The Tag argument only selects this overload by type. Argument-dependent lookup can find it
// because Kind, the tag's template argument, lives in this namespace; the json_record functions
// below work the same way.
constexpr auto json_enum(json::Tag<Kind>) {
  return json::enumeration<Kind>(
             "ConversationKind",
             {{Kind::dm, "dm"}, {Kind::group, "group"}, {Kind::saved, "saved"}, {Kind::channel, "channel"}, {Kind::other, "other"}})
      .with_catch_all(Kind::other);
}

struct Photo {
  json::Uuid id;
  // Times stay as text, so no figure here includes parsing a date.
  std::string updated_at;
};
constexpr auto json_record(json::Tag<Photo>) {
  return json::record("Photo", json::required("id", &Photo::id), json::required("updated_at", &Photo::updated_at));
}

struct User {
  json::Uuid id;
  std::string username;
  std::string display_name;
  std::optional<Photo> photo;
  // answer() never writes this key, which is why the record below lists it as defaulted and not as
  // required.
  bool deleted = false;
};
constexpr auto json_record(json::Tag<User>) {
  using namespace json;
  return record("User", required("id", &User::id), required("username", &User::username),
                required("display_name", &User::display_name), optional("photo", &User::photo),
                defaulted("deleted", &User::deleted));
}

struct Message {
  json::Uuid id;
  json::Uuid sender_id;
  std::int64_t seq = 0;
  std::string body;
  std::string created_at;
  // Present but null in every generated message, so reading meets a null here rather than a
  // missing key.
  std::optional<std::string> edited_at;
};
constexpr auto json_record(json::Tag<Message>) {
  using namespace json;
  return record("Message", required("id", &Message::id), required("sender_id", &Message::sender_id),
                required("seq", &Message::seq), required("body", &Message::body),
                required("created_at", &Message::created_at), optional("edited_at", &Message::edited_at));
}

struct Summary {
  json::Uuid id;
  Kind kind = Kind::other;
  std::optional<std::string> title;
  std::optional<User> other_user;
  std::int64_t last_seq = 0;
  std::int64_t last_read_seq = 0;
  std::uint32_t unread_count = 0;
  bool muted = false;
  std::optional<Message> last_message;
  std::int32_t member_count = 0;
};
// answer() also writes a settings object that has no entry here, so it is not kept on reading and
// cannot appear in what BM_WriteRecords writes.
constexpr auto json_record(json::Tag<Summary>) {
  using namespace json;
  return record("ConversationSummary", required("id", &Summary::id), required("kind", &Summary::kind),
                optional("title", &Summary::title), optional("other_user", &Summary::other_user),
                required("last_seq", &Summary::last_seq), required("last_read_seq", &Summary::last_read_seq),
                required("unread_count", &Summary::unread_count), required("muted", &Summary::muted),
                optional("last_message", &Summary::last_message),
                defaulted("member_count", &Summary::member_count));
}

struct Page {
  std::vector<Summary> items;
  std::optional<std::string> next_cursor;
};
constexpr auto json_record(json::Tag<Page>) {
  return json::record("Page", json::required("items", &Page::items),
                      json::optional("next_cursor", &Page::next_cursor));
}

// Gives the same id for the same n, so the bytes do not change between runs. uuid(2) is
// 00000002-0b7d-4e3a-9c11-000000003dde, as 2 * 7919 = 15838 = 0x3dde. The widths are minimums: an
// n of 2^32 or more would make the first group too long.
std::string uuid(std::size_t n) { return fmt::format("{:08x}-0b7d-4e3a-9c11-{:012x}", n, n * 7919); }

// About 1 MB, with an unknown key per entry as a newer service would send.
const std::string& answer() {
  static const std::string text = [] {
    std::string s = R"({"items":[)";
    // Bounded by size and not by a count: the entry that brings the text to 1,048,576 bytes or
    // more is the last, so the result ends slightly over that.
    for (std::size_t i = 0; s.size() < 1024 * 1024; ++i) {
      if (i != 0) s += ',';
      s += fmt::format(
          R"({{"id":"{}","kind":"{}","title":{},"other_user":{{"id":"{}","username":"user{}","display_name":"User {} \u00e9","photo":{{"id":"{}","updated_at":"2024-05-01T10:00:00Z"}}}},)"
          R"("last_seq":{},"last_read_seq":{},"unread_count":{},"muted":{},"settings":{{"sound":"default","pinned_at":null}},)"
          R"("last_message":{{"id":"{}","sender_id":"{}","seq":{},"body":"Hello there, this is message {} with a \"quote\" and a line\nbreak","created_at":"2024-05-01T10:00:00.123Z","edited_at":null}},"member_count":{}}})",
          uuid(i), i % 3 == 0 ? "dm" : "group", i % 3 == 0 ? "null" : fmt::format(R"("Group {}")", i), uuid(i + 1),
          i, i, uuid(i + 2), i * 10, i * 10 + 3, i % 7, i % 5 == 0 ? "true" : "false", uuid(i + 3), uuid(i + 1),
          i * 10, i, i % 50 + 2);
    }
    s += R"(],"next_cursor":"abc"})";
    return s;
  }();
  return text;
}

void BM_ReadRecords(benchmark::State& state) {
  // Taken before the loop so that building the text on the first call is not timed.
  const std::string& text = answer();
  for (auto _ : state) {
    // page lives for one iteration, so freeing its strings and vectors is timed along with the
    // reading.
    auto page = json::read_text<Page>(text, json::Rules::service);
    if (!page) state.SkipWithError(page.error().describe().c_str());
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_WriteRecords(benchmark::State& state) {
  auto page = json::read_text<Page>(answer(), json::Rules::service).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::write_text(page);
    // The size of the output, not of answer(): the rate counts bytes written, so its base differs
    // from that of BM_ReadRecords.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Builds a tree of values and no records, which makes BM_BoostParse its nearest counterpart.
void BM_StrictParseToValue(benchmark::State& state) {
  const std::string& text = answer();
  // The page is over the default cap on value trees; measured as before that cap.
  json::Limits limits;
  limits.max_tree_bytes = text.size();
  for (auto _ : state) {
    auto v = json::parse(text, limits);
    if (!v) state.SkipWithError(v.error().describe().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BoostParse(benchmark::State& state) {
  const std::string& text = answer();
  for (auto _ : state) {
    // This overload throws on bad input, so there is no result to test as there is after
    // json::parse.
    auto v = boost::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictParseToValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
