// Spaces and channels against the fake service: the kept list in display order, the
// bodies the commands send, the service's refusals by role, a change answered as made
// when the reload after it fails, and the member loading of a large chat.

#include "chat/spaces/spaces.h"

#include "chat/conversation/members.h"
#include "chat_fixture.h"
#include "fake_service/util.h"

namespace murmelo::core::test {
namespace {

// Runs the space and channel commands against a fake service and checks each outcome from several
// sides: the list kept in the chat state, the roles the service holds, the request bodies it
// received and the events emitted. Spaces are seeded straight into the service's world, so the
// chat state learns of them only through a later load. Faults are queued on the service, and each
// one answers a single matching request, which lets a test fail one load and have the next
// succeed. Commands run as ann unless a test builds a second session.
class SpacesTest : public ChatFixture {
 protected:
  // A space in the service's world, with `owner` as its owner and its General channel.
  std::string seed_space(const std::string& name, const std::string& owner, bool company = false,
                         std::string visibility = "open") {
    return service->with_world([&](fake::World& w) {
      fake::SpaceRecord s;
      s.id = fake::new_uuid();
      s.name = name;
      s.visibility = std::move(visibility);
      s.is_company = company;
      s.created_at = "2026-01-01T00:00:00Z";
      s.members.push_back({owner, "owner", s.created_at});
      // The id is copied out first because the record is moved into the map, while the id is still
      // needed as the key and as the result.
      const auto id = s.id;
      w.spaces.spaces.emplace(id, std::move(s));
      return id;
    });
  }
  // The space must have been seeded before, since `at` throws on an unknown id. No check is made
  // for a user who is already a member.
  void add_member(const std::string& space, const std::string& user) {
    service->with_world([&](fake::World& w) {
      w.spaces.spaces.at(space).members.push_back({user, "member", ""});
      return 0;
    });
  }
  // Needs a successful load beforehand: the list is an optional and is dereferenced unchecked. A
  // test where no load succeeded has to ask `has_value` instead.
  std::vector<std::string> kept_names() {
    return with_state([&](ChatState& s) {
      std::vector<std::string> out;
      for (const auto& space : *s.spaces) out.push_back(space.name);
      return out;
    });
  }
  std::string role_of(const std::string& space, const std::string& user) {
    return service->with_world([&](fake::World& w) {
      auto* m = w.spaces.spaces.at(space).member(user);
      // A missing member is reported as "none", so a test can compare the role after someone left
      // with a plain string check.
      return m ? m->role : std::string("none");
    });
  }
  // The body of the last request with a body to a path ending with `suffix`.
  std::string last_body(std::string_view suffix) {
    std::string out;
    // The whole log is walked without a break, so the latest match wins and no match gives an
    // empty string. GETs are skipped because the reload after a change uses the same path as the
    // creation and would hide its body.
    for (const auto& r : service->requests())
      if (std::string_view(r.path).ends_with(suffix) && r.method != "GET") out = r.body;
    return out;
  }
};

TEST_F(SpacesTest, TheListIsKeptInDisplayOrderAndEmittedOnEveryLoad) {
  for (const char* name : {"beta", "Alpha", "Émile", "Zoe"}) {
    const auto id = seed_space(name, bob);
    add_member(id, ann);
  }
  const auto company = seed_space("Zeta", bob, true);
  add_member(company, ann);
  ASSERT_TRUE(run(refresh_spaces(parts())));
  // The company space comes first although its name starts with Z. The rest ignore case, so Alpha
  // stands before beta, and the accented name follows Zoe instead of sorting as an E.
  EXPECT_EQ(kept_names(), (std::vector<std::string>{"Zeta", "Alpha", "beta", "Zoe", "Émile"}));
  ASSERT_TRUE(run(refresh_spaces(parts())));
  const auto events = sink.of<events::Spaces>();
  // Two loads give two events, even though the second load found the same list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(object_of(events[1].items[0]).at("is_company").as_bool(), true);
}

TEST_F(SpacesTest, AFailedLoadKeepsTheListAndEmitsNothing) {
  // This first load stores an empty list, which `kept_names` needs, and clearing the sink drops
  // its event so that anything found later comes from a failed load.
  ASSERT_TRUE(run(refresh_spaces(parts())));
  sink.clear();
  struct Case {
    std::string name;
    fake::HttpFault fault;
    std::string code;
  };
  // A failure can be the service's own error or a 200 whose item lacks a required field. The
  // second is refused as a whole with "client.protocol" and leaves the stored list alone.
  const Case cases[] = {
      {"server error", answer("GET", "v1/spaces", 500, "server.internal"), "server.internal"},
      {"space without created_at", answer("GET", "v1/spaces", 200, {},
                                          R"({"items":[{"id":"00000000-0000-4000-8000-0000000000aa","name":"x",)"
                                          R"("visibility":"open","member_count":1}]})"),
       "client.protocol"},
  };
  for (const auto& c : cases) {
    service->faults().add(c.fault);
    auto r = run(refresh_spaces(parts()));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), c.code) << c.name;
    EXPECT_TRUE(kept_names().empty()) << c.name;
    EXPECT_TRUE(sink.kinds().empty()) << c.name;
  }
}

