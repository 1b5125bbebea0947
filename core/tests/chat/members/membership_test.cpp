// Membership and moderation against the fake service: the changed conversation
// folded into the state, leaving and removing, the service's refusals of a member
// without the right, moderation updates as sent, group creation and member pages.

#include <boost/json.hpp>

#include "chat/chat_list/refresh.h"
#include "chat_fixture.h"
#include "chat/members/apply.h"
#include "chat/members/group.h"
#include "chat/members/member_changes.h"

namespace murmelo::core::test {
namespace {

namespace bj = boost::json;

// Adds a third account to ann and bob and makes ann the user whose client is under test. Ids come
// in two forms: text for the service's records and JSON bodies, Uuid for the client calls.
class MembershipTest : public ChatFixture {
 protected:
  MembershipTest() {
    carol = account("carol", "Carol");
    carol_id = *Uuid::parse(carol);
    with_state([&](ChatState& s) {
      // Needed by leaving and by remove_member, which compares the member to remove with the own
      // id to tell leaving from removing.
      s.own_user_id = ann_id;
      return 0;
    });
  }
  // A group that `owner` made, with the others as plain members.
  std::string group_of(const std::string& owner, std::vector<std::string> others) {
    fake::NewConversation c;
    c.kind = "group";
    c.title = "Team";
    c.created_by = owner;
    c.member_ids = std::move(others);
    // Goes straight into the service, so the client's state knows nothing of the chat until a call
    // or a list refresh brings it in.
    return service->add_conversation(c);
  }
  fake::Member member(const std::string& chat, const std::string& user) {
    // Returns a copy, so later changes on the service need a fresh call. The user must still be in
    // the chat: member() gives a null pointer for one who is not, and it is dereferenced here.
    return service->with_world([&](fake::World& w) { return *w.conversations.at(chat).member(user); });
  }
  // Goes through all recorded requests and keeps the last match, so it must be called before
  // another request to the same path. An empty method matches any. With no match the result is an
  // empty string, which differs from a sent "{}".
  std::string last_body(std::string_view suffix, std::string_view method = {}) {
    std::string out;
    for (const auto& r : service->requests())
      if (std::string_view(r.path).ends_with(suffix) && (method.empty() || r.method == method)) out = r.body;
    return out;
  }
  bool has_details(const Uuid& chat) {
    return with_state([&](ChatState& s) { return s.details.contains(chat); });
  }

  std::string carol;
  Uuid carol_id;
};

TEST_F(MembershipTest, ChangesAreAppliedAndTheChatListFollows) {
  const auto chat_text = group_of(ann, {bob});
  const auto chat = *Uuid::parse(chat_text);
  // Blanks around the title, newline and tab included, are cut before sending, so the body below
  // holds just "New name".
  ASSERT_TRUE(run(rename_chat(parts(), chat, " \n New name\t ")).has_value());
  EXPECT_EQ(last_body(chat_text), R"({"title":"New name"})");
  // The order matters: the answer to the change is stored and announced first, then the chat list
  // is reloaded.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"details", "conversations"}));
  EXPECT_EQ(with_state([&](ChatState& s) { return *s.details.at(chat).title; }), "New name");
  EXPECT_EQ(with_state([&](ChatState& s) { return *s.summaries.at(chat).title; }), "New name");

  // Duplicates and existing members are sent as given; the service keeps one each.
  ASSERT_TRUE(run(add_members(parts(), chat, {carol_id, carol_id, bob_id})).has_value());
  EXPECT_EQ(last_body("/members"), "{\"user_ids\":[\"" + carol + "\",\"" + carol + "\",\"" + bob + "\"]}");
  // Three ids were sent, but the chat ends with three members in all: ann, bob and one carol.
  EXPECT_EQ(with_state([&](ChatState& s) { return s.details.at(chat).members.size(); }), 3u);

  ASSERT_TRUE(run(set_member_admin(parts(), chat, bob_id, true)).has_value());
  EXPECT_TRUE(member(chat_text, bob).admin);
  ASSERT_TRUE(run(transfer_ownership(parts(), chat, bob_id)).has_value());
  EXPECT_EQ(last_body("/owner"), "{\"user_id\":\"" + bob + "\"}");
  EXPECT_EQ(member(chat_text, bob).role, "owner");
}

TEST_F(MembershipTest, AFailedChatListReloadIsTheAnswerButTheDetailsStay) {
  const auto chat = *Uuid::parse(group_of(ann, {bob}));
  // Hits only the list reload; the rename itself has already gone through by then.
  service->faults().add(answer("GET", "v1/conversations", 503, "server.unavailable"));
  auto renamed = run(rename_chat(parts(), chat, "Other"));
  ASSERT_FALSE(renamed.has_value());
  // The caller gets the reload's error although the new title is in force, so an error from
  // rename_chat does not prove that nothing changed. The single "details" event shows how far it
  // got.
  EXPECT_EQ(client_error_code(renamed.error()), "server.unavailable");
  EXPECT_TRUE(has_details(chat));
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"details"});
}

