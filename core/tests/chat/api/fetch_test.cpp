// The chat list, conversation, member, history and change-feed fetches against the
// fake service over TLS: what is asked (path, query, token), what comes back, and every
// kind of error answer.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/address.h"
#include "api/send.h"
#include "chat/chat_list/list_fetch.h"
#include "chat/cleared/change_fetch.h"
#include "chat/conversation/conversation_fetch.h"
#include "chat/history/page_fetch.h"
#include "fake_service/fake_service.h"
#include "fake_service/records.h"
#include "runtime/runtime.h"
#include "tls/test_ca.h"

namespace murmelo::core {
namespace {

namespace fake = vy::testing::fake;
namespace bj = boost::json;

// Runs the chat fetches against an in-process service and checks both sides of each: the decoded
// result or error code, and the path and query the service recorded. The fixture owns the service,
// the runtime and ann's token; a test fills the service's world, runs one coroutine to its end,
// then reads the request log. Bad answers are queued as faults, which this helper builds for GET.
// A fault without a count answers one matching request, so it is added just before the call that
// should meet it. Without a raw body the answer is a problem record that carries the code.
fake::HttpFault answer(std::string path, unsigned status, std::optional<std::string> raw_body, std::string code = {}) {
  fake::HttpFault f;
  f.method = "GET";
  f.path = std::move(path);
  f.status = status;
  f.code = std::move(code);
  f.raw_body = std::move(raw_body);
  return f;
}

// Only ann has a session, so a call made with the fixture's token acts as ann. Bob exists as an
// account that tests put into chats and let post messages.
class ChatFetchTest : public ::testing::Test {
 protected:
  ChatFetchTest() {
    api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()), ApiClientSettings{"Vy-Desktop/0.5.0"});
    ann = account("ann");
    bob = account("bob");
    token = service->open_session(ann);
  }
  // The destructor body runs before the members are destroyed, so the runtime is shut down while
  // the api context, the certificate file and the service it may still be using exist.
  ~ChatFetchTest() override { runtime.shutdown(); }

  // Blocks the test thread until the coroutine is done. Create the task inside the call to run():
  // temporaries bound to its reference or view parameters then live until block_on has returned,
  // which they would not if the task were first kept in a variable.
  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }
  std::string account(const std::string& name) {
    return service->add_account({.username = name, .display_name = "User " + name, .email = name + "@example.com",
                                 .password = "secret-password-1", .must_change_password = false,
                                 .totp_secret = std::nullopt, .role = "member"});
  }
  // Ann is the creator and is not listed in the members. The service adds her itself: group({bob})
  // makes a chat of two, with ann as owner in first place and bob second.
  std::string group(std::vector<std::string> members, std::string title = "Team") {
    fake::NewConversation c;
    c.kind = "group";
    c.title = std::move(title);
    c.created_by = ann;
    c.member_ids = std::move(members);
    return service->add_conversation(c);
  }
  // Dereferences the parse result unchecked, so pass only well-formed ids.
  static Uuid id_of(const std::string& text) { return *Uuid::parse(text); }
  // The last recorded request to a path.
  fake::RecordedRequest last(const std::string& path) {
    fake::RecordedRequest out;
    // There is no early exit: a later match overwrites an earlier one, so the newest request to
    // exactly this path wins. When nothing matches, the default-constructed record is returned.
    for (const auto& r : service->requests())
      if (r.path == path) out = r;
    return out;
  }
  // Turns a result into text, "ok" or the error's code, so that a table of cases can list
  // successes and failures in one column.
  template <class T>
  static std::string code(const Result<T>& r) {
    return r ? std::string("ok") : client_error_code(r.error());
  }

  // Members are initialised in this order and the order counts: the trust file is written from the
  // service's CA bundle, and the constructor body needs the service's address and the runtime's
  // executor to build the api context.
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  ApiContext api;
  std::string ann, bob, token;
};

