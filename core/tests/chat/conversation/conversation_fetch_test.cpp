// The conversation and member fetches against the fake service over TLS: what is asked
// (path, query, token), what comes back, and every kind of error answer.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/send.h"
#include "chat/conversation/conversation_fetch.h"
#include "fake_service/records.h"
#include "fetch_fixture.h"

namespace murmelo::core {
namespace {

namespace fake = vy::testing::fake;
namespace bj = boost::json;
using test::ChatFetchTest;

// Sets the optional parts directly in the service's world, then checks that each one survives
// decoding. The members, their photos and the moderation record come from the same single answer.
TEST_F(ChatFetchTest, ConversationDetailsWithEveryPartTheServiceHolds) {
  const std::string chat = group({bob});
  service->with_world([&](fake::World& w) {
    w.accounts.at(bob).photo = fake::Photo{"00000000-0000-4000-8000-0000000000d1", "2024-01-01T00:00:00Z"};
    w.accounts.at(bob).custom_status = fake::CustomStatus{"🌴", std::nullopt, std::nullopt};
    auto& c = w.conversations.at(chat);
    c.photo = fake::Photo{"00000000-0000-4000-8000-0000000000d2", "2024-02-02T00:00:00Z"};
    c.request = fake::ChatRequest{"pending", bob};
    c.slow_mode_seconds = 30;
  });
  auto details = run(get_conversation(api, token, id_of(chat)));
  ASSERT_TRUE(details) << describe(details.error());
  EXPECT_EQ(details->id, id_of(chat));
  EXPECT_EQ(details->kind, ConversationKind::group);
  EXPECT_EQ(details->title, "Team");
  EXPECT_EQ(details->created_by, id_of(ann));
  ASSERT_EQ(details->members.size(), 2u);
  // The creator comes first and is the owner, so index 1 is bob, whose photo and status were set
  // above.
  EXPECT_EQ(details->members[0].role, MemberRole::owner);
  EXPECT_EQ(details->members[1].user.id, id_of(bob));
  EXPECT_EQ(details->members[1].user.photo->updated_at, "2024-01-01T00:00:00Z");
  EXPECT_EQ(details->members[1].user.custom_status, (CustomStatus{"🌴", std::nullopt, std::nullopt}));
  EXPECT_EQ(details->photo->id, id_of("00000000-0000-4000-8000-0000000000d2"));
  EXPECT_EQ(details->request, (ChatRequest{"pending", id_of(bob)}));
  EXPECT_EQ(details->moderation->slow_mode_seconds, 30u);
  EXPECT_TRUE(details->moderation->is_owner);
  EXPECT_EQ(details->member_count, 2);
  EXPECT_FALSE(details->large);

  const auto asked = last("v1/conversations/" + chat);
  EXPECT_EQ(asked.method, "GET");
  EXPECT_TRUE(asked.authorized);
  EXPECT_EQ(asked.raw_query, "");
  // What the snapshot would hold reads back as the same record.
  auto again = json::read_text<Conversation>(json::write_text(*details), json::Rules::stored);
  // The record is written and read back under the stored rules. A field that the writer drops or
  // the stored reader refuses would show up here as a failed read or an unequal record.
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *details);
}

TEST_F(ChatFetchTest, AConversationAnswerComesThroughTheOneSendAndDecodeStep) {
  // A command that creates a chat hands its own prepared request to the same step.
  HttpRequest request = build_api_request(api, HttpMethod::post, "v1/conversations", token);
  // The request is built by the test and not by a fetch function, so this covers sending and
  // decoding on their own, with a POST body in place of the plain GET.
  set_json_body(request, bj::object{{"kind", "dm"}, {"user_id", bob}});
  auto dm = run(send_decode_conversation(std::move(request)));
  ASSERT_TRUE(dm) << describe(dm.error());
  EXPECT_EQ(dm->kind, ConversationKind::dm);
  EXPECT_EQ(dm->members.size(), 2u);

  HttpRequest unknown = build_api_request(api, HttpMethod::post, "v1/conversations", token);
  // This user id belongs to no account, so the service refuses. Its problem code must come through
  // the shared step unchanged.
  set_json_body(unknown, bj::object{{"kind", "dm"}, {"user_id", "00000000-0000-4000-8000-000000000009"}});
  auto refused = run(send_decode_conversation(std::move(unknown)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(client_error_code(refused.error()), "user.not_found");
}

TEST_F(ChatFetchTest, ConversationErrorAnswers) {
  const std::string chat = group({bob});
  const std::string path = "v1/conversations/" + chat;
  // The real answer, rendered as ann would get it. Cases built on it differ from a valid body only
  // in what they add, so a failure can be traced to that addition.
  const std::string good = [&] {
    std::string body;
    service->with_world([&](fake::World& w) {
      body = bj::serialize(fake::conversation_json(w, w.conversations.at(chat), ann));
    });
    return body;
  }();
  // A status of 0 means that the case does not check the HTTP status. Protocol cases leave it at
  // 0, because their error holds no server status to compare.
  struct Case {
    std::string name;
    std::optional<fake::HttpFault> fault;
    std::string code;
    std::uint16_t status = 0;
  };
  // White space after the record is accepted, but a second JSON value is not. The surrogate case
  // cuts off the closing brace, adds a key "x" with the bad escape and closes the object again, so
  // a bad string fails the answer even under a key the record does not use. Error answers without
  // a problem record get their code from the status: 500, 503 and 418 each map to a different one.
  const std::vector<Case> cases = {
      {"the answer as it stands", std::nullopt, "ok"},
      {"a line feed after the record", answer(path, 200, good + "\n"), "ok"},
      {"a second value after the record", answer(path, 200, good + " {}"), "client.protocol"},
      {"an empty object", answer(path, 200, "{}"), "client.protocol"},
      {"not JSON", answer(path, 200, "<html>"), "client.protocol"},
      {"an empty 204", answer(path, 204, ""), "client.protocol"},
      {"a lone surrogate", answer(path, 200, good.substr(0, good.size() - 1) + R"(,"x":"\udc00"})"), "client.protocol"},
      {"a 403 problem record", answer(path, 403, std::nullopt, "conversation.forbidden"), "conversation.forbidden", 403},
      {"a 500 without a problem record", answer(path, 500, "oops"), "server.error", 500},
      {"a 503 without a problem record", answer(path, 503, ""), "network.server_unavailable", 503},
      {"a 418 without a problem record", answer(path, 418, "{}"), "server.unexpected", 418},
  };
  for (const auto& c : cases) {
    // Each fault is queued just before its own request. The first case queues none and so shows
    // that the untouched answer reads well.
    if (c.fault) service->faults().add(*c.fault);
    auto r = run(get_conversation(api, token, id_of(chat)));
    EXPECT_EQ(code(r), c.code) << c.name;
    // Whatever made the body unreadable, the message is the same fixed text, so no part of the
    // body reaches it.
    if (!r && r.error().is<ClientError::Protocol>()) {
      EXPECT_EQ(r.error().message(), "could not decode the response");
    }
    if (!r && c.status != 0) {
      EXPECT_EQ(r.error().get<ClientError::Server>()->status, c.status) << c.name;
    }
  }
  // The service's own answers: a chat the caller is not in, a token it does not know.
  auto foreign = run(get_conversation(api, token, id_of("00000000-0000-4000-8000-0000000000ff")));
  // Unlike the queued faults, this refusal is written by the service itself, so it also shows that
  // the request id is picked up from a real problem record.
  ASSERT_FALSE(foreign);
  const auto* server = foreign.error().get<ClientError::Server>();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->code, "conversation.not_found");
  EXPECT_EQ(server->status, 404);
  EXPECT_TRUE(server->request_id.has_value());
  EXPECT_EQ(code(run(get_conversation(api, "not-a-token", id_of(chat)))), "auth.unauthenticated");
  // A service that closes every connection without an answer.
  fake::HttpFault drop;
  drop.path = path;
  // The drop repeats up to ten times, so a request that is sent again on a new connection meets it
  // too. The clear() below removes the drops that were not used up.
  drop.drop = true;
  drop.times = 10;
  service->faults().add(drop);
  auto dropped = run(get_conversation(api, token, id_of(chat)));
  service->faults().clear();
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().is<ClientError::Offline>()) << describe(dropped.error());
}

// Three members with a page size of 2 give one page of two with a cursor, then one page of one
// without. The rest of the test covers what goes into the query and which answers are refused.
TEST_F(ChatFetchTest, MemberPagesFollowTheQueryRulesAndTheCursor) {
  const std::string carol = account("carol");
  const std::string chat = group({bob, carol});
  service->with_world([](fake::World& w) { w.member_page = 2; });
  const std::string path = "v1/conversations/" + chat + "/members";

  auto first = run(get_conversation_members(api, token, "  \t ", id_of(chat), std::nullopt));
  ASSERT_TRUE(first) << describe(first.error());
  EXPECT_EQ(last(path).raw_query, "");  // blank: no q; no cursor: no query at all
  ASSERT_EQ(first->items.size(), 2u);
  ASSERT_TRUE(first->next_cursor);
  auto second = run(get_conversation_members(api, token, "", id_of(chat), *first->next_cursor));
  ASSERT_TRUE(second);
  // An empty search text adds no q, so the cursor stands alone in the query.
  EXPECT_EQ(last(path).query, (std::vector<std::pair<std::string, std::string>>{{"cursor", *first->next_cursor}}));
  ASSERT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->items[0].user.id, id_of(carol));
  EXPECT_FALSE(second->next_cursor);

