#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "../../history_store/history_fixture.h"
#include "history_store/clear.h"
#include "history_store/apply.h"
#include "local_db/local_db.h"
#include "e2e_engine/search/local_search.h"
#include "e2e_engine/search/search.h"
#include "search_key/search_key.h"
#include "model/stored_content.h"
#include "history_store/errors.h"

namespace murmelo::core {
namespace {

namespace pl = e2e::payload;

SearchQuery text_query(std::string q) {
  SearchQuery out;
  out.q = std::move(q);
  out.limit = 20;
  return out;
}
using testing::identity_of;
using testing::test_uuid;

TEST(FtsMatch, Terms) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"hello \"big cat\" -dog", R"(("hello"* "big cat") NOT "dog"*)"},
      {"   ", std::nullopt},
      {"?!", std::nullopt},
      {"-draft", std::nullopt},
      {"report -draft", R"(("report"*) NOT "draft"*)"},
      {"\"big cat", R"(("big cat"))"},
      {"5\"screen", R"(("5""screen"*))"},
      {"cat - dog", R"(("cat"* "dog"*))"},
  };
  for (const auto& c : cases) EXPECT_EQ(fts_match_expression(c.in), c.out) << c.in;
}

TEST(Highlights, TermsAndUtf16Ranges) {
  const auto terms = highlight_terms("\"Big Cat\" -Dog 42");
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0], U"big");
  EXPECT_EQ(terms[2], U"42");
  const auto cat = highlight_terms("cat");
  EXPECT_EQ(highlight_ranges(std::string("\u00DCn\u00EFcode and the word cat"), cat), (std::vector<TextRange>{{21, 3}}));
  EXPECT_EQ(highlight_ranges(std::string("\U0001F600 cat"), cat), (std::vector<TextRange>{{3, 3}}));
  // A combining mark counts as its own unit; the match keeps to the base letters.
  EXPECT_EQ(highlight_ranges(std::string("e\u0301 cat"), cat), (std::vector<TextRange>{{3, 3}}));
  EXPECT_TRUE(highlight_ranges(std::string("\u0130 cat"), cat).empty());
  EXPECT_EQ(highlight_ranges(std::string("aaaa"), highlight_terms("aa")), (std::vector<TextRange>{{0, 2}, {2, 2}}));
  EXPECT_EQ(highlight_ranges(std::string("CAT cat"), cat), (std::vector<TextRange>{{0, 3}, {4, 3}}));
  EXPECT_TRUE(highlight_ranges(std::nullopt, cat).empty());
}

TEST(SearchRecords, QueryReading) {
  auto read = [](const char* text) { return read_search_query(boost::json::parse(text)); };
  auto only_q = read(R"({"q":"hi","sort":"x"})");
  ASSERT_TRUE(only_q);
  SearchQuery plain;
  plain.q = "hi";
  EXPECT_EQ(*only_q, plain);
  auto media = read(R"({"q":"hi","kind":{"media":null},"conversation_id":"{C0000000-0000-4000-8000-000000000001}"})");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->kind, SearchKind::media);
  EXPECT_EQ(media->conversation_id, test_uuid(0xc0, 1));
  for (const char* bad : {R"({})", R"({"q":null})", R"({"q":"a","kind":"pics"})", R"({"q":"a","limit":-1})",
                          R"({"q":"a","limit":2.5})", R"({"q":"a","newest":null})", R"({"q":"a","conversation_id":""})",
                          R"({"q":"a","kind":{"media":1}})", R"({"q":"a","kind":{}})", R"([])"})
    EXPECT_FALSE(read(bad)) << bad;
  auto arr = read(R"(["hi",null,null,null,null,"files"])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->kind, SearchKind::files);
}