TEST_F(SpacesTest, CreateAddAChannelAndJoinFromASecondAccount) {
  auto made = run(create_space(parts(), "  Launch  ", "  🚀 ", false, {bob_id, bob_id}, false));
  ASSERT_TRUE(made) << client_error_code(made.error());
  // Only the name is trimmed: the icon keeps its blanks and a member given twice is sent twice. A
  // space that is not open goes out as "private".
  EXPECT_EQ(last_body("v1/spaces"),
            R"({"icon":"  🚀 ","is_company":false,"member_ids":[")" + bob + R"(",")" + bob +
                R"("],"name":"Launch","visibility":"private"})");
  EXPECT_EQ(kept_names(), (std::vector<std::string>{"Launch"}));
  const auto space = made->to_string();
  EXPECT_EQ(role_of(space, bob), "member");

  NewChannel channel;
  channel.title = " testing ";
  channel.public_ = true;
  // A topic of blanks counts as no topic: the expected body has no "topic" key at all.
  channel.topic = "  ";
  auto created = run(create_channel(parts(), *made, channel));
  ASSERT_TRUE(created) << client_error_code(created.error());
  EXPECT_EQ(last_body("/channels"),
            R"({"allow_thread_replies":false,"member_ids":[],"posting_policy":"everyone","title":"testing",)"
            R"("visibility":"public"})");
  // Creating a channel also stores its details under the new id and emits them, with no separate
  // load by the caller.
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.details.contains(*created); }));
  EXPECT_FALSE(sink.of<events::Details>().empty());

  // Bob, a plain member, finds the channel and joins it through the service.
  const auto bob_token = service->open_session(bob);
  // Bob gets his own session and state cell, so his calls carry his token and leave ann's state
  // untouched. The runtime, the outlet and the encryption object are shared with the fixture.
  SessionCore bob_session;
  bob_session.api = make_api_context(runtime.executor(), *parse_server_address(service.api_url()),
                                     ApiClientSettings{"Vy-Desktop/0.5.0"});
  bob_session.blocking = &runtime.blocking_pool();
  bob_session.credentials = std::make_shared<MemoryCredentialStore>();
  bob_session.session.token = SecretText(bob_token);
  bob_session.session.account = SessionAccount{bob_id, KeyBytes{}};
  Me bob_me;
  bob_me.id = bob_id;
  bob_me.username = "bob";
  bob_me.display_name = "Bob";
  bob_session.session.state = AuthState::signed_in(bob_me);
  ChatStateCell bob_cell;
  ChatParts bob_parts{bob_session, bob_cell, outlet(), *e2e};
  // The query "test" matches the title "testing", and the channel is listed to bob before he has
  // joined it.
  auto listed = run(space_channels_page(bob_parts, *made, "test", std::nullopt));
  ASSERT_TRUE(listed) << client_error_code(listed.error());
  ASSERT_EQ(listed->items.size(), 1u);
  EXPECT_FALSE(listed->items[0].joined);
  auto joined = run(join_channel(bob_parts, *created));
  ASSERT_TRUE(joined) << client_error_code(joined.error());
  EXPECT_EQ(*joined, *created);
  // The empty query does not filter, so this check relies on the joined channel being the last
  // item.
  EXPECT_TRUE(run(space_channels_page(bob_parts, *made, "", std::nullopt))->items.back().joined);
}

