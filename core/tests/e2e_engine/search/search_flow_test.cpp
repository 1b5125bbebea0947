// chat_search's flow against the fake service over TLS, with ann's local history in a
// real state.db: the service's page with the local hits of encrypted chats added, an
// encrypted chat searched locally only, the local hits standing in when the service
// is unavailable, and the failures that do not fall back.

#include <gtest/gtest.h>

#include <set>

#include "chat_fixture.h"
#include "fake_service/records.h"
#include "history_store/apply.h"
#include "e2e_engine/search/search.h"
#include "support/temp_dir.h"

namespace murmelo::core::test {
namespace {

namespace pl = e2e::payload;

// Each test fills two chats whose messages come from different places, runs search_messages, and
// checks the hits, counts and highlights, often the requests the service received as well.
// Messages in `plain` are posted to the fake service, while those in `secret` are written straight
// into the local history, so a hit's chat tells which side found it. The constructor gives the
// session its local store and account before a test body runs, and both the store helper and the
// search depend on that. Faults are queued just before the search they should hit.
class SearchFlowTest : public ChatFixture {
 protected:
  SearchFlowTest() {
    // `dir` is a member of this class, so it is already constructed when the body takes its path.
    // store_local dereferences history_account(session) unchecked, so the store and the account
    // must both be set here.
    session.local_store = LocalFiles{dir.path(), std::make_shared<LocalStore>()};
    std::array<std::uint8_t, 32> k{};
    k.fill(3);
    session.account_keys.account = SessionAccount{ann_id, KeyBytes(k)};
    plain = conversation();
    secret = id_of(0xc5, 1);
  }

  // `n` becomes the message id and both of its sequence numbers, so each call within a test needs
  // its own `n`. The body goes in already decrypted, with no group state needed.
  void store_local(std::uint32_t n, std::string text, std::string at) {
    auto account = history_account(session);
    auto r = store_decrypted_body(*account, secret, id_of(0xe5, n), n, n,
                                  "chat:" + bob + ":" + id_of(0xd0, 1).to_string(), at,
                                  pl::Body{pl::Body::Text{std::move(text), std::nullopt, {}}});
    // The result must hold a value and that value must be true. A failure here ends only this
    // helper, not the calling test.
    ASSERT_TRUE(r && *r);
  }
  SearchQuery query(std::string q) {
    SearchQuery out;
    out.q = std::move(q);
    out.limit = 20;
    out.facets = true;
    return out;
  }
  Result<MessageSearchResults> search(SearchQuery q) { return run(search_messages(parts(), std::move(q))); }
  // A problem record with `code`, or without one an empty body (the status table's code).
  void fail_next(unsigned status, std::string code = {}) {
    std::optional<std::string> raw;
    // The empty raw body leaves the client no code to read, so it must derive one from the status:
    // 503 gives network.server_unavailable and 500 gives server.error in the tests below.
    if (code.empty()) raw = "";
    service->faults().add(answer("GET", "v1/search/messages", status, std::move(code), raw));
  }

  vy::testing::TempDir dir;
  std::string plain;
  Uuid secret;
};

TEST_F(SearchFlowTest, LocalHitsJoinTheServicePage) {
  service->post_text(plain, bob, "lunch at noon");
  service->post_text(plain, bob, "nothing here");
  store_local(1, "secret lunch plans", "2026-12-01T10:00:00Z");
  auto r = search(query("lunch"));
  ASSERT_TRUE(r) << client_error_code(r.error());
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].body, std::optional<std::string>("lunch at noon"));
  EXPECT_EQ(r->items[1].id, id_of(0xe5, 1));
  EXPECT_EQ(r->items[1].kind, MessageKind::text);
  // One served hit plus one local hit; "nothing here" matches on neither side.
  EXPECT_EQ(r->estimated_total, 2u);
  ASSERT_TRUE(r->facets);
  EXPECT_EQ(r->facets->all, 2u);
  // "secret " takes 7 units, so "lunch" starts at 7 and is 5 long.
  EXPECT_EQ(r->highlights.at(id_of(0xe5, 1)).body, (std::vector<TextRange>{{7, 5}}));
  EXPECT_EQ(requests_to("v1/search/messages").size(), 1u);
  // Offset 0 and the default sort are left out of the request, and the facets travel with the hits
  // instead of needing a second request.
  EXPECT_EQ(requests_to("v1/search/messages")[0], "GET v1/search/messages?q=lunch&limit=20&facets=kinds");
}