TEST_F(ChatFetchTest, ConversationDetailsWithEveryPartTheServiceHolds) {
  const std::string chat = group({bob});
  // Fills the optional parts straight in the service's world, so that each has a value to come
  // back. The checks below read them through the optional, which would be undefined if one were
  // absent; a new part needs a value here first.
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
  // Asserted, not just expected, because the next lines index both members: ann, who created the
  // group, and bob.
  ASSERT_EQ(details->members.size(), 2u);
  EXPECT_EQ(details->members[0].role, MemberRole::owner);
  EXPECT_EQ(details->members[1].user.id, id_of(bob));
  EXPECT_EQ(details->members[1].user.photo->updated_at, "2024-01-01T00:00:00Z");
  EXPECT_EQ(details->members[1].user.custom_status, (CustomStatus{"🌴", std::nullopt, std::nullopt}));
  EXPECT_EQ(details->photo->id, id_of("00000000-0000-4000-8000-0000000000d2"));
  EXPECT_EQ(details->request, (ChatRequest{"pending", id_of(bob)}));
  EXPECT_EQ(details->moderation->slow_mode_seconds, 30u);
  // The moderation part is seen from the caller's side: it is ann's token that asks, and ann
  // created the chat.
  EXPECT_TRUE(details->moderation->is_owner);
  EXPECT_EQ(details->member_count, 2);
  EXPECT_FALSE(details->large);

  const auto asked = last("v1/conversations/" + chat);
  EXPECT_EQ(asked.method, "GET");
  EXPECT_TRUE(asked.authorized);
  EXPECT_EQ(asked.raw_query, "");
  // What the snapshot would hold reads back as the same record.
  auto again = json::read_text<Conversation>(json::write_text(*details), json::Rules::stored);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *details);
}

TEST_F(ChatFetchTest, AConversationAnswerComesThroughTheOneSendAndDecodeStep) {
  // A command that creates a chat hands its own prepared request to the same step.
  HttpRequest request = build_api_request(api, HttpMethod::post, "v1/conversations", token);
  // The body names only bob; the other member is the owner of the token, which is why the answer
  // below holds two members.
  set_json_body(request, bj::object{{"kind", "dm"}, {"user_id", bob}});
  auto dm = run(send_decode_conversation(std::move(request)));
  ASSERT_TRUE(dm) << describe(dm.error());
  EXPECT_EQ(dm->kind, ConversationKind::dm);
  EXPECT_EQ(dm->members.size(), 2u);

  // No account has this id. The service's own refusal must come out with its code unchanged, also
  // when the request was prepared by the caller and not by a fetch.
  HttpRequest unknown = build_api_request(api, HttpMethod::post, "v1/conversations", token);
  set_json_body(unknown, bj::object{{"kind", "dm"}, {"user_id", "00000000-0000-4000-8000-000000000009"}});
  auto refused = run(send_decode_conversation(std::move(unknown)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(client_error_code(refused.error()), "user.not_found");
}

TEST_F(ChatFetchTest, ConversationErrorAnswers) {
  const std::string chat = group({bob});
  const std::string path = "v1/conversations/" + chat;
  // The service's own serializer writes the valid record as ann would see it. The cases that
  // append to it therefore differ from a good answer only in their tail, and a failure can be
  // blamed on that tail.
  const std::string good = [&] {
    std::string body;
    service->with_world([&](fake::World& w) {
      body = bj::serialize(fake::conversation_json(w, w.conversations.at(chat), ann));
    });
    return body;
  }();
  struct Case {
    std::string name;
    std::optional<fake::HttpFault> fault;
    std::string code;
    std::uint16_t status = 0;
  };
  // White space after the record is accepted, a second value is not. The surrogate case cuts the
  // closing brace off the good record and adds a key "x" whose escape is half a pair, so bad text
  // fails the record even under an extra key. Without a problem record the code comes from the
  // status: 500 gives server.error, 503 gives network.server_unavailable and 418 gives
  // server.unexpected.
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
    // Each fault is used up by the one request that follows, so no case sees the answer of the
    // case before it. The first case has none and gets the service's real answer.
    if (c.fault) service->faults().add(*c.fault);
    auto r = run(get_conversation(api, token, id_of(chat)));
    EXPECT_EQ(code(r), c.code) << c.name;
    // A decode failure has one fixed message, whatever was wrong with the body.
    if (!r && r.error().is<ClientError::Protocol>()) {
      EXPECT_EQ(r.error().message(), "could not decode the response");
    }
    // Status 0 marks the cases with no status to compare: the successes and the decode failures,
    // including the empty 204. The 503 is still a Server error that keeps its status, although its
    // code begins with "network.".
    if (!r && c.status != 0) {
      EXPECT_EQ(r.error().get<ClientError::Server>()->status, c.status) << c.name;
    }
  }
  // The service's own answers: a chat the caller is not in, a token it does not know.
  auto foreign = run(get_conversation(api, token, id_of("00000000-0000-4000-8000-0000000000ff")));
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
  drop.drop = true;
  // Ten uses, so that a further try by the client within the same call would be dropped as well.
  // The clear() after the call removes whatever is left.
  drop.times = 10;
  service->faults().add(drop);
  auto dropped = run(get_conversation(api, token, id_of(chat)));
  service->faults().clear();
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().is<ClientError::Offline>()) << describe(dropped.error());
}

