// The own profile against the fake service: name and phone, the username check and
// change, and the custom status.

#include <boost/json.hpp>

#include "chat_fixture.h"
#include "chat/profile/account.h"
#include "chat/profile/status.h"
#include "chat/profile/username.h"

namespace murmelo::core::test {
namespace {

// Runs the commands that edit the own profile against the fake service and checks each from three
// sides: the body sent, the result returned and the signed-in state kept in the session. A
// successful change stores the record the service answers with and publishes it to subscribers,
// while a refusal leaves the stored record as it was. The commands mostly trim their input and
// leave judging it to the service, so many cases expect the service's own error codes. Without a
// sign-in they stop before sending anything.
class ProfileTest : public ChatFixture {
 protected:
  template <class T>
  static std::string code(const Result<T>& r) {
    return r ? "ok" : client_error_code(r.error());
  }
  std::string last_body(std::string_view method, std::string_view path) {
    std::string body = "<none>";
    for (const auto& r : service->requests())
      if (r.method == method && r.path == path) body = r.body;
    return body;
  }
  // Clears the session directly, without a request or a published change, so the request count
  // stays comparable.
  void sign_out_locally() {
    session.session.token.reset();
    session.session.state = AuthState::signed_out();
  }
  // The outer result says whether the argument could be read; the inner optional is empty for JSON
  // null, which means clear the status. A failed read also returns empty, so the expectation here
  // is what tells the two apart.
  std::optional<CustomStatus> status_arg(std::string_view text) {
    auto read = read_status_argument(boost::json::parse(text));
    EXPECT_TRUE(read) << text;
    return read ? *read : std::nullopt;
  }
};

TEST_F(ProfileTest, NameAndPhoneAreTrimmedAndTheAnswerStored) {
  auto rx = session.auth_channel.subscribe();
  // The text starts with a no-break space, so trimming has to know more than the ASCII blanks.
  auto r = run(set_display_name(session, "\u00a0 Ann Smith \t"));
  ASSERT_EQ(code(r), "ok");
  EXPECT_EQ(last_body("PATCH", "v1/me"), R"({"display_name":"Ann Smith"})");
  EXPECT_EQ(r->me->display_name, "Ann Smith");
  EXPECT_EQ(session.session.state.me->display_name, "Ann Smith");
  EXPECT_EQ(rx.borrow(), *r);

  // Blanks only go out as the empty text, and the service's refusal comes back.
  EXPECT_EQ(code(run(set_display_name(session, "   "))), "user.display_name_invalid");
  EXPECT_EQ(last_body("PATCH", "v1/me"), R"({"display_name":""})");
  EXPECT_EQ(session.session.state.me->display_name, "Ann Smith");

  r = run(set_phone(session, " +964 750 123 4567 "));
  ASSERT_EQ(code(r), "ok");
  EXPECT_EQ(r->me->phone, "+964 750 123 4567");
  // Unlike the name, an empty phone number is accepted.
  r = run(set_phone(session, ""));
  ASSERT_EQ(code(r), "ok");
  EXPECT_EQ(last_body("PATCH", "v1/me"), R"({"phone":""})");

  sign_out_locally();
  const auto before = service->requests().size();
  EXPECT_EQ(code(run(set_display_name(session, "Ann"))), "client.wrong_state");
  // The same count as before shows the refusal was decided locally.
  EXPECT_EQ(service->requests().size(), before);
}

TEST_F(ProfileTest, UsernameCheckPassesTheVerdictOn) {
  auto r = run(check_username(session, "  Some.Name "));
  ASSERT_EQ(code(r), "ok");
  EXPECT_EQ(requests_to("username/available").back(), "GET v1/me/username/available?name=Some.Name");
  EXPECT_EQ(r->status, "invalid");  // capitals are the service's to refuse
  EXPECT_EQ(r->reason, "chars");

  // Three letters are too few, and that is the reason given; "everyone" is long enough to be
  // refused as reserved.
  EXPECT_EQ(run(check_username(session, "bob"))->reason, "short");
  EXPECT_EQ(run(check_username(session, "all"))->reason, "short");
  EXPECT_EQ(run(check_username(session, "everyone"))->reason, "reserved");
  account("bobby", "Bobby");
  EXPECT_EQ(run(check_username(session, "bobby"))->status, "taken");
  EXPECT_EQ(run(check_username(session, "@annie"))->status, "invalid");
  // The @ is escaped and sent on, not stripped.
  EXPECT_EQ(requests_to("username/available").back(), "GET v1/me/username/available?name=%40annie");

  // This answer has a member the client does not know and lacks three that may be absent. The
  // first is ignored, and the missing ones are written out as null.
  service->faults().add(answer("GET", "v1/me/username/available", 200, {},
                               R"({"username":"alice","status":"available","can_change":true,"extra":1})"));
  r = run(check_username(session, "alice"));
  ASSERT_EQ(code(r), "ok");
  EXPECT_EQ(json::write_text(*r),
            R"({"username":"alice","status":"available","reason":null,"can_change":true,"blocked":null,"changeable_at":null})");

  // Without `can_change` the answer cannot be used, so that member is required.
  service->faults().add(answer("GET", "v1/me/username/available", 200, {}, R"({"username":"alice","status":"available"})"));
  EXPECT_EQ(code(run(check_username(session, "alice"))), "client.protocol");

  // A 401 to the check is only reported.
  service->faults().add(answer("GET", "v1/me/username/available", 401, "auth.session_revoked"));
  EXPECT_EQ(code(run(check_username(session, "alice"))), "auth.session_revoked");
  // Only the check is this lenient: the same 401 to a username change signs the user out.
  EXPECT_EQ(session.session.state.kind, AuthKind::signed_in);

  sign_out_locally();
  EXPECT_EQ(code(run(check_username(session, "alice"))), "client.wrong_state");
  EXPECT_EQ(code(run(change_username(session, "alice"))), "client.wrong_state");
}

TEST_F(ProfileTest, UsernameChangeStoresTheNewRecordOrLeavesItWhole) {
  account("taken1", "Taken");
  publish_auth_state(session.session, session.auth_channel);  // the fixture's sign-in, told
  struct Case {
    const char* name;
    const char* code;
  };
  for (const Case& c : {Case{"taken1", "user.username_taken"}, Case{"x!", "user.username_invalid"},
                        Case{"everyone", "user.username_invalid"}}) {
    // A new subscription in each round, so `has_changed` speaks of this attempt alone.
    auto rx = session.auth_channel.subscribe();
    const AuthState before = session.session.state;
    EXPECT_EQ(code(run(change_username(session, c.name))), c.code) << c.name;
    EXPECT_EQ(session.session.state, before) << c.name;
    EXPECT_FALSE(rx.has_changed()) << c.name;
  }

  auto r = run(change_username(session, " ann.new "));
  ASSERT_EQ(code(r), "ok");
  EXPECT_EQ(last_body("PUT", "v1/me/username"), R"({"username":"ann.new"})");
  EXPECT_EQ(r->me->username, "ann.new");
  EXPECT_EQ(session.session.state.me->username, "ann.new");

  // The old name stays held for ann, not for others.
  ASSERT_EQ(code(run(change_username(session, "ann.two"))), "ok");
  // Going back to a name given up a moment ago works, because it is held for the same account.
  EXPECT_EQ(code(run(change_username(session, "ann.new"))), "ok");
  service->with_world([](fake::World& w) {
    w.profile.held["gone.name"] = fake::HeldUsername{"someone-else", "2999-01-01T00:00:00Z"};
    // Set only now, so that the quick changes above are not refused as too soon.
    w.profile.username_cooldown = std::chrono::hours(24 * 30);
    return 0;
  });
  EXPECT_EQ(code(run(change_username(session, "gone.name"))), "user.username_held");
  // The first change after the cooldown is set still passes and records when the next is allowed;
  // the one after it is refused.
  ASSERT_EQ(code(run(change_username(session, "ann.third"))), "ok");
  ASSERT_TRUE(session.session.state.me->username_changeable_at);
  EXPECT_EQ(code(run(change_username(session, "ann.fourth"))), "user.username_too_soon");
  auto check = run(check_username(session, "ann.fourth"));
  ASSERT_EQ(code(check), "ok");
  EXPECT_FALSE(check->can_change);
  EXPECT_EQ(check->blocked, "too_soon");
  EXPECT_EQ(check->changeable_at, session.session.state.me->username_changeable_at);
}

TEST_F(ProfileTest, UsernameChangeRefusedAsGoneEndsTheSession) {
  auto rx = session.auth_channel.subscribe();
  service->faults().add(answer("PUT", "v1/me/username", 401, "auth.session_revoked"));
  EXPECT_EQ(code(run(change_username(session, "ann.new"))), "auth.session_revoked");
  EXPECT_EQ(session.session.state.kind, AuthKind::signed_out);
  // Subscribers are told why the session ended, not just that it did.
  EXPECT_EQ(rx.borrow(), AuthState::signed_out(SignOutReason::session_ended));
}

TEST_F(ProfileTest, StatusBodiesAndClearing) {
  struct Case {
    const char* argument;
    const char* method;
    const char* body;
  };
  // Computed from the service's clock, so the expiry is in the future whenever the test runs.
  const std::string tomorrow = fake::rfc3339(fake::Clock::now() + std::chrono::hours(24));
  const std::string with_all = R"({"expires_at":")" + tomorrow + R"(","text":" Away ","emoji":"🏠","other":5})";
  // The body is rebuilt in a fixed order, whatever order the argument had. The unknown member is
  // dropped, and the blanks around the text are kept.
  const std::string sent_all = R"({"emoji":"🏠","text":" Away ","expires_at":")" + tomorrow + R"("})";
  // The pointers refer to the strings above, which must outlive this table. The case with all
  // members comes last because the checks after the loop rely on the status it leaves.
  const Case cases[] = {
      {"null", "DELETE", ""},
      {R"({"emoji":"🌴"})", "PUT", R"({"emoji":"🌴"})"},
      {with_all.c_str(), "PUT", sent_all.c_str()},
  };
  for (const Case& c : cases) {
    auto r = run(set_custom_status(session, status_arg(c.argument)));
    ASSERT_EQ(code(r), "ok") << c.argument;
    EXPECT_EQ(service->requests().back().method, c.method) << c.argument;
    EXPECT_EQ(service->requests().back().body, c.body) << c.argument;
  }
  ASSERT_TRUE(session.session.state.me->custom_status);
  EXPECT_EQ(session.session.state.me->custom_status->text, " Away ");

  // No member at all still goes out, as the empty object, for the service to refuse.
  EXPECT_EQ(code(run(set_custom_status(session, status_arg(R"({"emoji":null})")))), "status.empty");
  EXPECT_EQ(service->requests().back().body, "{}");
  EXPECT_EQ(session.session.state.me->custom_status->emoji, "🏠");

  // These can all be read as arguments; it is the service that refuses them.
  for (auto [arg, want] : {std::pair{R"({"text":"x","expires_at":"2000-01-01T00:00:00.000Z"})", "status.expires_in_past"},
                           std::pair{R"({"text":"x","expires_at":"2999-01-01T00:00:00.000Z"})", "status.expires_too_late"},
                           std::pair{R"({"emoji":"abc"})", "status.emoji_invalid"}}) {
    EXPECT_EQ(code(run(set_custom_status(session, status_arg(arg)))), want) << arg;
  }

  // A member of the wrong type fails while the argument is read, before there is anything to send.
  EXPECT_FALSE(read_status_argument(boost::json::parse(R"({"text":5})")));
  ASSERT_TRUE(run(set_custom_status(session, std::nullopt)));
  EXPECT_FALSE(session.session.state.me->custom_status);
}

}  // namespace
}  // namespace murmelo::core::test
