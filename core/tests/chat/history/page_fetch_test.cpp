// The history-page fetch against the fake service over TLS: what is asked by mode, every
// message part that comes back, and a page (of history or of the change feed) that loses
// all when one message does not decode.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "chat/cleared/change_fetch.h"
#include "chat/history/page_fetch.h"
#include "fetch_fixture.h"

namespace murmelo::core {
namespace {

namespace bj = boost::json;
using test::ChatFetchTest;

// Fetches history pages from the fake service and checks the query each mode sends, the decoded
// message parts, and the errors that come back. The first test fills a group with nine plain
// messages and a rich one, reads them with get_message_page, and then runs a table of positions
// over the same ten. The second adds a message of an unknown kind and shows that get_message_page
// and get_message_changes both fail as a whole, then checks that the service's own error codes
// come through.
TEST_F(ChatFetchTest, HistoryPagesAskByModeAndCarryEveryMessagePart) {
  const std::string chat = group({bob});
  // Odd seqs come from ann and even ones from bob. The rich message posted after the loop gets seq
  // 10, which the checks on to_seq and on the last item rely on.
  for (int i = 1; i <= 9; ++i) service->post_text(chat, i % 2 ? ann : bob, "message " + std::to_string(i));
  const std::string attachment_id = "00000000-0000-4000-8000-0000000000f1";
  bj::object parts;
  // message_id is null here, and the message must still decode and name the sender it was
  // forwarded from.
  parts["forwarded_from"] = bj::object{{"sender_id", bob}, {"message_id", nullptr}, {"sent_at", "2024-01-01T00:00:00Z"}};
  parts["mentions"] = bj::array{bob};
  parts["pinned_at"] = "2024-05-02T00:00:00Z";
  parts["pinned_by"] = ann;
  parts["attachment"] = bj::object{{"id", attachment_id}, {"kind", "voice"}, {"filename", "../voice.ogg"},
                                   {"content_type", "audio/ogg"}, {"size_bytes", 4096}, {"duration_ms", 1500},
                                   {"status", "ready"}, {"created_at", "2024-05-01T10:00:00Z"}};
  parts["poll"] = bj::object{{"question", "Lunch?"},
                             {"options", bj::array{bj::object{{"text", "Yes"}, {"voters", bj::array{bob}}}}},
                             {"multi", false}, {"my_choices", bj::array{}}, {"voters", 1}};
  parts["sticker"] = bj::object{{"id", "00000000-0000-4000-8000-0000000000d1"}, {"pack_id", "00000000-0000-4000-8000-0000000000d2"},
                                {"format", "webp_anim"}, {"content_type", "image/webp"}, {"width", 512},
                                {"height", 512}, {"size_bytes", 100}, {"sha256", "ab"}};
  parts["link_preview"] = bj::object{{"id", "00000000-0000-4000-8000-0000000000b1"}, {"url", "https://example.org"},
                                     {"has_image", false}};
  service->post_message(chat, bob, "voice", std::nullopt, parts);

  // The newest mode leaves the seq argument out of the request: 99 is passed, but the query holds
  // only the limit.
  auto newest = run(get_message_page(api, token, id_of(chat), MessagePageMode::newest, 99, 50));
  ASSERT_TRUE(newest) << describe(newest.error());
  EXPECT_EQ(last("v1/conversations/" + chat + "/messages").raw_query, "limit=50");
  ASSERT_EQ(newest->items.size(), 10u);
  EXPECT_FALSE(newest->has_more);
  EXPECT_EQ(newest->to_seq, 10);
  const Message& rich = newest->items.back();
  EXPECT_EQ(rich.kind, MessageKind::voice);
  EXPECT_EQ(rich.forwarded_from->sender_id, id_of(bob));
  EXPECT_EQ(rich.mentions, std::vector<Uuid>{id_of(bob)});
  EXPECT_EQ(rich.pinned_by, id_of(ann));
  // The name comes back with its path step in place, so decoding neither rejects nor rewrites it.
  EXPECT_EQ(rich.attachment->filename.as_received(), "../voice.ogg");
  EXPECT_EQ(rich.attachment->duration_ms, 1500);
  EXPECT_EQ(rich.poll->options[0].voters, std::vector<Uuid>{id_of(bob)});
  EXPECT_EQ(rich.sticker->format, StickerFormat::webp_anim);
  EXPECT_TRUE(rich.link_preview && !rich.link_preview->has_image);
  EXPECT_EQ(rich.links, std::vector<std::string>{});
  // Stored as written, it reads back whole.
  auto stored = json::read_text<MessagePage>(json::write_text(*newest), json::Rules::stored);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *newest);

