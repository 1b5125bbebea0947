// Shared media, the saved chat, user look-up and forwarding against the fake service.

#include "chat/chat_list/refresh.h"
#include "chat/conversation/refresh.h"
#include "chat/conversation/saved.h"
#include "chat/forward/forward.h"
#include "chat/shared/shared.h"
#include "chat/people/users.h"
#include "view_fixture.h"

namespace murmelo::core::test {
namespace {

namespace bj = boost::json;

// The tests run chat functions against the fake service and compare three things: the result or
// its error code, the ChatState afterwards, and the requests the service saw. A prepared answer
// from faults() stands in for the service's own where a test needs a failure or an odd page.
class CommandsTest : public ViewFixture {
 protected:
  // Returns the extra message fields as an object with one attachment in its array. The caller may
  // add further keys before posting, as the sticker case below does.
  static bj::object file_part(const std::string& id, const std::string& type) {
    bj::object a{{"id", id},          {"filename", "f"},     {"content_type", type},
                 {"kind", "file"},    {"size_bytes", 1},     {"status", "ready"},
                 {"created_at", "2024-05-01T10:00:00Z"}};
    return bj::object{{"attachments", bj::array{a}}};
  }
  std::string error_code_of(const ClientError& e) { return client_error_code(e); }
};

TEST_F(CommandsTest, SharedAsksByKindAndDropsDeletedMessagesAndStickersButMapsTheirFiles) {
  const std::string text = conversation();
  const Uuid c = *Uuid::parse(text);
  const Uuid photo = id_of(0xab, 1), deleted_photo = id_of(0xab, 2), sticker_photo = id_of(0xab, 3);
  service->post_message(text, bob, "file", std::nullopt, file_part(photo.to_string(), "image/png"));
  // The returned id is kept, because the message is marked deleted later, inside the fake's own
  // data.
  auto gone = service->post_message(text, bob, "file", std::nullopt, file_part(deleted_photo.to_string(), "image/png"));
  auto sticker = file_part(sticker_photo.to_string(), "image/webp");
  sticker["sticker"] = bj::object{{"id", id_of(0xac, 1).to_string()}, {"pack_id", id_of(0xac, 2).to_string()},
                                  {"emoji", "x"}, {"format", "static"}, {"content_type", "image/webp"}, {"width", 1},
                                  {"height", 1}, {"size_bytes", 1}, {"sha256", std::string(64, 'a')}};
  service->post_message(text, bob, "file", std::nullopt, sticker);
  service->post_text(text, bob, "see https://example.com");
  // The mark is set directly in the fake world after posting, so the service still lists the
  // message but treats it as deleted.
  service->with_world([&](fake::World& w) {
    for (auto& m : w.conversations.at(text).messages)
      if (m.id == gone) m.deleted_at = "2024-05-01T10:00:00Z";
    return 0;
  });

  // Of the photo, the deleted photo and the sticker, just the photo is shown as an item.
  auto page = run(chat_shared(chat(), c, SharedKind::media, std::nullopt));
  ASSERT_TRUE(page) << describe(page.error());
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].attachments.at(0).id, photo);
  EXPECT_FALSE(page->has_more);
  with_state([&](ChatState& s) {
    // A sticker is left out of the items, yet its file is still mapped to the chat. Being absent
    // from the page therefore does not mean that a file has no conversation recorded.
    for (const Uuid& a : {photo, sticker_photo}) EXPECT_EQ(s.attachment_conversations.at(a), c);
    EXPECT_FALSE(s.attachment_conversations.contains(deleted_photo)) << "a deleted message comes without files";
    return 0;
  });
  auto links = run(chat_shared(chat(), c, SharedKind::links, 120));
  ASSERT_TRUE(links);
  EXPECT_EQ(links->items.size(), 1u);
  auto asked = requests_to("/shared");
  ASSERT_EQ(asked.size(), 2u);
  // A page asks for 60 items. Without a starting point before_seq is left out altogether; with 120
  // it is appended after the limit.
  EXPECT_TRUE(asked[0].ends_with("?type=media&limit=60"));
  EXPECT_TRUE(asked[1].ends_with("?type=links&limit=60&before_seq=120"));
  // An unknown kind name gives no value instead of falling back to one of the kinds.
  EXPECT_EQ(shared_kind_from("photos"), std::nullopt);
}