// The service finds a file by its name as well as by its text, counts it on the files
// tab, says where in the name it matched, and lists the newest first.
TEST_F(SearchFlowTest, TheServiceFindsFilesByNameNewestFirst) {
  fake::Attachment file;
  file.id = fake::new_uuid();
  file.filename = "notes.txt";
  file.content_type = "text/plain";
  file.size_bytes = 5;
  file.created_at = "2026-12-01T10:00:00Z";
  service->post_text(plain, bob, "the notes first");
  const std::string sent = service->post_message(
      plain, bob, "file", std::nullopt,
      boost::json::object{{"attachment", fake::attachment_json(file)}, {"attachments", boost::json::array{}}});
  // "footnotes" contains "notes" but does not begin with it, so this guards against matching
  // inside a word.
  service->post_text(plain, bob, "footnotes are no match");
  service->post_text(plain, bob, "notes again, newest");
  auto r = search(query("notes"));
  ASSERT_TRUE(r) << client_error_code(r.error());
  ASSERT_EQ(r->items.size(), 3u);
  EXPECT_EQ(r->items[0].body, std::optional<std::string>("notes again, newest"));
  EXPECT_EQ(r->items[1].id, *Uuid::parse(sent));
  EXPECT_EQ(r->items[2].body, std::optional<std::string>("the notes first"));
  ASSERT_TRUE(r->facets);
  EXPECT_EQ(r->facets->all, 3u);
  EXPECT_EQ(r->facets->files, 1u);
  const auto& found = r->highlights.at(*Uuid::parse(sent));
  // The message was posted without a body, so its match is reported only under the file's id:
  // "notes" is the first 5 units of "notes.txt".
  EXPECT_TRUE(found.body.empty());
  EXPECT_EQ(found.files, (std::vector<FileHighlight>{{*Uuid::parse(file.id), {{0, 5}}}}));

  auto files = query("notes");
  files.kind = SearchKind::files;
  auto only = search(files);
  ASSERT_TRUE(only) << client_error_code(only.error());
  ASSERT_EQ(only->items.size(), 1u);
  EXPECT_EQ(only->items[0].id, *Uuid::parse(sent));
  EXPECT_EQ(only->estimated_total, 1u);
}

TEST_F(SearchFlowTest, AnEncryptedChatIsSearchedHereOnly) {
  store_local(1, "one secret", "2026-12-01T10:00:00Z");
  store_local(2, "two secret", "2026-12-02T10:00:00Z");
  auto q = query("secret");
  q.conversation_id = secret;
  q.newest = true;
  q.facets = false;
  auto r = search(q);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].id, id_of(0xe5, 2));
  EXPECT_EQ(r->estimated_total, 2u);
  EXPECT_FALSE(r->next_offset);
  // An offset past the end is a successful empty page, not an error.
  q.offset = 50;
  auto second = search(q);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->items.empty());
  EXPECT_TRUE(requests_to("v1/search/messages").empty());
}

TEST_F(SearchFlowTest, AnEncryptedChatsOlderMatchesAreReachedPageByPage) {
  for (std::uint32_t n = 1; n <= 25; ++n)
    store_local(n, "match " + std::to_string(n), "2026-12-" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "T10:00:00Z");
  auto q = query("match");
  q.conversation_id = secret;
  q.newest = true;
  q.facets = false;
  struct Page {
    std::uint32_t offset;
    std::size_t items;
    std::optional<std::uint32_t> next;
    std::uint32_t first;  // the newest match on the page
  };
  // With 25 matches, offset 0 gives 25 down to 6 and points to 20, offset 20 gives 5 down to 1 and
  // ends the paging, and offset 25 is already past the end, where `first` is not used.
  for (const auto& p : std::vector<Page>{{0, 20, 20, 25}, {20, 5, std::nullopt, 5}, {25, 0, std::nullopt, 0}}) {
    q.offset = p.offset;
    auto r = search(q);
    ASSERT_TRUE(r) << p.offset;
    ASSERT_EQ(r->items.size(), p.items) << p.offset;
    EXPECT_EQ(r->next_offset, p.next) << p.offset;
    if (p.items) {
      EXPECT_EQ(r->items.front().id, id_of(0xe5, p.first)) << p.offset;
      EXPECT_FALSE(r->highlights.at(r->items.front().id).body.empty());
    }
  }
  EXPECT_TRUE(requests_to("v1/search/messages").empty());
}