TEST(SearchRecords, ResultsReadingAndWriting) {
  auto minimal = read_search_results(R"({"items":[],"estimated_total":3})");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->next_offset);
  EXPECT_FALSE(minimal->facets);
  EXPECT_EQ(write_search_results(*minimal), R"({"items":[],"estimated_total":3,"next_offset":null,"highlights":{},"facets":null})");
  EXPECT_FALSE(read_search_results(R"({"items":[],"estimated_total":4294967296})"));
  EXPECT_FALSE(read_search_results(R"({"items":[],"estimated_total":1,"highlights":{"nope":{}}})"));
  EXPECT_FALSE(read_search_results(""));
  EXPECT_FALSE(read_search_results(R"({"items":[]})"));
  MessageSearchResults r;
  r.highlights[test_uuid(0xe0, 1)] = SearchHighlights{{{0, 2}}, {}};
  r.facets = SearchFacets{1, 2, 3, 4};
  r.next_offset = 20;
  EXPECT_EQ(write_search_results(r),
            R"({"items":[],"estimated_total":0,"next_offset":20,"highlights":{"e0000000-0000-4000-8000-000000000001":{"body":[{"start":0,"len":2}],"files":[]}},"facets":{"all":1,"files":2,"media":3,"links":4}})");
}

TEST(SearchRequest, QueryPairs) {
  SearchQuery q = text_query("a b&c");
  q.limit = 0;
  EXPECT_EQ(search_query_pairs(q), (QueryPairs{{"q", "a b&c"}}));
  q.limit = 200;
  q.offset = 40;
  q.newest = true;
  q.facets = true;
  q.conversation_id = test_uuid(0xc0, 1);
  EXPECT_EQ(search_query_pairs(q), (QueryPairs{{"q", "a b&c"},
                                               {"conversation_id", "c0000000-0000-4000-8000-000000000001"},
                                               {"sort", "newest"},
                                               {"offset", "40"},
                                               {"limit", "50"},
                                               {"facets", "kinds"}}));
}

struct LocalSearchTest : testing::HistoryFixture {
  Uuid other_chat = test_uuid(0xc0, 2);
  Uuid them = test_uuid(0xa0, 2);

  void store(std::uint32_t n, const Uuid& in, std::string text, const std::string& at, const Uuid& from) {
    auto r = store_decrypted_body(account(), in, test_uuid(0xe0, n), n, n, identity_of(from), at,
                                  pl::Body{pl::Body::Text{std::move(text), std::nullopt, {}}});
    ASSERT_TRUE(r && *r);
  }
  std::vector<std::uint32_t> found(SearchQuery q) {
    std::vector<std::uint32_t> out;
    for (const auto& m : search_local_messages(account(), q)) out.push_back(m.id.bytes()[15]);
    return out;
  }
};