TEST_F(CommandsTest, SharedMapsOnlyFilesOfTheChatAskedAndFailsWithoutChangingState) {
  const Uuid c = chat_id(), other = id_of(0xc4, 9), foreign_file = id_of(0xab, 9);
  Message m = message(other, 1, bob_id);
  m.attachments.push_back(attachment(foreign_file));
  with_state([&](ChatState& s) {
    // The file is already mapped to a third chat, neither the one asked nor the one in the
    // message. Mapping it to either of those would change the value, so an unchanged entry proves
    // that the message was skipped.
    s.attachment_conversations[foreign_file] = id_of(0xc4, 8);
    return 0;
  });
  service->faults().add(answer("GET", "v1/conversations/*/shared", 200, {}, page_json({m}, false)));
  ASSERT_TRUE(run(chat_shared(chat(), c, SharedKind::files, std::nullopt)));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.attachment_conversations.at(foreign_file); }), id_of(0xc4, 8));

  // The status is 200 but the body holds nothing beside items, so it is refused as a protocol
  // error and not read as an empty page.
  service->faults().add(answer("GET", "v1/conversations/*/shared", 200, {}, std::string("{\"items\":[]}")));
  auto r = run(chat_shared(chat(), c, SharedKind::files, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_code_of(r.error()), "client.protocol");
  // Without a token the call fails with the client's own wrong_state code, not with one from the
  // service.
  session.session.token.reset();
  r = run(chat_shared(chat(), c, SharedKind::files, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_code_of(r.error()), "client.wrong_state");
}

// The details are stored and announced first, and the list is refreshed when it has no entry for
// the chat. The second call finds the entry, so it sends the details event alone and asks for no
// list.
TEST_F(CommandsTest, TheSavedChatIsStoredShownAndListedByARefreshWhenMissing) {
  auto id = run(chat_saved(chat()));
  ASSERT_TRUE(id) << error_code_of(id.error());
  EXPECT_EQ(kinds().front(), "details");
  EXPECT_EQ(kinds().at(1), "conversations");
  with_state([&](ChatState& s) {
    EXPECT_TRUE(s.details.contains(*id));
    EXPECT_TRUE(s.summaries.contains(*id));
    return 0;
  });
  sink.clear();
  service->clear_requests();
  auto again = run(chat_saved(chat()));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  EXPECT_EQ(kinds(), std::vector<std::string>{"details"});
  EXPECT_TRUE(requests_to("v1/conversations").empty()) << "listed already: no refresh";

  // Removing the entry makes the refresh necessary again. Its failure then becomes the failure of
  // the whole call, even though the saved chat itself was answered.
  with_state([&](ChatState& s) { return s.summaries.erase(*id); });
  service->faults().add(answer("GET", "v1/conversations", 500, "server.error"));
  auto failed = run(chat_saved(chat()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_code_of(failed.error()), "server.error");
}

TEST_F(CommandsTest, UsersGetReadsAnyUserAndEndsARevokedSession) {
  auto me = run(users_get(session, ann_id));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->display_name, "Ann");
  auto other = run(users_get(session, bob_id));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->id, bob_id);
  // No such user exists in the fake, and the service's code reaches the caller unchanged.
  auto unknown = run(users_get(session, id_of(0xa9, 1)));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error_code_of(unknown.error()), "user.not_found");
  // This 401 does more than fail the call: it signs the session out, which is why the next look-up
  // of the same user ends in client.wrong_state.
  service->faults().add(answer("GET", "v1/users/*", 401, "auth.session_revoked"));
  auto revoked = run(users_get(session, bob_id));
  ASSERT_FALSE(revoked);
  EXPECT_FALSE(signed_in());
  auto out = run(users_get(session, bob_id));
  ASSERT_FALSE(out);
  EXPECT_EQ(error_code_of(out.error()), "client.wrong_state");
}

// The refusals are decided from the local state, before a request is made. The number of items is
// checked first, then the target, and the source messages can still refuse a forward whose target
// is fine.
TEST_F(CommandsTest, ForwardChecksItsItemsAndTargetBeforeAsking) {
  const Uuid group = chat_id(), dm = chat_id("dm"), secret = id_of(0xc4, 3);
  with_state([&](ChatState& s) {
    s.summaries[dm] = summary(dm, ConversationKind::dm);
    s.summaries[secret] = summary(secret);
    s.summaries[secret].encrypted = true;
    // Holding the message in the window of the encrypted chat lets its id be traced back to that
    // chat, which the last case depends on.
    s.windows[secret].messages[1] = message(secret, 1, bob_id);
    return 0;
  });
  // Builds n items with distinct message ids counted up from `from`, while the second ids start at
  // 0.
  auto items = [](std::size_t n, std::uint32_t from = 1) {
    std::vector<ForwardItem> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back({id_of(0xe9, from + static_cast<std::uint32_t>(i)), id_of(0xf9, static_cast<std::uint32_t>(i))});
    return out;
  };
  struct Case {
    Uuid to;
    std::vector<ForwardItem> items;
    std::string code;
  };
  // The second case breaks two rules at once, 101 items and an encrypted target, and must report
  // forward.invalid, which fixes the order of the checks. In the last case the target is an
  // ordinary group and the message comes from the encrypted chat.
  const Case cases[] = {
      {group, items(0), "forward.invalid"},
      {secret, items(101), "forward.invalid"},
      {secret, items(1), "e2e.not_allowed"},
      {dm, items(1), "e2e.not_allowed"},
      {group, {{message(secret, 1, bob_id).id, id_of(0xf9, 1)}}, "e2e.not_allowed"},
  };
  for (const auto& k : cases) {
    auto r = run(forward_messages(chat(), k.to, k.items, false));
    ASSERT_FALSE(r);
    EXPECT_EQ(error_code_of(r.error()), k.code);
    if (k.code == "forward.invalid") {
      // The refusal is made locally but has the shape of a server error with status 400, so
      // callers can handle both alike. The missing request id shows that no response stood behind
      // it.
      const auto* server = r.error().get<ClientError::Server>();
      ASSERT_TRUE(server);
      EXPECT_EQ(server->status, 400);
      EXPECT_FALSE(server->request_id);
    }
  }
  EXPECT_TRUE(requests_to("/forward").empty());
}