// 60 local matches and 25 of the service's: every one is reached page by page, once,
// in a search of all chats and in the encrypted chat alone, with or without a limit,
// and the counts are the same on every page.
TEST_F(SearchFlowTest, EveryMatchIsReachedPageByPageWithCountsThatStayPut) {
  // The 60 messages share 28 days, so 1, 29 and 57 all get day 2. Equal times need a steady order
  // between them, or a match could repeat or vanish at a page boundary.
  for (std::uint32_t n = 1; n <= 60; ++n)
    store_local(n, "word " + std::to_string(n), "2026-11-" + std::string(n % 28 + 1 < 10 ? "0" : "") +
                                                    std::to_string(n % 28 + 1) + "T10:00:00Z");
  for (int n = 0; n < 25; ++n) service->post_text(plain, bob, "served word " + std::to_string(n));
  struct Case {
    const char* name;
    bool in_chat;
    std::uint32_t limit;
    std::size_t matches;
    std::size_t first_page;
  };
  // In all chats a page holds up to 20 hits from each side, so the first has 40 and the three
  // pages give 40, 25 and 20, which makes 85. A limit of 0 still pages by 20. The encrypted chat
  // alone gives 20, 20 and 20, or 50 and 10.
  for (const auto& c : std::vector<Case>{{"all chats, 20 a page", false, 20, 85, 40},
                                         {"all chats, no limit", false, 0, 85, 40},
                                         {"the encrypted chat, no limit", true, 0, 60, 20},
                                         {"the encrypted chat, 50 a page", true, 50, 60, 50}}) {
    SCOPED_TRACE(c.name);
    auto q = query("word");
    q.limit = c.limit;
    if (c.in_chat) q.conversation_id = secret;
    std::set<Uuid> seen;
    std::optional<std::uint32_t> totals;
    for (int pages = 0;; ++pages) {
      // The longest case needs three pages, so reaching ten means the next offset is not leading
      // to an end.
      ASSERT_LT(pages, 10) << "the paging does not end";
      auto r = search(q);
      ASSERT_TRUE(r) << client_error_code(r.error());
      if (pages == 0) { EXPECT_EQ(r->items.size(), c.first_page); }
      for (const auto& m : r->items) EXPECT_TRUE(seen.insert(m.id).second) << "shown twice";
      EXPECT_EQ(r->estimated_total, c.matches);
      ASSERT_TRUE(r->facets);
      if (!totals) totals = r->facets->all;
      EXPECT_EQ(r->facets->all, *totals) << "the tab's count moved";
      if (!r->next_offset) break;
      // One offset serves both sides, so it keeps advancing after the service's 25 matches run out
      // while local ones remain.
      q.offset = *r->next_offset;
    }
    // The insert check above rules out repeats and this size rules out gaps, so together they show
    // that each match came exactly once.
    EXPECT_EQ(seen.size(), c.matches);
    EXPECT_EQ(*totals, c.matches);
  }
}

TEST_F(SearchFlowTest, UnavailableServiceFallsBackToLocalHits) {
  store_local(1, "secret lunch", "2026-12-01T10:00:00Z");
  fail_next(503);
  auto r = search(query("lunch"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->items.size(), 1u);
  // The query asked for facets, but the fallback leaves them unset and counts just the local hits.
  EXPECT_FALSE(r->facets);
  EXPECT_EQ(r->estimated_total, 1u);
  // A 500 is returned as an error even though the local history still holds a match for "lunch".
  fail_next(500);
  auto failed = search(query("lunch"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(client_error_code(failed.error()), "server.error");
  // With no local hit to stand in, the 503 itself is reported, so an outage does not look like an
  // empty result.
  fail_next(503);
  auto none = search(query("nothing"));
  ASSERT_FALSE(none);
  EXPECT_EQ(client_error_code(none.error()), "network.server_unavailable");
}

TEST_F(SearchFlowTest, OfflineFallsBackAndARevokedSessionEnds) {
  store_local(1, "secret lunch", "2026-12-01T10:00:00Z");
  fake::HttpFault cut;
  cut.method = "GET";
  cut.path = "v1/search/messages";
  // The connection is dropped without any answer, so this covers the fallback for a transport
  // failure rather than for a status.
  cut.drop = true;
  service->faults().add(cut);
  auto offline = search(query("lunch"));
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->items.size(), 1u);
  // The same local hit is still there, but a revoked session must surface its error and sign the
  // user out. This search comes last because it ends the session.
  fail_next(401, "auth.session_revoked");
  auto revoked = search(query("lunch"));
  ASSERT_FALSE(revoked);
  EXPECT_EQ(client_error_code(revoked.error()), "auth.session_revoked");
  EXPECT_FALSE(signed_in());
}

}  // namespace
}  // namespace murmelo::core::test
