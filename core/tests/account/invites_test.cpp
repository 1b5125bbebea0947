// Invite codes against the fake service, and the address of one code.

#include "account/invites.h"

#include "fixture.h"

namespace murmelo::core {
namespace {

class InvitesTest : public test::AccountFixture {
 protected:
  // Writes straight into the fake's account, without a request. A used code names the same user as
  // the one who took it.
  void seed_invite(const Uuid& user, std::string code, bool used = false) {
    fake->with_world([&](auto& w) {
      vy::testing::fake::Invite i{std::move(code), "2026-01-01T00:00:00Z", {}, {}};
      if (used) {
        i.used_at = "2026-02-01T00:00:00Z";
        i.used_by = user.to_string();
      }
      w.accounts.at(user.to_string()).invites.push_back(i);
    });
  }
  std::size_t invite_count(const Uuid& user) {
    return fake->with_world([&](auto& w) { return w.accounts.at(user.to_string()).invites.size(); });
  }
};

TEST_F(InvitesTest, MakeListAndTakeBack) {
  const Uuid user = sign_in();
  auto made = run(create_invite(core));
  ASSERT_TRUE(made);
  // Comparing the whole text fixes the field order and shows that the unused fields are written as
  // null, not left out.
  EXPECT_EQ(json::write_text(*made),
            R"({"code":")" + made->code + R"(","created_at":")" + made->created_at + R"(","used_at":null,"used_by":null})");
  auto list = run(my_invites(core));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->left, 4);
  EXPECT_FALSE(list->frozen);
  ASSERT_EQ(list->codes.size(), 1u);
  EXPECT_EQ(list->codes.front(), *made);

  // The blanks around the typed code are dropped before the address is built, so the recorded path
  // ends in the bare code.
  ASSERT_TRUE(run(revoke_invite(core, "  " + made->code + "\n")));
  EXPECT_EQ(paths_seen().back(), "DELETE v1/me/invites/" + made->code);
  EXPECT_EQ(invite_count(user), 0u);
  // The time of last contact starts at 0 and is set by an answered call.
  EXPECT_GT(core.checked_at.load(), 0u);
}

TEST_F(InvitesTest, UsedCodeIsWrittenWithItsUser) {
  const Uuid user = sign_in();
  seed_invite(user, "USED-1", true);
  auto list = run(my_invites(core));
  ASSERT_TRUE(list);
  // The seed stores only the user's id in used_by; the list answer carries the names too, and they
  // must survive reading and writing.
  EXPECT_EQ(json::write_text(list->codes.front()),
            R"({"code":"USED-1","created_at":"2026-01-01T00:00:00Z","used_at":"2026-02-01T00:00:00Z",)"
            R"("used_by":{"id":")" + user.to_string() + R"(","username":"ann","display_name":"ann"}})");
  auto r = run(revoke_invite(core, "USED-1"));
  ASSERT_FALSE(r);
  expect_code(r.error(), "invites.used");
}

// Sent raw, the slash would split the path and the question mark or hash would cut it short. The
// count falls to 0 only if the service gets the whole code back as one segment.
TEST_F(InvitesTest, CodeStaysOneSegment) {
  const Uuid user = sign_in();
  seed_invite(user, "a/b?c#d%e f");
  ASSERT_TRUE(run(revoke_invite(core, "a/b?c#d%e f")));
  EXPECT_EQ(invite_count(user), 0u);
}

// The base has a path of its own, which must stay in front of v1. Escapes are made per UTF-8 byte,
// so é gives %C3%A9, while three dots are an ordinary name and stay as they are.
TEST_F(InvitesTest, AddressOfOneCode) {
  const auto base = *parse_server_address("https://example.com/chat/");
  struct Case {
    const char* code;
    const char* url;
  } const cases[] = {
      {"ABC", "https://example.com/chat/v1/me/invites/ABC"},
      {"a/b?c", "https://example.com/chat/v1/me/invites/a%2Fb%3Fc"},
      {"x#%\\", "https://example.com/chat/v1/me/invites/x%23%25%5C"},
      {"é", "https://example.com/chat/v1/me/invites/%C3%A9"},
      {"...", "https://example.com/chat/v1/me/invites/..."},
  };
  for (const auto& c : cases) {
    auto url = invite_url(base, c.code);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, c.url);
  }
}