TEST_F(CommandsTest, ForwardedCopiesEnterTheTargetLikeOwnSends) {
  const std::string from_text = conversation(), to_text = conversation();
  const Uuid to = *Uuid::parse(to_text);
  post(from_text, 2, bob);
  std::vector<ForwardItem> items;
  // The message ids are read from the fake's world because the service assigned them when the
  // messages were posted.
  service->with_world([&](fake::World& w) {
    for (const auto& m : w.conversations.at(from_text).messages)
      items.push_back({*Uuid::parse(m.id), id_of(0xf8, static_cast<std::uint32_t>(m.seq))});
    return 0;
  });
  // The list is loaded first so the target has an entry for the forwarded copies to update; its
  // events are then cleared away.
  ASSERT_TRUE(run(refresh_chat_list(chat())));
  sink.clear();
  auto r = run(forward_messages(chat(), to, items, true));
  ASSERT_TRUE(r) << describe(r.error());
  EXPECT_EQ(*r, to);
  auto sent = service->requests();
  // Searches from the end, so it finds the latest forward request even if other requests came
  // before or after it.
  auto forward = std::find_if(sent.rbegin(), sent.rend(), [](auto& q) { return q.path.ends_with("/forward"); });
  ASSERT_NE(forward, sent.rend());
  const std::string& body = forward->body;
  // The body is compared as text, which also fixes the order of its fields: items first, silent
  // last.
  EXPECT_TRUE(body.starts_with("{\"items\":[{\"message_id\":")) << body;
  EXPECT_TRUE(body.ends_with("\"silent\":true}")) << body;
  // The copies update the entry without a NewMessage event. Two messages went into an empty chat,
  // so the last one there has seq 2.
  EXPECT_TRUE(sink.of<events::NewMessage>().empty());
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(to).last_message->seq; }), 2);
}

// All three calls return the error, including the one that forgets the chat. The entry disappears
// when two things meet: the answer is a definite 404 and the caller used
// refresh_or_forget_conversation. A 503 says nothing about whether the chat exists, so it stays.
TEST_F(CommandsTest, ARefreshOfAChatThatIsGoneFailsAndOnlyTheForgettingFormForgetsIt) {
  const std::string text = conversation();
  const Uuid c = *Uuid::parse(text);
  ASSERT_TRUE(run(refresh_chat_list(chat())));
  service->faults().add(answer("GET", "v1/conversations/" + text, 503, "server.unavailable"));
  auto r = run(refresh_or_forget_conversation(chat(), c));
  ASSERT_FALSE(r);
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(c); })) << "not a definite answer";
  service->faults().add(answer("GET", "v1/conversations/" + text, 404, "conversation.not_found"));
  r = run(refresh_conversation(chat(), c));
  ASSERT_FALSE(r);
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(c); }));
  service->faults().add(answer("GET", "v1/conversations/" + text, 404, "conversation.not_found"));
  r = run(refresh_or_forget_conversation(chat(), c));
  ASSERT_FALSE(r);
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(c); }));
}

TEST_F(CommandsTest, AChatForgottenByItsClearGetsNoDetailsStoredAgain) {
  const std::string text = conversation("dm");
  const Uuid c = *Uuid::parse(text);
  post(text, 2, bob);
  ASSERT_TRUE(run(refresh_chat_list(chat())));
  // The mark is set after the list was read, so the client already holds an entry and first meets
  // cleared_seq in the refresh below. It equals the seq of the second and last message, which in a
  // dm means the chat is forgotten.
  service->with_world([&](fake::World& w) {
    w.conversations.at(text).cleared_seq = 2;
    return 0;
  });
  sink.clear();
  // The refresh itself succeeds. Storing the fetched details after the clear had removed the chat
  // would leave a record with no entry, so they must be dropped.
  ASSERT_TRUE(run(refresh_conversation(chat(), c)));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"history_cleared", "conversation_removed"}));
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.details.contains(c); }));
}

}  // namespace
}  // namespace murmelo::core::test