TEST_F(ChatFetchTest, MemberPagesFollowTheQueryRulesAndTheCursor) {
  const std::string carol = account("carol");
  const std::string chat = group({bob, carol});
  // Two members to a page splits ann, bob and carol into a page of two with a cursor and a page of
  // one without.
  service->with_world([](fake::World& w) { w.member_page = 2; });
  const std::string path = "v1/conversations/" + chat + "/members";

  auto first = run(get_conversation_members(api, token, "  \t ", id_of(chat), std::nullopt));
  ASSERT_TRUE(first) << describe(first.error());
  EXPECT_EQ(last(path).raw_query, "");  // blank: no q; no cursor: no query at all
  ASSERT_EQ(first->items.size(), 2u);
  ASSERT_TRUE(first->next_cursor);
  auto second = run(get_conversation_members(api, token, "", id_of(chat), *first->next_cursor));
  ASSERT_TRUE(second);
  // The cursor goes back just as the first page gave it, and an empty search text adds no "q" pair
  // beside it.
  EXPECT_EQ(last(path).query, (std::vector<std::pair<std::string, std::string>>{{"cursor", *first->next_cursor}}));
  ASSERT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->items[0].user.id, id_of(carol));
  EXPECT_FALSE(second->next_cursor);

  // The query goes as typed, spaces and all, before the cursor.
  auto found = run(get_conversation_members(api, token, " Bob & co ", id_of(chat), std::string_view("0")));
  ASSERT_TRUE(found);
  EXPECT_EQ(last(path).query,
            (std::vector<std::pair<std::string, std::string>>{{"q", " Bob & co "}, {"cursor", "0"}}));
  // The service decodes the text back to " Bob & co " as one value, so the "&" did not split the
  // query; on the wire the spaces are encoded.
  EXPECT_EQ(last(path).raw_query.find(" "), std::string::npos);
  EXPECT_TRUE(found->items.empty());  // the service matches the whole text

  // The written page for the user interface: both keys, the cursor null at the end.
  const std::string written = json::write_text(*second);
  EXPECT_TRUE(written.ends_with(R"(],"next_cursor":null})")) << written;

  EXPECT_EQ(code(run(get_conversation_members(api, token, "", id_of("00000000-0000-4000-8000-0000000000ff"),
                                              std::nullopt))),
            "conversation.not_found");
  // The cursor is not judged on this side: "x" is sent, and the refusal is the service's.
  service->faults().add(answer(path, 400, std::nullopt, "request.cursor_invalid"));
  EXPECT_EQ(code(run(get_conversation_members(api, token, "", id_of(chat), std::string_view("x")))),
            "request.cursor_invalid");
  // One member with a role this client does not know loses the whole page.
  service->faults().add(answer(path, 200,
                               R"({"items":[{"user":{"id":")" + bob +
                                   R"(","username":"b","display_name":"B","status":"active"},"role":"admin","last_read_seq":0}]})"));
  EXPECT_EQ(code(run(get_conversation_members(api, token, "", id_of(chat), std::nullopt))), "client.protocol");
  // "items" is required, so a cursor alone does not decode. The next answer shows the reverse:
  // "items" without "next_cursor" is a complete last page.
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
  // The limit is lowered to 2 so that three members are enough to make the chat large. The details
  // then carry the count of 3 with an empty member list, and the names come from the member fetch.
  service->with_world([](fake::World& w) { w.large_chat_members = 2; });
  auto details = run(get_conversation(api, token, id_of(chat)));
  ASSERT_TRUE(details);
  EXPECT_TRUE(details->large);
  EXPECT_TRUE(details->members.empty());
  EXPECT_EQ(details->member_count, 3);
  auto page = run(get_conversation_members(api, token, "", id_of(chat), std::nullopt));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->items.size(), 3u);
}