TEST_F(LocalSearchTest, FindsArabicAndLatinAcrossDiacriticsAndCase) {
  store(1, chat, "Meet at the CAF\u00C9 tomorrow", "2026-12-20T10:00:00Z", me);
  store(2, chat, "\u0630\u0647\u0628\u062A \u0625\u0644\u0649 \u0627\u0644\u0645\u064E\u062F\u0652\u0631\u064E\u0633\u064E\u0629\u0650",
        "2026-12-21T10:00:00Z", them);
  store(3, other_chat, "cafe draft notes", "2026-12-22T10:00:00Z", them);
  // Case folds; a Latin mark stays part of the word, in either written form, and a
  // word typed without it still finds the marked one as its prefix.
  EXPECT_EQ(found(text_query("caf\u00E9")), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(found(text_query("CAFE\u0301")), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(found(text_query("CAFE")), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(found(text_query("caf")), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(found(text_query("\u0645\u062F\u0631\u0633\u0647")), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(found(text_query("\u0627\u0644\u0645\u062F\u0631\u0633\u0629")), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(found(text_query("tomorrow -draft")), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(found(text_query("notes -draft")), (std::vector<std::uint32_t>{}));
  SearchQuery in_chat = text_query("caf");
  in_chat.conversation_id = chat;
  EXPECT_EQ(found(in_chat), (std::vector<std::uint32_t>{1}));
  SearchQuery from = text_query("caf");
  from.from = them;
  EXPECT_EQ(found(from), (std::vector<std::uint32_t>{3}));
  SearchQuery window = text_query("caf");
  window.after = "2026-12-20T10:00:00Z";
  window.before = "2026-12-22T10:00:00Z";
  EXPECT_EQ(found(window), (std::vector<std::uint32_t>{1}));
  window.after = "yesterday";
  EXPECT_EQ(found(window), (std::vector<std::uint32_t>{1}));
  SearchQuery links = text_query("cafe");
  links.kind = SearchKind::links;
  EXPECT_TRUE(found(links).empty());
  SearchQuery one = text_query("caf");
  EXPECT_EQ(found(one).size(), 2u);
  one.limit = 0;
  one.q = "caf";
  auto hits = search_local_messages(account(), one);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].kind, MessageKind::text);
  EXPECT_EQ(hits[0].body, std::optional<std::string>("cafe draft notes"));
}

// Results come newest first by time, not by the order the copies were stored, and fill
// up to the limit however many hits a filter drops.
TEST_F(LocalSearchTest, FiltersAndTheLimitKeepTimeOrder) {
  std::vector<std::pair<int, std::uint32_t>> by_time;  // day, message
  for (std::uint32_t n = 1; n <= 12; ++n) {
    const int day = 10 + static_cast<int>(n * 7 % 12);
    store(n, chat, "lunch " + std::to_string(n), "2026-12-" + std::to_string(day) + "T10:00:00Z",
          n % 3 == 0 ? them : me);
    by_time.emplace_back(day, n);
  }
  std::sort(by_time.rbegin(), by_time.rend());
  auto newest = [&](std::size_t count, bool only_them) {
    std::vector<std::uint32_t> out;
    for (auto [day, n] : by_time)
      if ((!only_them || n % 3 == 0) && out.size() < count) out.push_back(n);
    return out;
  };
  SearchQuery q = text_query("lunch");
  q.limit = 3;
  EXPECT_EQ(found(q), newest(3, false));
  q.from = them;
  EXPECT_EQ(found(q), newest(3, true));
  q.limit = 20;
  EXPECT_EQ(found(q), newest(20, true));
}

pl::FileRef file_ref(std::uint32_t n, std::string name, std::string mime) {
  pl::FileRef f;
  f.upload = pl::UploadId{test_uuid(0xf0, n).bytes()};
  std::array<std::uint8_t, 32> key{};
  key.fill(static_cast<std::uint8_t>(n));
  f.key = pl::FileKey(key);
  f.size = 10;
  f.name = pl::UntrustedName(std::move(name));
  f.mime = std::move(mime);
  return f;
}

// The counts of a search of "deck" with one kind filter, and every hit, newest first.
struct KindCase {
  std::optional<SearchKind> kind;
  std::uint32_t total, files, media;
  std::vector<std::uint32_t> all;
};

struct FacetsTest : LocalSearchTest {
  void store_files(std::uint32_t n, std::string caption, pl::FileRef f, bool voice, const std::string& at) {
    pl::Body::Files files;
    files.caption = std::move(caption);
    files.files.push_back(std::move(f));
    files.voice = voice;
    auto r = store_decrypted_body(account(), chat, test_uuid(0xe0, n), n, n, identity_of(them), at, pl::Body{std::move(files)});
    ASSERT_TRUE(r && *r);
  }
  // A text, a document, a picture, a voice note and a text that does not match.
  void store_deck() {
    store(1, chat, "deck plans", "2026-12-01T10:00:00Z", me);
    store_files(2, "deck", file_ref(2, "deck.pdf", "application/pdf"), false, "2026-12-02T10:00:00Z");
    store_files(3, "deck photo", file_ref(3, "p.png", "image/png"), false, "2026-12-03T10:00:00Z");
    store_files(4, "deck", file_ref(4, "v.ogg", "audio/ogg"), true, "2026-12-04T10:00:00Z");
    store(5, chat, "no match here", "2026-12-05T10:00:00Z", me);
  }
  void store_from(std::int64_t n);
  void expect_the_same_after_migrating_from(int version);
  static std::vector<KindCase> deck_cases() {
    return {{std::nullopt, 4, 3, 1, {4, 3, 2, 1}}, {SearchKind::files, 2, 2, 1, {3, 2}}, {SearchKind::media, 1, 1, 1, {3}}};
  }
  // The first page with the facets, and then, in one chat, a page of one further on.
  void expect_pages(const std::vector<KindCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.kind ? std::string(search_kind_text(*c.kind)) : "any");
      SearchQuery q = text_query("deck");
      q.kind = c.kind;
      q.facets = true;
      auto first = search_local_page(account(), q, 20);
      EXPECT_EQ(first.total, c.total);
      EXPECT_EQ(first.files, c.files);
      EXPECT_EQ(first.media, c.media);
      EXPECT_FALSE(first.more);
      std::vector<std::uint32_t> got;
      for (const auto& m : first.items) got.push_back(m.id.bytes()[15]);
      EXPECT_EQ(got, c.all);
      // The same counted through the chat's rows.
      q.conversation_id = chat;
      auto in_chat = search_local_page(account(), q, 20);
      EXPECT_EQ(in_chat.total, c.total);
      EXPECT_EQ(in_chat.files, c.files);
      EXPECT_EQ(in_chat.media, c.media);
      // One of a page of one, further on: only its own hit.
      q.conversation_id.reset();
      q.offset = 1;
      q.facets = false;
      auto second = search_local_page(account(), q, 1);
      EXPECT_EQ(second.total, c.total);
      EXPECT_EQ(second.more, c.total > 2);
      ASSERT_EQ(second.items.size(), c.total > 1 ? 1u : 0u);
      if (c.total > 1) {
        EXPECT_EQ(second.items[0].id.bytes()[15], c.all[1]);
      }
    }
  }
};

// A page counts every hit in one go, the facets among them, and the kind filters as the
// messages' kinds say: a voice note has a file but is no files result, a picture is
// media. The page holds only its own share, in time order.
TEST_F(FacetsTest, PagesCountTheFacetsAndFilterKinds) {
  store_deck();
  expect_pages(deck_cases());
}

// The next message stored gets row id `n` (a row of no chat before it, which no search
// finds), so that a test's messages lie where it wants them among the blocks of the
// table of messages with files.
void FacetsTest::store_from(std::int64_t n) {
  auto pad = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
    auto st = db.prepare("INSERT INTO e2e_message (n, id, conversation_id, seq, sender, created_at_ms) "
                         "VALUES (?1, 'pad', 'pad', 0, 'u', 0)");
    if (!st) return std::unexpected(local_sqlite_error(st.error()));
    if (auto r = st->bind(1, n - 1); !r) return std::unexpected(local_sqlite_error(r.error()));
    if (auto r = st->run(); !r) return std::unexpected(local_sqlite_error(r.error()));
    return {};
  });
  ASSERT_TRUE(pad);
}

// The deck's messages on both sides of the edge of a block of 1,024 row ids count the
// same.
TEST_F(FacetsTest, TheCountsHoldAcrossTheEdgeOfAFileBlock) {
  store_from(1022);
  store_deck();
  ASSERT_EQ(scalar("SELECT count(*) FROM e2e_message_files_block"), 2);
  expect_pages(deck_cases());
}

// A history stored by a previous version (before the table of messages with files, or
// before its blocks) counts and filters the same once opened by this one; its messages
// lie on both sides of a block's edge.
void FacetsTest::expect_the_same_after_migrating_from(int version) {
  SCOPED_TRACE("version " + std::to_string(version));
  // Take the file back to what that version left.
  std::string back_to =
      "DROP TRIGGER e2e_message_files_block_ai; DROP TRIGGER e2e_message_files_block_ad;"
      "DROP TRIGGER e2e_message_files_block_au; DROP TABLE e2e_message_files_block;"
      "DROP TABLE kept_file_send; DROP TABLE kept_file_send_file;";
  if (version < 5)
    back_to += "DROP TRIGGER e2e_message_files_ai; DROP TRIGGER e2e_message_files_au;"
               "DROP TRIGGER e2e_message_files_ad; DROP TABLE e2e_message_files;";
  back_to += "PRAGMA user_version = " + std::to_string(version) + ";";
  auto back = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
    auto done = db.exec(back_to);
    if (!done) return std::unexpected(local_sqlite_error(done.error()));
    return {};
  });
  ASSERT_TRUE(back);
  store_from(1021);
  store_deck();
  // A removed picture, as the older version wiped it.
  store_files(6, "deck", file_ref(6, "gone.jpg", "image/jpeg"), false, "2026-12-06T10:00:00Z");
  ASSERT_TRUE(store_decrypted_body(account(), chat, test_uuid(0xe0, 6), 6, 16, identity_of(them), "2026-12-06T11:00:00Z",
                                   pl::Body{pl::Body::Delete{pl::MessageId{test_uuid(0xe0, 6).bytes()}}})
                  .value_or(false));
  ASSERT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name LIKE 'e2e_message_files%'"), version < 5 ? 0 : 4);
  session.local_store->store->close_local_db_for(me.bytes());
  EXPECT_EQ(scalar("PRAGMA user_version"), kLocalDbVersion);
  EXPECT_EQ(scalar("SELECT count(*) FROM e2e_message_files"), 3);
  EXPECT_EQ(scalar("SELECT count(*) FROM e2e_message_files_block"), 2);
  expect_pages(deck_cases());
}

