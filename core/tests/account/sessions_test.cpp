// The account's sessions against the fake service.

#include "account/sessions.h"

#include "fixture.h"

namespace murmelo::core {
namespace {

class Sessions : public test::AccountFixture {
 protected:
  // Works only for a token the fake has opened a session for, since at throws on an unknown one.
  std::string session_id_of(const std::string& t) {
    return fake->with_world([&](auto& w) { return w.session_by_token.at(t); });
  }
};

TEST_F(Sessions, ListsEverySessionAndMarksThisOne) {
  const Uuid user = sign_in();
  const std::string other = fake->open_session(user.to_string(), "Laptop");
  auto r = run(list_sessions(core));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  // The checks go by id, not by position, so they do not depend on the order of the list. Only the
  // session behind the fixture's own token may be marked as current.
  for (const auto& s : *r) {
    EXPECT_EQ(s.current, s.id.to_string() == session_id_of(token));
    EXPECT_EQ(s.device.name, s.current ? "Test device" : "Laptop");
  }
  EXPECT_GT(core.checked_at.load(), 0u);
}

TEST_F(Sessions, PassesTheServiceTextsThroughInFieldOrder) {
  sign_in();
  // The fields come in another order, with unknown ones between them, upper-case ids and a blank
  // after the end. The result must have the fixed order and lower-case ids, without the unknown
  // fields. The times are plain text to the client: "yesterday" passes, and the offset +01:00 is
  // not converted.
  fake->faults().add(raw("GET", "v1/auth/sessions", R"({"items":[{"current":false,"last_used_at":"yesterday",
    "created_at":"2026-01-02T03:04:05.678+01:00","auth_method":"password+totp","extra":[1,{"x":null}],
    "device":{"app_version":"","platform":"macos","name":"","id":"A0000000-0000-4000-8000-00000000000B","os":"x"},
    "id":"C0000000-0000-4000-8000-00000000000D"}]} )"));
  auto r = run(list_sessions(core));
  ASSERT_TRUE(r);
  EXPECT_EQ(write_sessions_json(*r),
            R"([{"id":"c0000000-0000-4000-8000-00000000000d","device":{"id":"a0000000-0000-4000-8000-00000000000b",)"
            R"("name":"","platform":"macos","app_version":""},"auth_method":"password+totp",)"
            R"("created_at":"2026-01-02T03:04:05.678+01:00","last_used_at":"yesterday","current":false}])");
}

TEST_F(Sessions, EmptyAndArrayForms) {
  sign_in();
  fake->faults().add(raw("GET", "v1/auth/sessions", R"({"items":[]})"));
  auto empty = run(list_sessions(core));
  ASSERT_TRUE(empty);
  EXPECT_EQ(write_sessions_json(*empty), "[]");

  // The same answer with arrays in place of objects, read by position: the outer array stands for
  // the answer, the next for its items, the third for one session, whose second element is the
  // device, again as an array.
  fake->faults().add(raw("GET", "v1/auth/sessions",
                         R"([[["c0000000-0000-4000-8000-00000000000d",["a0000000-0000-4000-8000-00000000000b","Pc",)"
                         R"("linux","1.0"],"password","t1","t2",true]]])"));
  auto arrays = run(list_sessions(core));
  ASSERT_TRUE(arrays);
  ASSERT_EQ(arrays->size(), 1u);
  EXPECT_TRUE(arrays->front().current);
  EXPECT_EQ(arrays->front().device.name, "Pc");
}

TEST_F(Sessions, UnreadableAnswersAreProtocolErrors) {
  sign_in();
  // Holds every session field except current and leaves the object open, so that each body below
  // can add its own ending.
  const std::string one =
      R"("id":"c0000000-0000-4000-8000-00000000000d","device":{"id":"a0000000-0000-4000-8000-00000000000b",)"
      R"("name":"n","platform":"linux","app_version":"1"},"auth_method":"p","created_at":"a","last_used_at":"b")";
  // After the wrong list name come variations of current: left out, null, given twice. Then follow
  // text after the end, an id that is no UUID, and a null device. One bad item fails the whole
  // list instead of being skipped.
  const std::string bodies[] = {
      R"({"sessions":[]})",
      "{\"items\":[{" + one + "}]}",                   // current missing
      "{\"items\":[{" + one + ",\"current\":null}]}",
      "{\"items\":[{" + one + ",\"current\":true,\"current\":false}]}",
      "{\"items\":[{" + one + ",\"current\":true}]} x",
      R"({"items":[{"id":"not-a-uuid","device":{"id":"a0000000-0000-4000-8000-00000000000b","name":"n",)"
      R"("platform":"l","app_version":"1"},"auth_method":"p","created_at":"a","last_used_at":"b","current":true}]})",
      R"({"items":[{"id":"c0000000-0000-4000-8000-00000000000d","device":null,"auth_method":"p","created_at":"a",)"
      R"("last_used_at":"b","current":true}]})",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    fake->faults().add(raw("GET", "v1/auth/sessions", body));
    auto r = run(list_sessions(core));
    ASSERT_FALSE(r);
    expect_code(r.error(), "client.protocol");
  }
  // An answer that cannot be read does not count as contact with the service.
  EXPECT_EQ(core.checked_at.load(), 0u);
}