  struct Case {
    MessagePageMode mode;
    std::int64_t seq;
    std::uint32_t limit;
    std::string query;
    std::vector<std::int64_t> seqs;
  };
  // Items come in rising order in each mode. Before 5 with limit 2 gives the two nearest, 3 and 4;
  // after 8 leaves out 8 itself; around 7 with limit 3 gives one on each side. A position of -5 is
  // sent as written and gives an empty page, not an error.
  const std::vector<Case> cases = {
      {MessagePageMode::before_seq, 5, 2, "limit=2&before_seq=5", {3, 4}},
      {MessagePageMode::after_seq, 8, 50, "limit=50&after_seq=8", {9, 10}},
      {MessagePageMode::around_seq, 7, 3, "limit=3&around_seq=7", {6, 7, 8}},
      {MessagePageMode::before_seq, -5, 10, "limit=10&before_seq=-5", {}},
  };
  for (const auto& c : cases) {
    auto page = run(get_message_page(api, token, id_of(chat), c.mode, c.seq, c.limit));
    ASSERT_TRUE(page) << c.query;
    EXPECT_EQ(last("v1/conversations/" + chat + "/messages").raw_query, c.query);
    std::vector<std::int64_t> seqs;
    for (const auto& m : page->items) seqs.push_back(m.seq);
    EXPECT_EQ(seqs, c.seqs) << c.query;
  }
  auto before = run(get_message_page(api, token, id_of(chat), MessagePageMode::before_seq, 5, 2));
  ASSERT_TRUE(before);
  // In this mode has_more speaks of older messages: 1 and 2 lie before the page's first seq, 3.
  // Messages 5 to 10 lie after it, which sets has_more_after.
  EXPECT_TRUE(before->has_more);
  EXPECT_EQ(before->has_more_after, true);
  EXPECT_EQ(before->from_seq, 3);
}

TEST_F(ChatFetchTest, OneMessageThatDoesNotDecodeLosesTheWholePage) {
  const std::string chat = group({bob});
  service->post_text(chat, ann, "fine");
  // A kind this client has never heard of, as a newer service might send.
  service->post_message(chat, bob, "call", std::nullopt);
  auto page = run(get_message_page(api, token, id_of(chat), MessagePageMode::newest, 0, 50));
  ASSERT_FALSE(page);
  // The readable message is lost too. The caller gets an error instead of a shorter page, so it
  // cannot take a page with a missing message for a full one.
  EXPECT_EQ(page.error(), ClientError::protocol("could not decode the response"));
  auto changes = run(get_message_changes(api, token, id_of(chat), 0, 100));
  EXPECT_EQ(code(changes), "client.protocol");
  // The fault serves one request: the call after the next check already gets the service's own
  // answer for an unknown chat.
  service->faults().add(answer("v1/conversations/*/messages", 429, std::nullopt, "rate_limited"));
  EXPECT_EQ(code(run(get_message_page(api, token, id_of(chat), MessagePageMode::newest, 0, 50))), "rate_limited");
  EXPECT_EQ(code(run(get_message_page(api, token, id_of("00000000-0000-4000-8000-0000000000ff"),
                                      MessagePageMode::newest, 0, 50))),
            "conversation.not_found");
}

}  // namespace
}  // namespace murmelo::core