TEST_F(FacetsTest, AHistoryOfVersionFourCountsTheSameAfterItsMigration) { expect_the_same_after_migrating_from(4); }
TEST_F(FacetsTest, AHistoryOfVersionFiveCountsTheSameAfterItsMigration) { expect_the_same_after_migrating_from(5); }

// The counts follow a message's content as it is edited, changed, removed or cleared.
TEST_F(FacetsTest, EditsRemovalsAndClearsChangeTheCounts) {
  store_deck();
  auto change = [&](std::uint32_t n, std::int64_t changed_seq, const std::string& body) {
    auto r = update_local_body(account(), test_uuid(0xe0, n), changed_seq, body, std::nullopt);
    ASSERT_TRUE(r && *r);
  };
  // An edited caption keeps the picture.
  ASSERT_TRUE(store_decrypted_body(account(), chat, test_uuid(0xe0, 3), 3, 10, identity_of(them), "2026-12-03T11:00:00Z",
                                   pl::Body{pl::Body::Edit{pl::MessageId{test_uuid(0xe0, 3).bytes()}, "deck picture"}})
                  .value_or(false));
  expect_pages(deck_cases());
  // The picture's content loses its file, the document's gains a video.
  change(3, 11, R"({"text":"deck picture"})");
  auto doc = text("SELECT CAST(body AS TEXT) FROM e2e_message WHERE seq = 2");
  auto with_video = boost::json::parse(doc).as_object();
  boost::json::object video = with_video["files"].as_array()[0].as_object();
  video["mime"] = "video/mp4";
  with_video["files"].as_array().push_back(video);
  change(2, 12, boost::json::serialize(with_video));
  expect_pages({{std::nullopt, 4, 2, 1, {4, 3, 2, 1}}, {SearchKind::files, 1, 1, 1, {2}}, {SearchKind::media, 1, 1, 1, {2}}});
  // Removed for everyone: neither counted nor found.
  ASSERT_TRUE(store_decrypted_body(account(), chat, test_uuid(0xe0, 2), 2, 13, identity_of(them), "2026-12-02T11:00:00Z",
                                   pl::Body{pl::Body::Delete{pl::MessageId{test_uuid(0xe0, 2).bytes()}}})
                  .value_or(false));
  expect_pages({{std::nullopt, 3, 1, 0, {4, 3, 1}}, {SearchKind::files, 0, 0, 0, {}}, {SearchKind::media, 0, 0, 0, {}}});
  // The voice note cleared from this computer.
  clear_local_history(account(), chat, LocalClearScope{std::vector<Uuid>{test_uuid(0xe0, 4)}});
  expect_pages({{std::nullopt, 2, 0, 0, {3, 1}}, {SearchKind::files, 0, 0, 0, {}}, {SearchKind::media, 0, 0, 0, {}}});
  EXPECT_EQ(scalar("SELECT count(*) FROM e2e_message_files"), 0);
}