TEST_F(ChatFetchTest, HistoryPagesAskByModeAndCarryEveryMessagePart) {
  const std::string chat = group({bob});
  // Odd numbers are ann's and even ones bob's. These take seq 1 to 9, so the voice message posted
  // below gets seq 10; the expected numbers in this test rest on that.
  for (int i = 1; i <= 9; ++i) service->post_text(chat, i % 2 ? ann : bob, "message " + std::to_string(i));
  const std::string attachment_id = "00000000-0000-4000-8000-0000000000f1";
  bj::object parts;
  // The id of the forwarded message is null on purpose: a forward must decode when only its sender
  // and time are known.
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

  // In newest mode the seq argument is ignored: 99 is passed, but the query holds only the limit.
  auto newest = run(get_message_page(api, token, id_of(chat), MessagePageMode::newest, 99, 50));
  ASSERT_TRUE(newest) << describe(newest.error());
  EXPECT_EQ(last("v1/conversations/" + chat + "/messages").raw_query, "limit=50");
  ASSERT_EQ(newest->items.size(), 10u);
  EXPECT_FALSE(newest->has_more);
  EXPECT_EQ(newest->to_seq, 10);
  // Items run from oldest to newest, so the voice message posted last is at the back.
  const Message& rich = newest->items.back();
  EXPECT_EQ(rich.kind, MessageKind::voice);
  EXPECT_EQ(rich.forwarded_from->sender_id, id_of(bob));
  EXPECT_EQ(rich.mentions, std::vector<Uuid>{id_of(bob)});
  EXPECT_EQ(rich.pinned_by, id_of(ann));
  // The name comes back as it was sent, with the "../" still in it; decoding neither shortens nor
  // changes it.
  EXPECT_EQ(rich.attachment->filename.as_received(), "../voice.ogg");
  EXPECT_EQ(rich.attachment->duration_ms, 1500);
  EXPECT_EQ(rich.poll->options[0].voters, std::vector<Uuid>{id_of(bob)});
  EXPECT_EQ(rich.sticker->format, StickerFormat::webp_anim);
  EXPECT_TRUE(rich.link_preview && !rich.link_preview->has_image);
  // The posted parts hold no links, and the record reads as an empty list, not as an error.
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
  // Each page is in rising order and taken nearest the given seq: before 5 with limit 2 gives 3
  // and 4, not 1 and 2, and around 7 with limit 3 gives 7 with one neighbour on each side. A
  // negative seq is sent unchanged and finds nothing.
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
  // The page holds 3 and 4. Messages 1 and 2 are older, hence has_more, and 5 to 10 are newer,
  // hence has_more_after.
  auto before = run(get_message_page(api, token, id_of(chat), MessagePageMode::before_seq, 5, 2));
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->has_more);
  EXPECT_EQ(before->has_more_after, true);
  EXPECT_EQ(before->from_seq, 3);
}

TEST_F(ChatFetchTest, OneMessageThatDoesNotDecodeLosesTheWholePage) {
  const std::string chat = group({bob});
  // A good message stands beside the bad one, so the empty-handed result shows that the page is
  // refused whole and that the bad message is not just skipped.
  service->post_text(chat, ann, "fine");
  // A kind this client has never heard of, as a newer service might send.
  service->post_message(chat, bob, "call", std::nullopt);
  auto page = run(get_message_page(api, token, id_of(chat), MessagePageMode::newest, 0, 50));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), ClientError::protocol("could not decode the response"));
  auto changes = run(get_message_changes(api, token, id_of(chat), 0, 100));
  EXPECT_EQ(code(changes), "client.protocol");
  // The path's "*" matches any chat id. The fault is spent on the first request, so the one for
  // the unknown chat after it reaches the service and gets the service's own code.
  service->faults().add(answer("v1/conversations/*/messages", 429, std::nullopt, "rate_limited"));
  EXPECT_EQ(code(run(get_message_page(api, token, id_of(chat), MessagePageMode::newest, 0, 50))), "rate_limited");
  EXPECT_EQ(code(run(get_message_page(api, token, id_of("00000000-0000-4000-8000-0000000000ff"),
                                      MessagePageMode::newest, 0, 50))),
            "conversation.not_found");
}