TEST_F(MembershipTest, TheServiceRefusesAMemberWithoutTheRight) {
  const auto chat_text = group_of(bob, {ann, carol});
  const auto chat = *Uuid::parse(chat_text);
  service->with_world([&](fake::World& w) {
    // Makes the rename case fail: ann is a plain member of bob's group, and this setting keeps
    // edits of the title to admins.
    w.conversations.at(chat_text).permissions.edit_info = "admins";
    return 0;
  });
  struct Case {
    std::string name;
    // A function instead of a ready Task, so that each request starts only in its own turn of the
    // loop. The lambdas refer to the local chat, which outlives them.
    std::function<Task<Result<void>>()> call;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"rename under admins-only", [&] { return rename_chat(parts(), chat, "Mine"); }, "conversation.admins_only"},
      {"restrict", [&] { return restrict_member(parts(), chat, carol_id, 60); }, "auth.forbidden"},
      {"remove", [&] { return remove_member(parts(), chat, carol_id); }, "auth.forbidden"},
      {"admin role", [&] { return set_member_admin(parts(), chat, carol_id, true); }, "auth.forbidden"},
      {"moderation", [&] { return update_moderation(parts(), chat, ModerationUpdate{std::nullopt, 30}); },
       "auth.forbidden"},
      {"ownership", [&] { return transfer_ownership(parts(), chat, carol_id); }, "auth.forbidden"},
  };
  for (const auto& c : cases) {
    auto result = run(c.call());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(client_error_code(result.error()), c.code) << c.name;
  }
  // Refusals leave no trace in the client: no event is sent and the chat, unknown before, stays
  // unknown.
  EXPECT_TRUE(sink.kinds().empty());
  EXPECT_FALSE(has_details(chat));

  // An admin may restrict a member but not the owner or another admin.
  service->with_world([&](fake::World& w) {
    // Gives ann the right to restrict, so the refusal that follows is about the target, bob as
    // owner, and has its own code.
    w.conversations.at(chat_text).member(ann)->admin = true;
    return 0;
  });
  auto owner = run(restrict_member(parts(), chat, bob_id, std::nullopt));
  ASSERT_FALSE(owner.has_value());
  EXPECT_EQ(client_error_code(owner.error()), "conversation.cannot_restrict_admin");
  // No duration means no end: the field is left out of the body, which becomes "{}", and the
  // service stores the far-off year 9999 time. Unrestricting clears it again.
  ASSERT_TRUE(run(restrict_member(parts(), chat, carol_id, std::nullopt)).has_value());
  EXPECT_EQ(last_body("/restriction"), "{}");
  EXPECT_EQ(member(chat_text, carol).restricted_until, "9999-12-31T23:59:59Z");
  ASSERT_TRUE(run(unrestrict_member(parts(), chat, carol_id)).has_value());
  EXPECT_FALSE(member(chat_text, carol).restricted_until);

  // A restricted member changes nothing.
  service->with_world([&](fake::World& w) {
    // Editing is opened to everyone here, so ann's own restriction is the only thing left to stop
    // the rename, and the code changes from admins_only to restricted.
    auto& c = w.conversations.at(chat_text);
    c.member(ann)->admin = false;
    c.member(ann)->restricted_until = "9999-12-31T23:59:59Z";
    c.permissions.edit_info = "everyone";
    return 0;
  });
  auto muted = run(rename_chat(parts(), chat, "Mine"));
  ASSERT_FALSE(muted.has_value());
  EXPECT_EQ(client_error_code(muted.error()), "conversation.restricted");
}