TEST_F(LocalSearchTest, RemovedMessagesAreNotFound) {
  store(1, chat, "secret plan", "2026-12-20T10:00:00Z", me);
  store(2, chat, "another secret", "2026-12-20T11:00:00Z", me);
  auto wiped = store_decrypted_body(account(), chat, test_uuid(0xe0, 2), 2, 9, identity_of(me), "2026-12-20T11:05:00Z",
                                    pl::Body{pl::Body::Delete{pl::MessageId{test_uuid(0xe0, 2).bytes()}}});
  ASSERT_TRUE(wiped && *wiped);
  EXPECT_EQ(found(text_query("secret")), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(search_local_page(account(), text_query("secret"), 20).total, 1u);
}

// The hits as one statement sorting every match by time gives them, before the search
// took the newest hits from the index's own order: the reference for the cases below.
std::vector<Uuid> sorted_hits(const HistoryAccount& account, const std::string& match, const std::optional<Uuid>& chat) {
  std::vector<Uuid> out;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    auto st = db.prepare(
        "SELECT m.id, m.conversation_id, m.seq, m.created_at_ms\n               FROM e2e_message_fts f JOIN e2e_message m ON "
        "m.n = f.rowid\n              WHERE e2e_message_fts MATCH ?1 AND m.deleted = 0\n                AND (?2 IS NULL OR "
        "m.conversation_id = ?2)\n              ORDER BY m.created_at_ms DESC, m.seq DESC LIMIT ?3");
    EXPECT_TRUE(st);
    std::optional<std::string> c;
    if (chat) c = chat->to_string();
    EXPECT_TRUE(st->bind_all(std::string_view(match), c, -1));
    while (st->step().value_or(false)) out.push_back(*Uuid::parse(st->column_text(0)));
    return {};
  });
  EXPECT_TRUE(done);
  return out;
}

