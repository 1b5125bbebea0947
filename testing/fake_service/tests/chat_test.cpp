/*
 * Drives the fake service over HTTP as several signed-in people and checks the statuses, error
 * codes and JSON of its replies. Fixture helpers make the people, group chats and messages; some
 * tests also write state straight into the service through `fake`, then judge what a later request
 * shows of it. Sequence numbers and key counts are compared exactly, so an extra message or a key
 * added to or dropped from a counted reply fails here.
 */
#include "fixture.h"

namespace vy::testing::fake {
namespace {

using ChatTest = FakeServiceTest;

// Keeps the order of the page, so comparing the result checks the sorting of a page as well as its
// contents. A missing "items" or "seq" throws and fails the test.
std::vector<std::int64_t> seqs(const json::value& page) {
  std::vector<std::int64_t> out;
  for (const auto& m : page.at("items").as_array()) out.push_back(m.at("seq").as_int64());
  return out;
}

TEST_F(ChatTest, DirectChatsAreMadeOnceAndGroupsNeedATitle) {
  Person alice = person("alice");
  Person bob = person("bob");
  auto first = http.post("v1/conversations", json::object{{"kind", "dm"}, {"user_id", bob.id}}, alice.token);
  ASSERT_EQ(first.status, 201) << first.body;
  // Bob asks with alice's id, the reverse of the first request. A direct chat belongs to the pair
  // whichever side opens it, so this finds the existing one and answers 200 instead of 201.
  auto again = http.post("v1/conversations", json::object{{"kind", "dm"}, {"user_id", alice.id}}, bob.token);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json().at("id"), first.json().at("id"));
  EXPECT_EQ(first.json().at("members").as_array().size(), 2u);