TEST_F(SpacesTest, TheServiceRefusesByRole) {
  const auto space = seed_space("Ops", bob);
  const auto id = *Uuid::parse(space);
  ASSERT_TRUE(run(join_space(parts(), id)));
  EXPECT_EQ(role_of(space, ann), "member");
  struct Case {
    std::string name;
    std::function<Task<Result<void>>()> act;
    std::string code;
  };
  NewChannel priv;
  priv.title = "secret";
  priv.public_ = false;
  // The first three cases reach the service and are refused there. The last two never leave the
  // client, because a role text must match exactly, with no trimming and no change of case.
  const Case cases[] = {
      {"a member makes someone owner", [&] { return set_space_role(parts(), id, ann_id, "owner"); }, "auth.forbidden"},
      {"a member removes the owner", [&] { return remove_space_member(parts(), id, bob_id); }, "auth.forbidden"},
      {"a member makes a private channel",
       [&]() -> Task<Result<void>> {
         // The wrapper turns a result that carries an id into the `Result<void>` the table needs.
         // Its coroutine uses the captures of the lambda, so the lambda must outlive the run;
         // being stored in `cases` ensures that.
         auto r = co_await create_channel(parts(), id, priv);
         if (!r) co_return std::unexpected(r.error());
         co_return Result<void>{};
       },
       "auth.forbidden"},
      {"a role text in capitals", [&] { return set_space_role(parts(), id, bob_id, "Owner"); }, "client.wrong_state"},
      {"a role with a blank", [&] { return set_space_role(parts(), id, bob_id, "admin "); }, "client.wrong_state"},
  };
  for (const auto& c : cases) {
    const auto before = service->requests().size();
    auto r = run(c.act());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(client_error_code(r.error()), c.code) << c.name;
    // An unchanged request count shows that the refusal was made locally.
    if (c.code == "client.wrong_state") {
      EXPECT_EQ(service->requests().size(), before) << c.name;
    }
  }
  // The owner cannot leave as the last owner; the company space lets nobody go.
  const auto own = seed_space("Mine", ann);
  auto last = run(leave_space(parts(), *Uuid::parse(own)));
  ASSERT_FALSE(last);
  EXPECT_EQ(client_error_code(last.error()), "space.last_owner");
  const auto company = seed_space("All", bob, true);
  add_member(company, ann);
  auto stay = run(leave_space(parts(), *Uuid::parse(company)));
  ASSERT_FALSE(stay);
  EXPECT_EQ(client_error_code(stay.error()), "space.company_membership");
  // Leaving comes last because the cases above need ann to be a plain member. It is sent as a
  // DELETE of her own member entry.
  ASSERT_TRUE(run(leave_space(parts(), id)));
  EXPECT_TRUE(requests_to("/members/" + ann).back().starts_with("DELETE ")) << requests_to("/members/" + ann).back();
  EXPECT_EQ(role_of(space, ann), "none");
}

TEST_F(SpacesTest, AChangeIsAnsweredAsMadeWhenTheReloadAfterItFails) {
  // The fault matches only GET, so the creation itself goes through and the reload that follows it
  // gets the 500.
  service->faults().add(answer("GET", "v1/spaces", 500, "server.internal"));
  auto made = run(create_space(parts(), "Once", std::nullopt, true, {}, false));
  ASSERT_TRUE(made);
  // Exactly one space exists, so the failed reload did not make the client send the creation
  // again.
  EXPECT_EQ(service->with_world([&](fake::World& w) { return w.spaces.spaces.size(); }), 1u);
  EXPECT_TRUE(with_state([&](ChatState& s) { return !s.spaces.has_value(); }));
  // The next successful load shows it.
  ASSERT_TRUE(run(refresh_spaces(parts())));
  EXPECT_EQ(kept_names(), (std::vector<std::string>{"Once"}));
}

TEST_F(SpacesTest, UpdateSendsOnlyWhatChangedTrimmed) {
  const auto space = seed_space("Old", ann);
  auto upper = space;
  // The cast matters because `toupper` is undefined for negative char values. The id in capitals
  // must still reach the service in lower case, as the path checked below shows.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto changed = run(update_space(parts(), *Uuid::parse(upper), std::nullopt, " i:code "));
  ASSERT_TRUE(changed);
  EXPECT_EQ(last_body("v1/spaces/" + space), R"({"icon":"i:code"})");
  EXPECT_EQ(changed->icon, "i:code");
  // With nothing to change, a request is still sent, with an empty object as its body.
  ASSERT_TRUE(run(update_space(parts(), *Uuid::parse(space), std::nullopt, std::nullopt)));
  EXPECT_EQ(last_body("v1/spaces/" + space), "{}");
}