// One stored message: its number, chat, seq, time and text.
struct Row {
  std::uint32_t n;
  std::uint32_t chat;
  std::int64_t seq;
  std::int64_t ms;
  std::string text;
};

struct SearchOrderTest : testing::HistoryFixture {
  void store_rows(const std::vector<Row>& rows) {
    auto done = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
      auto tx = sqlite::Transaction::begin(db);
      EXPECT_TRUE(tx);
      for (const auto& r : rows) {
        Content c;
        c.text = r.text;
        const std::string body = write_content_json(c);
        auto st = db.prepare(
            "INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, body, search_key, changed_seq) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?3)");
        EXPECT_TRUE(st);
        EXPECT_TRUE(st->bind_all(test_uuid(0xe0, r.n).to_string(), test_uuid(0xc0, r.chat).to_string(), r.seq,
                                 std::string_view(identity_of(me)), r.ms, std::as_bytes(std::span(body.data(), body.size())),
                                 normalize_search_key(r.text)));
        EXPECT_TRUE(st->run());
      }
      EXPECT_TRUE(tx->commit());
      return {};
    });
    ASSERT_TRUE(done);
  }
  static std::vector<Uuid> ids(const std::vector<Message>& messages) {
    std::vector<Uuid> out;
    for (const auto& m : messages) out.push_back(m.id);
    return out;
  }
};