TEST_F(MembershipTest, RemovingAnotherMemberRefreshesAndStartsTheEncryptionFollowUp) {
  LogCapture log;
  const auto chat_text = group_of(ann, {bob, carol});
  const auto chat = *Uuid::parse(chat_text);
  ASSERT_TRUE(run(remove_member(parts(), chat, carol_id)).has_value());
  // Only "details": removing someone refreshes that one chat and does not reload the list, unlike
  // a rename.
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"details"});
  EXPECT_EQ(with_state([&](ChatState& s) { return s.details.at(chat).members.size(); }), 2u);
  EXPECT_TRUE(log.has("encryption follow-up for " + chat_text));

  // The removal took effect: the follow-up runs although the refresh fails.
  LogCapture second;
  // Fails the chat's GET, not the DELETE before it, so bob is gone although remove_member answers
  // with an error.
  service->faults().add(answer("GET", "v1/conversations/" + chat_text, 500, "server.error"));
  auto removed = run(remove_member(parts(), chat, bob_id));
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(client_error_code(removed.error()), "server.error");
  // Tests the pointer directly; the member() helper would dereference null for someone who has
  // left.
  EXPECT_FALSE(service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).member(bob) != nullptr; }));
  // Looked for in the second capture, as the first one already holds the same line from carol's
  // removal.
  EXPECT_TRUE(second.has("encryption follow-up for " + chat_text));
}

TEST_F(MembershipTest, LeavingForgetsTheChat) {
  const auto chat_text = group_of(bob, {ann});
  const auto chat = *Uuid::parse(chat_text);
  // Loads the summary first, as otherwise there would be nothing to forget. Taking the events
  // afterwards leaves the sink empty, so the later check sees the removal alone.
  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  sink.take();

  // A refused removal changes nothing.
  service->faults().add(answer("DELETE", "v1/conversations/*/members/*", 500, "server.error"));
  ASSERT_FALSE(run(leave_chat(parts(), chat)).has_value());
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(chat); }));

  // Removing oneself is leaving: no refresh, no follow-up.
  LogCapture log;
  // Takes the same road as leave_chat because the id is the own one: the summary goes and a single
  // event tells of it.
  ASSERT_TRUE(run(remove_member(parts(), chat, ann_id)).has_value());
  EXPECT_EQ(sink.kinds(), std::vector<std::string>{"conversation_removed"});
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.summaries.contains(chat); }));
  EXPECT_FALSE(log.has("encryption follow-up"));
  EXPECT_TRUE(requests_to(chat_text).empty());  // no refresh of the chat

  // Without an own id there is no one to remove.
  with_state([&](ChatState& s) {
    // The DELETE needs the own id in its path, so leaving without one is refused in the client
    // with its own error code.
    s.own_user_id.reset();
    return 0;
  });
  auto unknown = run(leave_chat(parts(), chat));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(client_error_code(unknown.error()), "client.wrong_state");
}