  // A title of nothing but spaces counts as no title.
  EXPECT_EQ(code_of(http.post("v1/conversations", json::object{{"kind", "group"}, {"title", "  "}}, alice.token)),
            "conversation.title_invalid");
  EXPECT_EQ(code_of(http.post("v1/conversations", json::object{{"kind", "dm"}, {"user_id", new_uuid()}}, alice.token)),
            "user.not_found");
  auto g = http.post("v1/conversations", json::object{{"kind", "group"}, {"title", "Team"}, {"member_ids", json::array{bob.id}}}, alice.token);
  ASSERT_EQ(g.status, 201);
  // The creator is not named in member_ids, yet comes first and as owner; bob follows as a plain
  // member.
  auto members = g.json().at("members").as_array();
  EXPECT_EQ(members[0].at("role"), "owner");
  EXPECT_EQ(members[1].at("role"), "member");
}

TEST_F(ChatTest, SendsNumberMessagesAndRepeatsAreAnsweredOnce) {
  Person alice = person("alice");
  Person bob = person("bob");
  Person eve = person("eve");
  const std::string chat = group(alice, {bob.id});

  // The full stop after the address ends the sentence and must not become part of the extracted
  // link.
  auto m1 = send(alice, chat, "one https://example.com/a.");
  auto m2 = send(bob, chat, "two");
  EXPECT_EQ(m1.at("seq"), 1);
  EXPECT_EQ(m2.at("seq"), 2);
  // "seq" gives the place in the chat, while "rev" grows with changes; the change feed test below
  // relies on the latter.
  EXPECT_GT(m2.at("rev").as_int64(), m1.at("rev").as_int64());
  EXPECT_EQ(m1.at("links").as_array(), (json::array{"https://example.com/a"}));
  EXPECT_EQ(m1.as_object().size(), 31u);

  // Both posts carry the same client_msg_id, which is what marks the second as a retry. It gets
  // 200 and the id of the stored message instead of a second message.
  json::object body{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", "three"}};
  auto first = http.post("v1/conversations/" + chat + "/messages", body, alice.token);
  auto repeat = http.post("v1/conversations/" + chat + "/messages", body, alice.token);
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(repeat.status, 200);
  EXPECT_EQ(repeat.json().at("id"), first.json().at("id"));

  struct Case {
    json::object body;
    std::string token;
    std::string code;
  };
  // One character over the limit of 4000; the end of this test sends exactly 4000.
  const std::string long_text(4001, 'x');
  // Each row spoils one thing in an otherwise good send. Eve is no member, and she is told that
  // the chat does not exist rather than that she may not post.
  const std::vector<Case> cases = {
      {{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", "   "}}, alice.token, "message.empty"},
      {{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", long_text}}, alice.token, "message.too_long"},
      {{{"client_msg_id", new_uuid()}, {"kind", "poem"}, {"body", "x"}}, alice.token, "message.kind_invalid"},
      {{{"client_msg_id", "nope"}, {"kind", "text"}, {"body", "x"}}, alice.token, "request.invalid"},
      {{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", "x"}, {"reply_to_id", new_uuid()}}, alice.token, "message.not_found"},
      {{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", "x"}}, eve.token, "conversation.not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(code_of(http.post("v1/conversations/" + chat + "/messages", c.body, c.token)), c.code);
  }
  // A message of exactly 4000 characters (not bytes) goes.
  std::string four_thousand;
  // This letter takes two bytes in UTF-8, so the text is 8000 bytes long and a limit counted in
  // bytes would refuse it.
  for (int i = 0; i < 4000; ++i) four_thousand += "é";
  // "one", "two" and "three" took 1 to 3, so getting 4 also shows that neither the repeat nor the
  // refused sends used up a number.
  EXPECT_EQ(send(alice, chat, four_thousand).at("seq"), 4);
}

TEST_F(ChatTest, ChatListCountsUnreadUntilRead) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  send(alice, chat, "a");
  send(alice, chat, "b");
  send(bob, chat, "c");

  auto list = http.get("v1/conversations", bob.token).json().at("items").as_array();
  // An assertion that stops the test, because the next line indexes the list.
  ASSERT_EQ(list.size(), 1u);
  auto summary = list[0].as_object();
  EXPECT_EQ(summary.size(), 22u);
  EXPECT_EQ(summary["unread_count"], 0);  // bob's own send marks what came before as read
  EXPECT_EQ(summary["last_message"].at("body"), "c");

  // Bob has read up to his own message at seq 3, so this one, at seq 4, is his single unread
  // message.
  send(alice, chat, "d");
  auto before = http.get("v1/conversations", bob.token).json().at("items").at(0);
  EXPECT_EQ(before.at("unread_count"), 1);
  // Position 99 lies far beyond the last message; the request is still accepted, and the stored
  // position shows what became of it.
  EXPECT_EQ(http.post("v1/conversations/" + chat + "/read", json::object{{"seq", 99}}, bob.token).status, 204);
  auto after = http.get("v1/conversations", bob.token).json().at("items").at(0);
  EXPECT_EQ(after.at("unread_count"), 0);
  EXPECT_EQ(after.at("last_read_seq"), 4);  // clamped to the last message
}

// The before_seq and after_seq bounds are exclusive and items always run upward. A limit keeps the
// messages nearest the bound: before_seq=8 with limit=2 gives 6 and 7, not 1 and 2.
TEST_F(ChatTest, HistoryPagesByPosition) {
  Person alice = person("alice");
  const std::string chat = group(alice, {});
  for (int i = 1; i <= 10; ++i) send(alice, chat, "m" + std::to_string(i));
  // has_more looks in the direction of paging: older messages by default and for before_seq and
  // around_seq, newer ones for after_seq. has_more_after tells of newer messages in every row. So
  // after_seq=7 with limit=5 has both false, though seven older messages exist.
  struct Case {
    std::string query;
    std::vector<std::int64_t> seqs;
    bool has_more;
    bool has_more_after;
  };
  // around_seq includes its own message and fills the limit where it can: around 5 with limit 3
  // gives 4 to 6, while around 1 with limit 4 has nothing older and gives 1 to 4.
  const std::vector<Case> cases = {
      {"?limit=3", {8, 9, 10}, true, false},
      {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false, false},
      {"?before_seq=4&limit=5", {1, 2, 3}, false, true},
      {"?before_seq=8&limit=2", {6, 7}, true, true},
      // Paging forward, has_more tells of newer messages.
      {"?after_seq=7&limit=5", {8, 9, 10}, false, false},
      {"?after_seq=2&limit=2", {3, 4}, true, true},
      {"?around_seq=5&limit=3", {4, 5, 6}, true, true},
      {"?around_seq=1&limit=4", {1, 2, 3, 4}, false, true},
      {"?after_seq=10", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto page = http.get("v1/conversations/" + chat + "/messages" + c.query, alice.token).json();
    EXPECT_EQ(seqs(page), c.seqs);
    EXPECT_EQ(page.at("has_more"), c.has_more);
    EXPECT_EQ(page.at("has_more_after"), c.has_more_after);
    // An empty page has no first position, so from_seq is null. The branch is also needed because
    // front() and back() on an empty vector are undefined.
    if (c.seqs.empty()) {
      EXPECT_TRUE(page.at("from_seq").is_null());
    } else {
      EXPECT_EQ(page.at("from_seq"), c.seqs.front());
      EXPECT_EQ(page.at("to_seq"), c.seqs.back());
    }
  }
  // A zero limit, a limit that is no number, and two bounds at once are refused rather than
  // corrected or ignored.
  for (const std::string bad : {"?limit=0", "?limit=x", "?before_seq=2&after_seq=1"}) {
    EXPECT_EQ(code_of(http.get("v1/conversations/" + chat + "/messages" + bad, alice.token)), "request.invalid") << bad;
  }
}

TEST_F(ChatTest, ChangeFeedFollowsRevisions) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  auto m1 = send(alice, chat, "one");
  send(alice, chat, "two");
  // Starting from revision 0 returns both messages, and last_rev is the point from which the next
  // request continues.
  const auto base = http.get("v1/conversations/" + chat + "/changes?after_rev=0", bob.token).json();
  EXPECT_EQ(base.at("items").as_array().size(), 2u);
  const auto rev = base.at("last_rev").as_int64();

  // The emoji travels in the path as percent-encoded UTF-8; the reply must hold the same four
  // bytes decoded.
  auto reacted = http.call("PUT", "v1/messages/" + std::string(m1.at("id").as_string()) + "/reactions/%F0%9F%91%8D", {}, bob.token);
  ASSERT_EQ(reacted.status, 200) << reacted.body;
  EXPECT_EQ(reacted.json().at("reactions").at(0).at("emoji"), "\xF0\x9F\x91\x8D");
  EXPECT_EQ(reacted.json().at("reactions").at(0).at("count"), 1);

  // The reaction gave the first message a newer revision, so it comes back although it was already
  // fetched. The second message is untouched and stays out.
  auto changes = http.get("v1/conversations/" + chat + "/changes?after_rev=" + std::to_string(rev), bob.token).json();
  ASSERT_EQ(changes.at("items").as_array().size(), 1u);
  EXPECT_EQ(changes.at("items").at(0).at("id"), m1.at("id"));
  EXPECT_GT(changes.at("last_rev").as_int64(), rev);
  EXPECT_EQ(changes.at("has_more"), false);
  EXPECT_TRUE(changes.at("hidden_ids").as_array().empty());

  auto first_page = http.get("v1/conversations/" + chat + "/changes?after_rev=0&limit=1", bob.token).json();
  EXPECT_EQ(first_page.at("has_more"), true);
  // When the limit cuts a page short, last_rev is that of the last item returned, not the newest
  // in the chat. Otherwise a client continuing from it would skip the rest.
  EXPECT_EQ(first_page.at("last_rev"), first_page.at("items").at(0).at("rev"));
}

TEST_F(ChatTest, ReactionLimits) {
  Person alice = person("alice");
  const std::string chat = group(alice, {});
  const std::string id(send(alice, chat, "x").at("id").as_string());
  // The text goes into the URL as it is, so callers pass emoji already percent-encoded.
  const auto put = [&](const std::string& emoji) {
    return http.call("PUT", "v1/messages/" + id + "/reactions/" + emoji, {}, alice.token);
  };
  EXPECT_EQ(code_of(put("abc")), "reaction.emoji_invalid");
  EXPECT_EQ(put("%E2%9D%A4").status, 200);
  EXPECT_EQ(put("%E2%9D%A4").json().at("reactions").at(0).at("count"), 1);  // twice is once
  EXPECT_EQ(put("%F0%9F%98%80").status, 200);
  EXPECT_EQ(put("%F0%9F%98%81").status, 200);
  // Alice already has three different emoji on the message, the repeated one counting once, so a
  // fourth is refused.
  EXPECT_EQ(code_of(put("%F0%9F%98%82")), "reaction.limit");
  auto removed = http.call("DELETE", "v1/messages/" + id + "/reactions/%E2%9D%A4", {}, alice.token);
  EXPECT_EQ(removed.json().at("reactions").as_array().size(), 2u);
  // A valid emoji on an unknown message, so the error can only come from the message lookup.
  EXPECT_EQ(code_of(http.call("PUT", "v1/messages/" + new_uuid() + "/reactions/%E2%9D%A4", {}, alice.token)), "message.not_found");
}

TEST_F(ChatTest, MemberPagesFilterAndContinue) {
  Person alice = person("alice");
  std::vector<std::string> ids;
  // The accounts are added directly, since only their ids are needed and none of them makes a
  // request.
  for (int i = 0; i < 60; ++i) {
    NewAccount n;
    n.username = "member" + std::to_string(i);
    n.display_name = "Member " + std::to_string(i);
    n.password = "password";
    ids.push_back(fake->add_account(n));
  }
  const std::string chat = group(alice, ids);
  auto first = http.get("v1/conversations/" + chat + "/members", alice.token).json();
  // Alice and the 60 accounts make 61 members: a full page of 50, then the remaining 11 with no
  // further cursor.
  EXPECT_EQ(first.at("items").as_array().size(), 50u);
  // Must stop the test on failure, as the next request reads the cursor as a string.
  ASSERT_TRUE(first.at("next_cursor").is_string());
  auto second = http.get("v1/conversations/" + chat + "/members?cursor=" + std::string(first.at("next_cursor").as_string()), alice.token).json();
  EXPECT_EQ(second.at("items").as_array().size(), 11u);
  EXPECT_TRUE(second.at("next_cursor").is_null());
  auto filtered = http.get("v1/conversations/" + chat + "/members?q=member5", alice.token).json();
  EXPECT_EQ(filtered.at("items").as_array().size(), 11u);  // member5 and member50..59
  EXPECT_EQ(filtered.at("items").at(0).as_object().size(), 5u);
  EXPECT_EQ(code_of(http.get("v1/conversations/" + chat + "/members?cursor=zz", alice.token)), "request.cursor_invalid");
}

TEST_F(ChatTest, LargeChatsSendTheirMembersOnlyByPage) {
  Person alice = person("alice");
  Person bob = person("bob");
  Person carol = person("carol");
  const std::string chat = group(alice, {bob.id, carol.id});
  // The limit is lowered after the chat was made, so "large" has to be worked out at the time of
  // the request. Three members exceed the limit of 2.
  fake->with_world([](World& w) { w.large_chat_members = 2; });
  auto details = http.get("v1/conversations/" + chat, alice.token).json();
  EXPECT_EQ(details.at("large"), true);
  EXPECT_TRUE(details.at("members").as_array().empty());
  // The count stays true although the member list beside it is empty, so a client can tell a
  // withheld list from an empty chat.
  EXPECT_EQ(details.at("member_count"), 3);
  EXPECT_EQ(http.get("v1/conversations", alice.token).json().at("items").at(0).at("large"), true);
  EXPECT_EQ(http.get("v1/conversations/" + chat + "/members", alice.token).json().at("items").as_array().size(), 3u);
}

TEST_F(ChatTest, PartsOfOtherFeaturesAreWrittenAsSeededUntilTheMessageIsDeleted) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  json::object parts{{"mentions", json::array{bob.id}},
                     {"pinned_by", alice.id},
                     {"poll", json::object{{"question", "Q"}}},
                     {"not_a_message_key", 1}};
  // Stores the message without a send request, which lets it carry parts such as a poll and a pin.
  // The unknown key in the parts must not reach the reply.
  const std::string id = fake->post_message(chat, bob.id, "text", "see the poll", parts);
  auto message = http.get("v1/conversations/" + chat + "/messages", alice.token).json().at("items").at(0);
  EXPECT_EQ(message.at("id"), json::value(id));
  EXPECT_EQ(message.at("mentions").as_array(), (json::array{bob.id}));
  EXPECT_EQ(message.at("poll").at("question"), "Q");
  EXPECT_EQ(message.as_object().size(), 31u);  // nothing beyond the message's own keys
  // Marks the message deleted in the stored state, without a delete request, so what follows tests
  // how a deleted message is written out.
  fake->with_world([&](World& w) { w.conversations.at(chat).messages.back().deleted_at = w.now_text(); });
  auto deleted = http.get("v1/conversations/" + chat + "/messages", alice.token).json().at("items").at(0);
  EXPECT_TRUE(deleted.at("poll").is_null());
  EXPECT_TRUE(deleted.at("mentions").as_array().empty());
  // Deleting empties the poll and the mentions but leaves the pin.
  EXPECT_EQ(deleted.at("pinned_by"), json::value(alice.id));
}

TEST_F(ChatTest, RequestsAreRecordedWithTheirQuery) {
  Person alice = person("alice");
  const std::string chat = group(alice, {});
  // Drops whatever the setup above recorded, so that exactly one request is left to inspect.
  fake->clear_requests();
  http.get("v1/conversations/" + chat + "/messages?limit=5&around_seq=-2", alice.token);
  auto seen = fake->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].raw_query, "limit=5&around_seq=-2");
  // The parsed pairs keep the order and text of the query, even for a negative position. The reply
  // itself is not looked at.
  EXPECT_EQ(seen[0].query, (std::vector<std::pair<std::string, std::string>>{{"limit", "5"}, {"around_seq", "-2"}}));
}

TEST_F(ChatTest, DraftsAreKeptAndCleared) {
  Person alice = person("alice");
  const std::string chat = group(alice, {});
  auto saved = http.call("PUT", "v1/conversations/" + chat + "/draft", R"({"text":"half a thought","reply_to_id":null})", alice.token);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json().at("text"), "half a thought");
  EXPECT_EQ(http.get("v1/conversations", alice.token).json().at("items").at(0).at("draft").at("text"), "half a thought");
  // Saving an empty text is how a draft is removed: the answer is 204 without content, and the
  // chat list shows null again.
  auto cleared = http.call("PUT", "v1/conversations/" + chat + "/draft", R"({"text":"","reply_to_id":null})", alice.token);
  EXPECT_EQ(cleared.status, 204);
  EXPECT_TRUE(http.get("v1/conversations", alice.token).json().at("items").at(0).at("draft").is_null());
}

// A chat's settings are written whole: a body that lacks a key or carries one of the
// wrong type is refused and changes nothing; "pinned" says, and never sets, the pin.
TEST_F(ChatTest, ChatSettingsTakeTheWholeUpdate) {
  Person alice = person("alice");
  const std::string chat = group(alice, {});
  const std::string path = "v1/conversations/" + chat + "/settings";
  auto whole = http.call("PUT", path, R"({"muted_until":"2999-01-01T00:00:00Z","sound":"pop","mention_alerts":false,"pinned":true})",
                         alice.token);
  ASSERT_EQ(whole.status, 200) << whole.body;
  EXPECT_EQ(whole.json().at("muted_until"), "2999-01-01T00:00:00Z");
  EXPECT_EQ(whole.json().at("sound"), "pop");
  EXPECT_EQ(whole.json().at("mention_alerts"), false);
  EXPECT_TRUE(whole.json().at("pinned_at").is_null());

  struct Case {
    const char* body;
    const char* code;
  };
  // The first four bodies each lack one key and the next four each give one key a wrong type.
  // Leaving out muted_until is therefore an error, while null is a value. An unknown sound has its
  // own code, and a body that is no object fails before the settings are judged.
  for (const Case& c : std::vector<Case>{
           {R"({"sound":"ping","mention_alerts":true,"pinned":false})", "settings.invalid"},
           {R"({"muted_until":null,"mention_alerts":true,"pinned":false})", "settings.invalid"},
           {R"({"muted_until":null,"sound":"ping","pinned":false})", "settings.invalid"},
           {R"({"muted_until":null,"sound":"ping","mention_alerts":true})", "settings.invalid"},
           {R"({"muted_until":5,"sound":"ping","mention_alerts":true,"pinned":false})", "settings.invalid"},
           {R"({"muted_until":null,"sound":7,"mention_alerts":true,"pinned":false})", "settings.invalid"},
           {R"({"muted_until":null,"sound":"ping","mention_alerts":"yes","pinned":false})", "settings.invalid"},
           {R"({"muted_until":null,"sound":"ping","mention_alerts":true,"pinned":null})", "settings.invalid"},
           {R"({"muted_until":null,"sound":"siren","mention_alerts":true,"pinned":false})", "settings.sound_invalid"},
           {R"([1])", "request.invalid"},
       }) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(code_of(http.call("PUT", path, c.body, alice.token)), c.code);
  }
  // Most refused bodies carry "ping" and a null muted_until, so a partial write would show up
  // against the values stored first.
  const auto kept = http.get("v1/conversations", alice.token).json().at("items").at(0).at("settings");
  EXPECT_EQ(kept.at("sound"), "pop");
  EXPECT_EQ(kept.at("muted_until"), "2999-01-01T00:00:00Z");
}

TEST_F(ChatTest, ChannelsLetOnlyModeratorsPostWhenTheyAsk) {
  Person alice = person("alice");
  Person bob = person("bob");
  NewConversation c;
  c.kind = "channel";
  c.title = "announcements";
  c.created_by = alice.id;
  c.member_ids = {bob.id};
  // Has to be set before the next two lines, which write through it.
  c.channel = ChannelInfo{};
  c.channel->space_id = new_uuid();
  c.channel->posting_policy = "admins";
  const std::string chat = fake->add_conversation(c);
  EXPECT_EQ(send(alice, chat, "news").at("seq"), 1);
  json::object body{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", "me too"}};
  // Bob is a plain member and the policy is "admins", while alice, who created the channel, could
  // post above.
  EXPECT_EQ(code_of(http.post("v1/conversations/" + chat + "/messages", body, bob.token)), "conversation.admins_only");
  auto seen = http.get("v1/conversations/" + chat, bob.token).json();
  // The same refusal is announced in two places of the chat's details, so a client can know it
  // before trying to send.
  EXPECT_EQ(seen.at("channel").at("can_post"), false);
  EXPECT_EQ(seen.at("moderation").at("can_send"), false);
}

TEST_F(ChatTest, ScheduledSendsAreKeptNotDelivered) {
  Person alice = person("alice");
  const std::string chat = group(alice, {});
  json::object body{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", "later"}, {"send_at", "2030-01-01T00:00:00Z"}};
  auto r = http.post("v1/conversations/" + chat + "/scheduled", body, alice.token);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json().at("status"), "pending");
  EXPECT_EQ(r.json().as_object().size(), 18u);
  // The scheduled text shows only in the chat's scheduled_count and must not appear in its
  // history.
  EXPECT_TRUE(http.get("v1/conversations/" + chat + "/messages", alice.token).json().at("items").as_array().empty());
  EXPECT_EQ(http.get("v1/conversations", alice.token).json().at("items").at(0).at("scheduled_count"), 1);
}

TEST_F(ChatTest, ChatsWithAnEncryptedGroupTakeNoClearText) {
  Person alice = person("alice");
  const std::string chat = group(alice, {});
  // Gives the chat an encrypted group directly in the stored state; no key exchange takes place.
  fake->with_world([&](World& w) { return w.e2e.groups[chat].epoch = 1; });
  for (const auto& [path, extra] : {std::pair<std::string, bool>{"/messages", false}, {"/scheduled", true}}) {
    json::object body{{"client_msg_id", new_uuid()}, {"kind", "text"}, {"body", "in the clear"}};
    // The scheduled route gets its send time so that the refusal comes from the encrypted group
    // and not from a missing field.
    if (extra) body["send_at"] = "2030-01-01T00:00:00Z";
    auto r = http.post("v1/conversations/" + chat + path, body, alice.token);
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.json().at("code"), "e2e.required") << path;
  }
  EXPECT_TRUE(http.get("v1/conversations/" + chat + "/messages", alice.token).json().at("items").as_array().empty());
}

// The client marks search hits in UTF-16 code units, the way the page counts text.
TEST_F(ChatTest, SearchHighlightsCountUtf16UnitsNotBytes) {
  Person alice = person("alice");
  Person bob = person("bob");
  const std::string chat = group(alice, {bob.id});
  // Five letters and a space put "lunch" at 6. It ends at 11, a space follows, the emoji takes two
  // units at 12 and 13, and another space puts "Lunch" at 15. Counting bytes would give 11 for the
  // first, and counting characters 14 for the second.
  auto sent = send(alice, chat, "\u0645\u0631\u062D\u0628\u0627 lunch \U0001F600 Lunch");
  auto page = http.get("v1/search/messages?q=lunch", bob.token).json();
  const auto& ranges = page.at("highlights").at(sent.at("id").as_string()).at("body").as_array();
  // The query is in lower case and both spellings are marked, so matching ignores case.
  EXPECT_EQ(ranges, (json::array{json::object{{"start", 6}, {"len", 5}}, json::object{{"start", 15}, {"len", 5}}}));
}

}  // namespace
}  // namespace vy::testing::fake