// 1,200 messages in three chats: "lunch" in two of three (past the 500-hit cut),
// "invoice" in one of 97, "tea" in one of 7. Times as given by `time_of`.
std::vector<Row> history(const std::function<std::int64_t(std::uint32_t)>& time_of, std::uint32_t from = 1,
                         std::uint32_t to = 1200) {
  std::vector<Row> rows;
  for (std::uint32_t n = from; n <= to; ++n) {
    std::string text = n % 3 ? "lunch at noon" : "quiet day";
    if (n % 97 == 0) text += " invoice";
    if (n % 7 == 0) text += " tea";
    rows.push_back(Row{n, n % 3, static_cast<std::int64_t>(n / 3), time_of(n), text});
  }
  return rows;
}

// The results and the page they make are those of the sorting statement, whether the
// history was stored in time order (hits straight from the index), out of it (sorted),
// or partly each, and with equal times.
TEST_F(SearchOrderTest, OrderAndPagingAreThoseOfTheSortingStatement) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
  };
  const std::int64_t t0 = 1700000000000;
  std::vector<Row> mixed = history([&](std::uint32_t n) { return t0 + 60000 * n; }, 1, 500);
  // An older batch stored late (a history moved from another computer), then new ones.
  for (auto& r : history([&](std::uint32_t n) { return t0 - 60000 * n; }, 501, 800)) mixed.push_back(r);
  for (auto& r : history([&](std::uint32_t n) { return t0 + 60000 * n; }, 801, 1200)) mixed.push_back(r);
  const Case cases[] = {
      {"in time order", history([&](std::uint32_t n) { return t0 + 60000 * n; })},
      {"reversed", history([&](std::uint32_t n) { return t0 - 60000 * n; })},
      {"shuffled", history([&](std::uint32_t n) { return t0 + 60000 * ((n * 7919) % 1201); })},
      {"equal times in runs", history([&](std::uint32_t n) { return t0 + 60000 * (n / 4); })},
      {"one time for all", history([&](std::uint32_t) { return t0; })},
      {"an older batch stored late", mixed},
  };
  struct Query {
    const char* q;
    std::optional<std::uint32_t> chat;
    std::uint32_t limit;
    std::optional<std::string> before;
  };
  const Query queries[] = {
      {"lunch", std::nullopt, 20, std::nullopt},  {"lunch", std::nullopt, 0, std::nullopt},
      {"lunch", std::nullopt, 200, std::nullopt}, {"invoice", std::nullopt, 20, std::nullopt},
      {"tea", 1, 20, std::nullopt},               {"lunch -tea", 2, 50, std::nullopt},
      {"lunch", std::nullopt, 20, "2023-11-14T22:40:00Z"},  // drops the newest hits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_rows(c.rows);
    for (const auto& q : queries) {
      SCOPED_TRACE(q.q);
      SearchQuery query = text_query(q.q);
      query.limit = q.limit;
      query.before = q.before;
      if (q.chat) query.conversation_id = test_uuid(0xc0, *q.chat);
      const std::string match = *fts_match_expression(normalize_search_key(query.q));
      const auto reference = sorted_hits(account(), match, query.conversation_id);
      // The hit list itself, every one of its entries.
      std::vector<Uuid> walked;
      auto done = with_local_db(account(), [&](sqlite::Database& db) -> LocalDbResult<void> {
        auto hits = find_local_hits(db, match, query.conversation_id);
        EXPECT_TRUE(hits);
        for (const auto& h : *hits) walked.push_back(h.id);
        return {};
      });
      ASSERT_TRUE(done);
      EXPECT_EQ(walked, reference);
      // Every hit inside the bound, in the reference's order.
      std::vector<Uuid> kept;
      std::optional<std::int64_t> before_ms;
      if (q.before) before_ms = ms_from_rfc3339(*q.before).value();
      for (const auto& id : reference) {
        const auto ms = scalar("SELECT created_at_ms FROM e2e_message WHERE id = '" + id.to_string() + "'");
        if (before_ms && ms >= *before_ms) continue;
        kept.push_back(id);
      }
      // The results: up to the limit.
      const std::vector<Uuid> expected(kept.begin(),
                                       kept.begin() + std::min<std::size_t>(kept.size(), std::max<std::uint32_t>(q.limit, 1)));
      EXPECT_EQ(ids(search_local_messages(account(), query)), expected);
      // And the pages: one after another they give every kept hit once, in order, each
      // with the count of all of them.
      const std::uint32_t page = local_page_size(query);
      std::vector<Uuid> paged;
      for (query.offset = 0;; query.offset += page) {
        const auto local = search_local_page(account(), query, page);
        EXPECT_EQ(local.total, kept.size());
        for (const auto& m : local.items) paged.push_back(m.id);
        if (!local.more) break;
        ASSERT_LE(paged.size(), kept.size());
      }
      EXPECT_EQ(paged, kept);
      query.offset = 0;
    }
    ASSERT_TRUE(with_local_db(account(), [](sqlite::Database& db) -> LocalDbResult<void> {
      EXPECT_TRUE(db.exec("DELETE FROM e2e_message; UPDATE e2e_message_order SET last_n = 0, newest_ms = NULL, "
                          "newest_seq = NULL, unordered_n = 0;"));
      return {};
    }));
  }
}