TEST_F(MembershipTest, ModerationUpdatesReadAndWriteOnlyWhatIsGiven) {
  struct Case {
    std::string argument;
    // The body expected after reading the argument and writing it out again.
    std::optional<std::string> body;  // none: refused
  };
  // Missing and null fields are left out, but a permissions object with only nulls stays as an
  // empty object. Unknown keys are skipped, and fields come out in a fixed order whatever the
  // input order. Seconds must be a whole number from 0 to 4294967295, the range of 32 unsigned
  // bits. 3e1 is refused although it equals 30, since the JSON parser reads a number with an
  // exponent as a double.
  const std::vector<Case> cases = {
      {R"({"permissions":{"send":"admins"}})", R"({"permissions":{"send":"admins"}})"},
      {R"({"permissions":{"send":null}})", R"({"permissions":{}})"},
      {R"({"permissions":null})", "{}"},
      {"{}", "{}"},
      {R"({"mode":1})", "{}"},
      {R"({"slow_mode_seconds":0})", R"({"slow_mode_seconds":0})"},
      {R"({"slow_mode_seconds":4294967295})", R"({"slow_mode_seconds":4294967295})"},
      {R"({"permissions":{"pin":"x","edit_info":"admins","add_members":"everyone","send":"admins"},"slow_mode_seconds":30})",
       R"({"permissions":{"send":"admins","add_members":"everyone","edit_info":"admins","pin":"x"},"slow_mode_seconds":30})"},
      {R"({"slow_mode_seconds":-1})", std::nullopt},
      {R"({"slow_mode_seconds":4294967296})", std::nullopt},
      {R"({"slow_mode_seconds":30.5})", std::nullopt},
      {R"({"slow_mode_seconds":3e1})", std::nullopt},
      {R"({"slow_mode_seconds":"30"})", std::nullopt},
      {R"({"permissions":{"send":1}})", std::nullopt},
      {R"({"permissions":[]})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto update = read_moderation_update(bj::parse(c.argument));
    // An assert, because the body is read only when both sides hold a value; a wrong refusal or
    // acceptance must end the test here.
    ASSERT_EQ(update.has_value(), c.body.has_value()) << c.argument;
    if (update) {
      EXPECT_EQ(moderation_update_json(*update), *c.body) << c.argument;
    }
  }

  const auto chat_text = group_of(ann, {bob});
  const auto chat = *Uuid::parse(chat_text);
  PermissionsUpdate send_admins;
  // Only send is set. The other permissions stay unset and so are not sent, which leaves them as
  // the service has them.
  send_admins.send = "admins";
  ASSERT_TRUE(run(update_moderation(parts(), chat, ModerationUpdate{send_admins, 30})).has_value());
  const auto moderation = with_state([&](ChatState& s) { return *s.details.at(chat).moderation; });
  EXPECT_EQ(moderation.permissions.send, "admins");
  EXPECT_EQ(moderation.slow_mode_seconds, 30u);
  PermissionsUpdate odd;
  // The client passes permission words on unchecked, as with "x" in the table; it is the service
  // that refuses this one.
  odd.pin = "nobody";
  auto refused = run(update_moderation(parts(), chat, ModerationUpdate{odd, std::nullopt}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(client_error_code(refused.error()), "moderation.invalid");
}

TEST_F(MembershipTest, CreatingAGroup) {
  const auto id = run(create_group_chat(parts(), "  Launch \n", {bob_id, carol_id}));
  ASSERT_TRUE(id.has_value());
  // The method has to be given: the list reload after the creation is a GET on the same path and
  // would otherwise be the last match, with no such body.
  EXPECT_EQ(last_body("v1/conversations", "POST"),
            "{\"kind\":\"group\",\"title\":\"Launch\",\"member_ids\":[\"" + bob + "\",\"" + carol + "\"]}");
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.contains(*id); }));
  EXPECT_TRUE(has_details(*id));

  // The group exists once the service made it, whatever the reload after it does.
  service->faults().add(answer("GET", "v1/conversations", 500, "server.error"));
  // Answers with the new id despite the failed reload, where a rename would return the error: with
  // an error a caller might try again and make a second group.
  const auto second = run(create_group_chat(parts(), "Solo", {}));
  ASSERT_TRUE(second.has_value());
  // An empty member list is left out of the body, not sent as [].
  EXPECT_EQ(last_body("v1/conversations", "POST"), R"({"kind":"group","title":"Solo"})");
  EXPECT_TRUE(has_details(*second));
  EXPECT_TRUE(service->with_world([&](fake::World& w) { return w.conversations.contains(second->to_string()); }));

  // A title of blanks is sent empty and the service judges it.
  auto blank = run(create_group_chat(parts(), " \u3000 ", {}));
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(client_error_code(blank.error()), "conversation.title_invalid");
  EXPECT_EQ(last_body("v1/conversations", "POST"), R"({"kind":"group","title":""})");

  HttpRequest dm = build_api_request(session.api, HttpMethod::post, "v1/conversations", std::nullopt);
  // Only builds the body and sends nothing. A dm names its one partner in user_id and carries
  // neither title nor member_ids.
  request_set_create_conversation_json(dm, CreateConversationBody{ConversationKind::dm, bob_id, std::nullopt, {}});
  EXPECT_EQ(*dm.body(), "{\"kind\":\"dm\",\"user_id\":\"" + bob + "\"}");
}