// As path segments, one and two dots are resolved away: v1/me/invites/.. would become v1/me, and
// the DELETE would go to another resource. An empty code would address the list itself. The padded
// forms show that the check runs on the trimmed code.
TEST_F(InvitesTest, CodesThatWouldLeaveTheirPlaceAreRefused) {
  sign_in();
  for (const char* code : {"", "   ", ".", "..", " .. "}) {
    SCOPED_TRACE(code);
    auto r = run(revoke_invite(core, code));
    ASSERT_FALSE(r);
    expect_code(r.error(), "invites.code_invalid");
  }
  // The refusal is made locally, before anything is sent.
  EXPECT_TRUE(paths_seen().empty());
}

TEST_F(InvitesTest, ServiceRefusals) {
  const Uuid user = sign_in();
  fake->with_world([&](auto& w) { w.accounts.at(user.to_string()).invites_left = 0; });
  auto none = run(create_invite(core));
  ASSERT_FALSE(none);
  expect_code(none.error(), "invites.none_left");
  // The account still has no invites left here, so the answer also shows that a freeze is reported
  // ahead of an empty allowance.
  fake->with_world([&](auto& w) { w.accounts.at(user.to_string()).invites_frozen = true; });
  auto frozen = run(create_invite(core));
  ASSERT_FALSE(frozen);
  expect_code(frozen.error(), "invites.frozen");
  auto missing = run(revoke_invite(core, "nope"));
  ASSERT_FALSE(missing);
  expect_code(missing.error(), "invites.not_found");
}

TEST_F(InvitesTest, UnreadableAnswers) {
  sign_in();
  // In turn: no codes, a count one above the largest signed 32-bit number, a user id that is no
  // UUID, and null where a boolean is required.
  const char* lists[] = {
      R"({"left":1,"frozen":false})",
      R"({"left":2147483648,"frozen":false,"codes":[]})",
      R"({"left":1,"frozen":false,"codes":[{"code":"A","created_at":"t","used_by":{"id":"x","username":"u","display_name":"d"}}]})",
      R"({"left":1,"frozen":null,"codes":[]})",
  };
  for (const char* body : lists) {
    SCOPED_TRACE(body);
    fake->faults().add(raw("GET", "v1/me/invites", body));
    auto r = run(my_invites(core));
    ASSERT_FALSE(r);
    expect_code(r.error(), "client.protocol");
  }
  fake->faults().add(raw("POST", "v1/me/invites", R"({"created_at":"t"})", 201));
  auto made = run(create_invite(core));
  ASSERT_FALSE(made);
  expect_code(made.error(), "client.protocol");
  // A negative count is a valid number and is passed on, and a code without used_by reads as not
  // used by anyone.
  fake->faults().add(raw("GET", "v1/me/invites", R"({"left":-1,"frozen":true,"codes":[{"code":"A","created_at":"t"}]})"));
  auto ok = run(my_invites(core));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->left, -1);
  EXPECT_FALSE(ok->codes.front().used_by);
}

TEST_F(InvitesTest, SignedOutAndSessionGone) {
  // This state also drops the token, so both calls must be refused before a request is built.
  set_state(AuthState::signed_out());
  auto a = run(my_invites(core));
  ASSERT_FALSE(a);
  expect_code(a.error(), "client.wrong_state");
  auto b = run(revoke_invite(core, "X"));
  ASSERT_FALSE(b);
  expect_code(b.error(), "client.wrong_state");
  EXPECT_TRUE(paths_seen().empty());

  sign_in();
  fake->faults().add(test::fault("GET", "v1/me/invites", 401, "auth.session_revoked"));
  auto gone = run(my_invites(core));
  ASSERT_FALSE(gone);
  expect_code(gone.error(), "auth.session_revoked");
  // A revoked session does more than fail the call: the local session ends, and the published
  // state says that another device ended it.
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out_by_another_device(SignOutReason::session_ended));
}

}  // namespace
}  // namespace murmelo::core