TEST(SearchMerge, LocalPagesJoinTheServicesAndCountEveryHit) {
  MessageSearchResults results;
  Message served;
  served.id = test_uuid(0xe0, 1);
  served.created_at = "2026-12-01T00:00:00Z";
  results.items.push_back(served);
  results.estimated_total = 10;
  results.facets = SearchFacets{10, 1, 1, 1};
  results.highlights[served.id] = SearchHighlights{{{9, 9}}, {}};
  Message dup = served;
  dup.body = "hello";
  Message fresh;
  fresh.id = test_uuid(0xe0, 2);
  fresh.body = "\U0001F600 hello";
  fresh.created_at = "2026-12-02T00:00:00Z";
  Message file;
  file.id = test_uuid(0xe0, 3);
  file.body = "hello deck";
  file.created_at = "2026-11-30T00:00:00Z";
  file.attachments.emplace_back();
  SearchQuery q = text_query("hello");
  q.newest = true;
  // This page of three local hits out of 40, two of them files.
  LocalSearchPage local{{dup, fresh, file}, 40, 2, 0, true};
  auto copy = results;
  merge_search_results(copy, local, q, 20);
  ASSERT_EQ(copy.items.size(), 3u);
  EXPECT_EQ(copy.items[0].id, fresh.id);
  EXPECT_EQ(copy.estimated_total, 10u + 39u);
  // local files count in the files tab too, or its count says 0 beside the files it lists
  EXPECT_EQ(copy.facets, (SearchFacets{49, 3, 1, 1}));
  EXPECT_EQ(copy.highlights[served.id].body, (std::vector<TextRange>{{9, 9}}));
  EXPECT_EQ(copy.highlights[fresh.id].body, (std::vector<TextRange>{{3, 5}}));
  // The service has no more, the local hits do: the paging goes on.
  EXPECT_EQ(copy.next_offset, std::optional<std::uint32_t>(20));
  struct Case {
    const char* name;
    std::optional<std::uint32_t> served_next;
    bool local_more;
    std::optional<std::uint32_t> next;
  };
  for (const auto& c : std::vector<Case>{{"both have more", 40, true, 40},
                                         {"only the service", 40, false, 40},
                                         {"neither", std::nullopt, false, std::nullopt}}) {
    q.offset = 20;
    auto page = results;
    page.next_offset = c.served_next;
    merge_search_results(page, LocalSearchPage{{fresh}, 40, 2, 0, c.local_more}, q, 20);
    EXPECT_EQ(page.next_offset, c.next) << c.name;
    EXPECT_EQ(page.estimated_total, 50u) << c.name << ": the count moved from one page to the next";
  }
}

}  // namespace
}  // namespace murmelo::core