TEST_F(MembershipTest, MemberPagesAndLargeChats) {
  const auto chat_text = group_of(ann, {bob, carol});
  const auto chat = *Uuid::parse(chat_text);
  service->with_world([&](fake::World& w) {
    // Two to a page with three members, so the first page is full and its cursor is "2".
    w.member_page = 2;
    return 0;
  });
  // A query of blanks counts as none, so the request recorded for this call has no q.
  auto first = run(members_page_json(parts(), chat, "  ", std::nullopt));
  ASSERT_TRUE(first.has_value());
  auto page = bj::parse(*first).as_object();
  EXPECT_EQ(page.at("items").as_array().size(), 2u);
  EXPECT_EQ(page.at("next_cursor"), bj::value("2"));
  const auto& one = page.at("items").as_array()[0].as_object();
  std::vector<std::string> keys;
  for (const auto& [k, v] : one) keys.emplace_back(k);
  // Compares the order of the keys too. An unset restricted_until is written as null, not left
  // out, so readers find the same five keys for this member.
  EXPECT_EQ(keys, (std::vector<std::string>{"user", "role", "last_read_seq", "admin", "restricted_until"}));
  EXPECT_TRUE(one.at("restricted_until").is_null());
  // A query with content keeps its leading blank, which becomes the + in q=+car; the service still
  // finds carol alone. The cursor is passed on as given.
  auto last = run(members_page_json(parts(), chat, " car", std::string_view("0")));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(bj::parse(*last).at("items").as_array().size(), 1u);
  EXPECT_TRUE(bj::parse(*last).at("next_cursor").is_null());
  EXPECT_EQ(requests_to("/members"), (std::vector<std::string>{"GET v1/conversations/" + chat_text + "/members",
                                                                "GET v1/conversations/" + chat_text +
                                                                    "/members?q=+car&cursor=0"}));

  // A large chat's details come without members; applying fetches them page by page.
  service->with_world([&](fake::World& w) {
    // Makes this chat of three count as large. With two members to a page, the client needs two
    // requests, 2 and then 1, to reach the three checked below.
    w.large_chat_members = 2;
    return 0;
  });
  ASSERT_TRUE(run(rename_chat(parts(), chat, "Big")).has_value());
  EXPECT_EQ(with_state([&](ChatState& s) { return s.details.at(chat).members.size(); }), 3u);

  service->faults().add(answer("GET", "v1/conversations/*/members", 500, "server.error"));
  LogCapture log;
  // The rename still succeeds: a failed member load is only logged. The stored members end up
  // empty, so the three from the call before are not kept, and an empty list here does not mean an
  // empty chat.
  ASSERT_TRUE(run(rename_chat(parts(), chat, "Bigger")).has_value());
  EXPECT_TRUE(log.has("could not load a large chat's members"));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.details.at(chat).members.empty(); }));
}

TEST_F(MembershipTest, NothingIsSentWithoutASession) {
  // Takes away the token only; own id, chat and service stay in place, so the missing session is
  // what stops the call.
  session.session.token.reset();
  const auto chat = *Uuid::parse(group_of(ann, {bob}));
  // Starts the record afresh, so the check at the end covers add_members alone.
  service->clear_requests();
  auto result = run(add_members(parts(), chat, {}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(client_error_code(result.error()), "client.wrong_state");
  EXPECT_TRUE(service->requests().empty());
}

}  // namespace
}  // namespace murmelo::core::test