  // The query goes as typed, spaces and all, before the cursor.
  auto found = run(get_conversation_members(api, token, " Bob & co ", id_of(chat), std::string_view("0")));
  ASSERT_TRUE(found);
  // The recorded query is the decoded form and must equal the typed text, outer spaces and
  // ampersand included. A text that is not blank is therefore not trimmed, although a blank one is
  // left out altogether.
  EXPECT_EQ(last(path).query,
            (std::vector<std::pair<std::string, std::string>>{{"q", " Bob & co "}, {"cursor", "0"}}));
  // The raw form must hold no literal space, which shows that the text was encoded on its way out.
  EXPECT_EQ(last(path).raw_query.find(" "), std::string::npos);
  EXPECT_TRUE(found->items.empty());  // the service matches the whole text

  // The written page for the user interface: both keys, the cursor null at the end.
  const std::string written = json::write_text(*second);
  // The key is written even when there is no cursor, so a reader of the page can rely on finding
  // it.
  EXPECT_TRUE(written.ends_with(R"(],"next_cursor":null})")) << written;

  EXPECT_EQ(code(run(get_conversation_members(api, token, "", id_of("00000000-0000-4000-8000-0000000000ff"),
                                              std::nullopt))),
            "conversation.not_found");
  // A bad cursor is left to the service to judge: "x" is sent, and the service's own code comes
  // back.
  service->faults().add(answer(path, 400, std::nullopt, "request.cursor_invalid"));
  EXPECT_EQ(code(run(get_conversation_members(api, token, "", id_of(chat), std::string_view("x")))),
            "request.cursor_invalid");
  // One member with a role this client does not know loses the whole page.
  service->faults().add(answer(path, 200,
                               R"({"items":[{"user":{"id":")" + bob +
                                   R"(","username":"b","display_name":"B","status":"active"},"role":"admin","last_read_seq":0}]})"));
  // This is stricter than the chat list, which skips a summary it cannot read and keeps the
  // others.
  EXPECT_EQ(code(run(get_conversation_members(api, token, "", id_of(chat), std::nullopt))), "client.protocol");
  // The items key is required, so a page with only a cursor fails. The next answer shows the
  // opposite for next_cursor: when it is missing, the page is simply the last one.
  service->faults().add(answer(path, 200, R"({"next_cursor":"1"})"));
  EXPECT_EQ(code(run(get_conversation_members(api, token, "", id_of(chat), std::nullopt))), "client.protocol");
  service->faults().add(answer(path, 200, "{\"items\":[]}\n"));
  auto empty = run(get_conversation_members(api, token, "", id_of(chat), std::nullopt));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Page<Member>{});
}

TEST_F(ChatFetchTest, ALargeChatSendsItsMembersOnlyPageByPage) {
  const std::string carol = account("carol");
  const std::string chat = group({bob, carol});
  // The limit of 2 lies below the chat's three members, which makes the chat large. Its details
  // then carry the count of 3 but an empty member list, so an empty list must not be taken for an
  // empty chat.
  service->with_world([](fake::World& w) { w.large_chat_members = 2; });
  auto details = run(get_conversation(api, token, id_of(chat)));
  ASSERT_TRUE(details);
  EXPECT_TRUE(details->large);
  EXPECT_TRUE(details->members.empty());
  EXPECT_EQ(details->member_count, 3);
  auto page = run(get_conversation_members(api, token, "", id_of(chat), std::nullopt));
  ASSERT_TRUE(page);
  // The page size was not lowered in this test, so all three members fit on the first page.
  EXPECT_EQ(page->items.size(), 3u);
}

}  // namespace
}  // namespace murmelo::core