TEST_F(SpacesTest, CompanySpaceBodyIgnoresOpenAndMembers) {
  // Private and one member are asked for, yet the body says "open" with no members, because the
  // company flag overrides both. The empty icon is left out.
  const auto body = boost::json::serialize(space_create_body("All", "", false, {bob_id}, true));
  EXPECT_EQ(body, R"({"is_company":true,"member_ids":[],"name":"All","visibility":"open"})");
  auto r = run(create_space(parts(), "All", std::nullopt, false, {bob_id}, true));
  ASSERT_FALSE(r);  // ann is no company administrator
  EXPECT_EQ(client_error_code(r.error()), "auth.forbidden");
}

TEST_F(SpacesTest, StripJsonNullsCleansTheTopLevelOnly) {
  auto v = boost::json::parse(R"({"a":null,"b":{"c":null},"d":[null],"e":1})");
  // Only "a" goes: the null inside "b" and the one in the array "d" stay. A value that is not an
  // object, as in the next check, comes back unchanged.
  EXPECT_EQ(boost::json::serialize(strip_json_nulls(v)), R"({"b":{"c":null},"d":[null],"e":1})");
  EXPECT_EQ(boost::json::serialize(strip_json_nulls(boost::json::parse("[null]"))), "[null]");
}

TEST_F(SpacesTest, LargeChatMemberLoadingStopsOnLoopsEmptyPagesAndTheCap) {
  const auto chat = conversation();
  const auto path = "v1/conversations/" + chat + "/members";
  // The number is padded to twelve digits to fill the last group of the id, so every index gives a
  // distinct, well-formed id.
  auto member = [&](int i) {
    return R"({"user":{"id":"00000000-0000-4000-8000-)" + fmt::format("{:012}", i) +
           R"(","username":"u","display_name":"U","status":"active"},"role":"member","last_read_seq":0})";
  };
  // Builds one answer with `n` members numbered from `from`. An empty cursor is written as null,
  // which marks the last page.
  auto page = [&](int from, int n, std::string cursor) {
    std::string items;
    for (int i = 0; i < n; ++i) items += (i ? "," : "") + member(from + i);
    return R"({"items":[)" + items + "]," + (cursor.empty() ? "\"next_cursor\":null" : "\"next_cursor\":\"" + cursor + "\"") + "}";
  };
  Conversation c;
  c.id = *Uuid::parse(chat);
  c.large = true;
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    std::size_t members;
    std::size_t requests;
  };
  std::vector<std::string> endless;
  // Five pages more than the limit are prepared, so the loader has to stop by its own count and
  // not because the answers ran out.
  for (int i = 0; i < kLargeChatPageLimit + 5; ++i) endless.push_back(page(i, 1, "c" + std::to_string(i)));
  // A repeated cursor stops the loading only after its page is kept: 2 + 2 = 4 members in 2
  // requests. An empty page ends it although it names a further cursor. At the cap the third page
  // is kept whole, 3 × 400 = 1200, and the fourth is never requested.
  const Case cases[] = {
      {"pages of one with new cursors", endless, static_cast<std::size_t>(kLargeChatPageLimit),
       static_cast<std::size_t>(kLargeChatPageLimit)},
      {"a repeated cursor", {page(0, 2, "a"), page(2, 2, "a"), page(4, 2, "b")}, 4, 2},
      {"an empty page", {page(0, 2, "a"), page(2, 0, "b"), page(4, 2, "")}, 2, 2},
      {"the cap", {page(0, 400, "a"), page(400, 400, "b"), page(800, 400, "c"), page(1200, 1, "")}, 1200, 3},
  };
  for (const auto& k : cases) {
    // The loader leaves pages unrequested in several cases; without clearing, those answers would
    // be served to the next case.
    service->faults().clear();
    for (const auto& p : k.pages) service->faults().add(answer("GET", path, 200, {}, p));
    // The request log grows over the whole test, so each case counts only the difference.
    const auto before = requests_to("/members").size();
    auto loaded = run(load_large_chat_members(parts(), c));
    EXPECT_EQ(loaded.members.size(), k.members) << k.name;
    EXPECT_EQ(requests_to("/members").size() - before, k.requests) << k.name;
  }
  // A small chat or one that came with members asks nothing.
  Conversation small = c;
  small.large = false;
  const auto before = requests_to("/members").size();
  EXPECT_TRUE(run(load_large_chat_members(parts(), small)).members.empty());
  EXPECT_EQ(requests_to("/members").size(), before);
}

}  // namespace
}  // namespace murmelo::core::test