TEST_F(Sessions, RevokeEndsTheOtherDevicesSession) {
  const Uuid user = sign_in();
  const std::string other = fake->open_session(user.to_string(), "Laptop");
  const Uuid id = *Uuid::parse(session_id_of(other));
  ASSERT_TRUE(run(revoke_session(core, id)));
  EXPECT_EQ(paths_seen().back(), "DELETE v1/auth/sessions/" + id.to_string());
  // The service now refuses the other device's token, while the list call below still works with
  // this one.
  EXPECT_FALSE(run(fetch_me(core.api, other)));
  auto left = run(list_sessions(core));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->size(), 1u);
}

TEST_F(Sessions, RevokeOfAnUnknownIdPassesTheServiceError) {
  sign_in();
  auto r = run(revoke_session(core, test::uid(9)));
  ASSERT_FALSE(r);
  const auto* server = r.error().get<ClientError::Server>();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->code, "session.not_found");
  EXPECT_TRUE(server->request_id);
  // A refusal is an answer too: unlike an unreadable body, it updates the time of last contact.
  EXPECT_GT(core.checked_at.load(), 0u);
}

// Revoking does not sign out locally, even for the session in use. The client learns of it when
// the service refuses the next call, and only then publishes the sign-out, worded as one made by
// another device.
TEST_F(Sessions, RevokingTheOwnSessionEndsItOnlyAtTheNextRefusal) {
  sign_in();
  ASSERT_TRUE(run(revoke_session(core, *Uuid::parse(session_id_of(token)))));
  EXPECT_EQ(core.session.state.kind, AuthKind::signed_in);
  auto r = run(list_sessions(core));
  ASSERT_FALSE(r);
  expect_code(r.error(), "auth.session_revoked");
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out_by_another_device(SignOutReason::session_ended));
}

TEST_F(Sessions, SessionGoneEndsTheLocalSession) {
  sign_in();
  fake->faults().add(test::fault("GET", "v1/auth/sessions", 401, "auth.unauthenticated"));
  auto r = run(list_sessions(core));
  ASSERT_FALSE(r);
  expect_code(r.error(), "auth.unauthenticated");
  // This code ends the session without naming another device, unlike auth.session_revoked.
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out(SignOutReason::session_ended));
  EXPECT_EQ(core.checked_at.load(), 0u);
}

TEST_F(Sessions, WithoutASignedInSessionNothingIsSent) {
  for (const AuthState& state : {AuthState::signed_out(), AuthState::needs_code(),
                                 AuthState::must_change_password(test::me_of(test::uid(1)), false)}) {
    // Set before the state, so that in the code and password states a token is present and the
    // refusal must come from the state alone. For the signed-out state set_state drops it again.
    core.session.token = SecretText(std::string("tok"));
    set_state(state);
    auto list = run(list_sessions(core));
    ASSERT_FALSE(list);
    expect_code(list.error(), "client.wrong_state");
    auto revoke = run(revoke_session(core, test::uid(2)));
    ASSERT_FALSE(revoke);
    expect_code(revoke.error(), "client.wrong_state");
  }
  // Checked once after the loop, so it covers both calls in all three states.
  EXPECT_TRUE(paths_seen().empty());
}

TEST_F(Sessions, OfflineLeavesTheLastContactTime) {
  sign_in();
  // With the service stopped no answer can arrive, so the time of last contact must stay at 0.
  fake.stop();
  auto r = run(list_sessions(core));
  ASSERT_FALSE(r);
  expect_code(r.error(), "network.offline");
  EXPECT_EQ(core.checked_at.load(), 0u);
}

}  // namespace
}  // namespace murmelo::core