TEST_F(ChatFetchTest, TheChangeFeedPagesByRevisionAndNamesHiddenMessages) {
  const std::string chat = group({bob});
  const std::string first = service->post_text(chat, bob, "one");
  service->post_text(chat, bob, "two");
  service->post_text(chat, ann, "three");
  // The first message is hidden for ann afterwards: a change of its own.
  service->with_world([&](fake::World& w) {
    auto& c = w.conversations.at(chat);
    c.messages.front().hidden_for.insert(ann);
    // The three posts took revisions 1 to 3. Hiding moves the first message from 1 to 4, so it now
    // comes last in the feed.
    c.messages.front().rev = ++c.last_rev;
  });
  const std::string path = "v1/conversations/" + chat + "/changes";

  // After revision 1 with limit 2 come "two" at 2 and "three" at 3, and revision 4 is still to
  // come, hence has_more.
  auto page = run(get_message_changes(api, token, id_of(chat), 1, 2));
  ASSERT_TRUE(page) << describe(page.error());
  EXPECT_EQ(last(path).raw_query, "after_rev=1&limit=2");
  EXPECT_TRUE(page->has_more);
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->items[0].body, "two");
  // Paging goes on from the last_rev of the page before, here 3. What is left is the hidden
  // message, which is named by its id only and not sent as an item.
  auto rest = run(get_message_changes(api, token, id_of(chat), page->last_rev, 2));
  ASSERT_TRUE(rest);
  EXPECT_FALSE(rest->has_more);
  EXPECT_TRUE(rest->items.empty());
  EXPECT_EQ(rest->hidden_ids, std::vector<Uuid>{id_of(first)});
  EXPECT_EQ(rest->last_rev, 4);

  auto negative = run(get_message_changes(api, token, id_of(chat), -7, 100));
  ASSERT_TRUE(negative);
  EXPECT_EQ(last(path).raw_query, "after_rev=-7&limit=100");
  // The "hidden_ids" key may be missing, which reads as none, but a null in its place is refused.
  service->faults().add(answer(path, 200, R"({"items":[],"has_more":false,"last_rev":1,"hidden_ids":null})"));
  EXPECT_EQ(code(run(get_message_changes(api, token, id_of(chat), 0, 100))), "client.protocol");
  service->faults().add(answer(path, 200, R"({"items":[],"has_more":false,"last_rev":1})"));
  auto without_hidden = run(get_message_changes(api, token, id_of(chat), 0, 100));
  ASSERT_TRUE(without_hidden);
  EXPECT_TRUE(without_hidden->hidden_ids.empty());
}

TEST_F(ChatFetchTest, TheChatListSkipsOnlyTheSummaryItCannotRead) {
  const std::string chat = group({bob});
  service->post_text(chat, bob, "hello");
  fake::NewConversation dm;
  dm.kind = "dm";
  dm.created_by = ann;
  dm.member_ids = {bob};
  const std::string direct = service->add_conversation(dm);
  auto list = run(get_chat_list(api, token));
  ASSERT_TRUE(list) << describe(list.error());
  ASSERT_EQ(list->size(), 2u);
  // The list's order is not under test, so each entry is found by its id in either place.
  const auto& group_entry = list->at(0).id == id_of(chat) ? list->at(0) : list->at(1);
  const auto& dm_entry = list->at(0).id == id_of(direct) ? list->at(0) : list->at(1);
  EXPECT_EQ(group_entry.unread_count, 1);
  EXPECT_EQ(group_entry.last_message->body, "hello");
  EXPECT_EQ(dm_entry.other_user->id, id_of(bob));
  EXPECT_EQ(dm_entry.settings, default_chat_settings());

  // A direct chat without its other user does not read: it alone is left out.
  service->faults().add(answer("v1/conversations", 200,
                               R"({"items":[{"id":")" + chat +
                                   R"(","kind":"dm","last_seq":1,"last_read_seq":1,"unread_count":0}]})"));
  auto skipped = run(get_chat_list(api, token));
  ASSERT_TRUE(skipped) << describe(skipped.error());
  // The only summary was dropped, and the call still succeeds: an empty list here is a success,
  // not an error.
  EXPECT_TRUE(skipped->empty());
  // An answer that is not a list at all still fails.
  service->faults().add(answer("v1/conversations", 200, R"({"items":{"id":5}})"));
  EXPECT_EQ(code(run(get_chat_list(api, token))), "client.protocol");
}

}  // namespace
}  // namespace murmelo::core
