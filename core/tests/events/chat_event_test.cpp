// The JSON form of the UI events: every kind's keys in the contract's order, and the
// values that must be null, [] or left out.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "events/chat_event.h"

namespace murmelo::core {
namespace {

namespace bj = boost::json;

// Builds one default event for each index in the pack, in the variant's own order. The caller
// takes the indices from the variant's size, so a new kind joins the list without an edit here,
// provided it can be default constructed.
template <std::size_t... I>
std::vector<ChatEvent> every_kind(std::index_sequence<I...>) {
  return {ChatEvent(std::in_place_index<I>)...};
}

// Starts from an empty buffer, because write_chat_event_json appends to the one it is given.
std::string write(const ChatEvent& e) {
  std::string out;
  write_chat_event_json(e, out);
  return out;
}

// The path comes from a macro set outside this code. If the file cannot be read, the text is empty
// and parse throws, so the test fails instead of comparing against nothing.
bj::object contract_json() {
  std::ifstream in(VY_CONTRACT_JSON);
  std::stringstream ss;
  ss << in.rdbuf();
  return bj::parse(ss.str()).as_object();
}

TEST(ChatEventJson, EveryKindHasTheContractsKeysInOrder) {
  auto contract = contract_json();
  const auto& declared = contract.at("chatEvents").as_array();
  auto events = every_kind(std::make_index_sequence<std::variant_size_v<ChatEvent>>());
  // The variant and the contract are counted separately, so a kind added to only one of them stops
  // the test here, before the loop uses one index for both lists.
  ASSERT_EQ(events.size(), 46u);
  ASSERT_EQ(declared.size(), 46u);
  // Kinds are matched by position, so the variant must list its alternatives in the contract's
  // order.
  for (std::size_t i = 0; i < events.size(); ++i) {
    auto text = write(events[i]);
    bj::value v = bj::parse(text);  // well formed
    const auto& d = declared[i].as_object();
    // kind is not among the declared fields, so it is put in front by hand. The parsed object
    // keeps its keys in the order they were written, which makes comparing the two lists a check
    // of order as well as of names.
    std::vector<std::string> want = {"kind"};
    for (const auto& f : d.at("fields").as_array()) want.emplace_back(f.as_object().at("name").as_string());
    std::vector<std::string> got;
    for (const auto& kv : v.as_object()) got.emplace_back(kv.key());
    EXPECT_EQ(got, want) << text;
    EXPECT_EQ(v.as_object().at("kind"), d.at("kind")) << text;
  }
}

// The enumerations the events carry, value by value in the contract's order.
TEST(ChatEventJson, EnumerationsHaveTheContractsTexts) {
  // Copied out, since the object returned by contract_json() is gone at the end of this statement.
  const auto enums = contract_json().at("enums").as_object();
  auto texts = [&](std::string_view name) {
    std::vector<std::string> out;
    for (const auto& v : enums.at(name).as_array()) out.emplace_back(v.as_string());
    return out;
  };
  // Reads one field back from the written JSON. For a list it takes the first entry, which is how
  // the values in sources are read.
  auto member = [](const ChatEvent& e, std::string_view key) {
    auto v = bj::parse(write(e)).as_object().at(key);
    return std::string(v.is_array() ? v.as_array().at(0).as_string() : v.as_string());
  };
  // Casts 0, 1, 2 and so on to the enumeration, once for each text in the contract. The
  // enumerators must therefore count up from zero in the contract's order; swapping two of them
  // swaps two texts and fails the comparison.
  auto each = [&](std::string_view name, auto make, std::string_view key) {
    const auto want = texts(name);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < want.size(); ++i) got.push_back(member(make(static_cast<int>(i)), key));
    EXPECT_EQ(got, want) << name;
  };
  each("ConnectionState", [](int i) { return ChatEvent(events::Connection{static_cast<ConnectionState>(i)}); },
       "status");
  each("TypingAction", [](int i) {
    events::Typing e;
    e.action = static_cast<events::TypingAction>(i);
    return ChatEvent(e);
  }, "action");
  each("PreviewCap", [](int i) {
    events::DevicePolicy e;
    e.push_preview_max = static_cast<events::PreviewCap>(i);
    return ChatEvent(e);
  }, "push_preview_max");
  each("GroupCallReason", [](int i) {
    events::GroupCallUpdated e;
    e.reason = static_cast<events::GroupCallReason>(i);
    return ChatEvent(e);
  }, "reason");
  each("MediaSource", [](int i) {
    events::GroupCallUpdated e;
    e.sources = {static_cast<events::MediaSource>(i)};
    return ChatEvent(e);
  }, "sources");
}

TEST(ChatEventJson, NullsListsAndUnwrittenFields) {
  EXPECT_EQ(write(events::Connection{ConnectionState::offline}), R"({"kind":"connection","status":"offline"})");
  // The empty total is written as null and its key stays, while an empty list, as in the next
  // check, becomes [].
  EXPECT_EQ(write(events::DownloadProgress{*json::Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f"), 10, {}}),
            R"({"kind":"download_progress","attachment_id":"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f",)"
            R"("received_bytes":10,"total_bytes":null})");
  EXPECT_EQ(write(events::Cached{{}, true}), R"({"kind":"cached","attachment_ids":[],"cached":true})");

  // The text and the sender's name are held by the event but must not reach the JSON.
  events::NewMessage m;
  m.summary.text = "secret text";
  m.summary.sender_name = "Dana";
  m.sound = "ping";
  auto text = write(m);
  EXPECT_EQ(text.find("secret text"), std::string::npos);
  EXPECT_EQ(text.find("Dana"), std::string::npos);
  EXPECT_NE(text.find(R"("thread_root_id":null,"silent":false,"sound":"ping")"), std::string::npos);

  // The record is already JSON and goes in as it stands, without quotes or escaping. The caller's
  // name is a field that is not written.
  events::CallIncoming c{events::RecordJson{R"({"id":"c"})"}, true, "Caller Name"};
  EXPECT_EQ(write(c), R"({"kind":"call_incoming","call":{"id":"c"},"ring":true})");

  events::GroupCallUpdated g;
  g.sources = {events::MediaSource::camera, events::MediaSource::screen_share};
  g.reason = events::GroupCallReason::ring_ended;
  auto gt = write(g);
  EXPECT_NE(gt.find(R"("reason":"ring_ended")"), std::string::npos);
  EXPECT_NE(gt.find(R"("sources":["camera","screen_share"])"), std::string::npos);

  events::ThreadState t;
  EXPECT_NE(write(t).find(R"("following":null,"last_read_seq":null)"), std::string::npos);
  events::Presence p;
  EXPECT_NE(write(p).find(R"("last_seen_at":null,"last_seen":null)"), std::string::npos);
  // The quote inside the name would end the string early if it were not escaped. Parsing the
  // result and comparing shows that the name survives.
  events::UsernameChanged u{"new\"name", "old", true};
  EXPECT_EQ(bj::parse(write(u)).as_object().at("username"), bj::value("new\"name"));
}

// Strings go out byte for byte as the JSON library writes them: control characters,
// quotes and backslashes escaped, every other byte (UTF-8 or not) as it is.
TEST(ChatEventJson, StringsAreWrittenAsTheJsonLibraryWritesThem) {
  // The spaces after \x7f and \xFE are needed: b and e are hex digits and would otherwise be read
  // as part of the escape. The last string passes its length, 3 + 1 + 6 = 10, because a plain C
  // string would stop at the zero byte.
  std::vector<std::string> cases = {"", "plain", "\"\\/", "a\x01\x1f\x7f b", "\b\f\n\r\t", "\xC3\xA9 \xFF\xFE end",
                                    std::string("nul\0inside", 10)};
  for (int b = 0; b < 256; ++b) cases.push_back(std::string("x") + static_cast<char>(b) + "y");
  // Long plain runs are scanned a block at a time: a sign at each place within and
  // across the blocks.
  for (const char* sign : {"\"", "\\", "\n", "\x1f", "\xC3\xA9", "\xFF", "\x7f"})
    for (std::size_t at = 0; at < 40; ++at) cases.push_back(std::string(at, 'a') + sign + std::string(39 - at, 'b'));
  // There are 543 cases: 7 written out, 256 single bytes, and 7 signs at 40 places each. The sign
  // moves from the very start, at 0, to the very end, at 39, with 39 plain letters around it.
  for (const auto& s : cases) {
    events::UsernameChanged u{s, "old", true};
    // The expected text is built with the library's own serializer, so no escaping rule is
    // repeated by hand here.
    const std::string want = R"({"kind":"username_changed","username":)" + bj::serialize(bj::string(s)) + "," +
                             R"("previous_username":"old","by_admin":true})";
    EXPECT_EQ(write(u), want) << bj::serialize(bj::string(s));
  }
}

// Written after text already in the buffer, ids, counts and records in their place.
TEST(ChatEventJson, AppendsAfterWhatTheBufferHolds) {
  const auto id = *json::Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");
  std::string out = "[";
  // The second record is empty and comes out as null, so the list keeps its two entries.
  write_chat_event_json(events::Messages{id, {{R"({"id":1})"}, {}}, true, false, true}, out);
  // The writer adds no separator of its own; joining events into an array is left to the caller.
  out += ',';
  // The count is 2^64 - 1, the largest an unsigned 64-bit number can hold. It must come out digit
  // for digit, which a signed number or a double on the way would not allow.
  write_chat_event_json(events::UploadProgress{id, id, 18446744073709551615ull}, out);
  EXPECT_EQ(out, R"([{"kind":"messages","conversation_id":"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f",)"
                 R"("messages":[{"id":1},null],"reset":true,"has_more_before":false,"has_more_after":true},)"
                 R"({"kind":"upload_progress","conversation_id":"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f",)"
                 R"("client_msg_id":"0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f","sent_bytes":18446744073709551615})");
}

}  // namespace
}  // namespace murmelo::core
