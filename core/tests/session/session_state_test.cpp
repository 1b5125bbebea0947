// The session guard and the auth-state channel: publication only on change, also when
// the holder is abandoned; the token and account reads; the JSON form.

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "runtime/timer.h"
#include "session/session_state.h"
#include "fixture.h"

namespace murmelo::core {
namespace {
using namespace std::chrono_literals;
using test::me_of;
using test::uid;

// Gives each test its own runtime and session core. Tests that run nothing in the background write
// `core.session` directly; the others go through the guard, because release of the guard is what
// publishes.
class SessionStateTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so `core` goes before `runtime`. Shutting down here,
  // while both still exist, keeps a worker from running a task that refers to a destroyed core.
  ~SessionStateTest() override { runtime.shutdown(); }
  // Applies `change` under the guard and tells whether a receiver was woken.
  template <class F>
  bool change(F f) {
    // A new subscriber starts with nothing unseen, so the result covers this call alone and not
    // what an earlier call published.
    auto rx = core.auth_channel.subscribe();
    // The lambda is a temporary captured by reference, which is fine here because `block_on`
    // finishes the coroutine within the same statement. The guard is gone by then, so publication
    // has already happened.
    runtime.block_on([&]() -> Task<void> {
      auto guard = co_await lock_session(core);
      f(*guard);
    }());
    return rx.has_changed();
  }
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  SessionCore core;
};

TEST_F(SessionStateTest, PublishesOnlyWhatChanged) {
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out());
  EXPECT_FALSE(change([](SessionState&) {}));
  EXPECT_TRUE(change([](SessionState& s) { s.state = AuthState::signed_in(me_of(uid(1))); }));
  // An equal value built afresh counts as no change: values are compared, and the assignment
  // itself does not matter.
  EXPECT_FALSE(change([](SessionState& s) { s.state = AuthState::signed_in(me_of(uid(1))); }));
  // Editing one field in place is noticed too, so the comparison reaches into the account and not
  // just the kind of state.
  EXPECT_TRUE(change([](SessionState& s) { s.state.me->display_name = "Ann B"; }));
  EXPECT_TRUE(change([](SessionState& s) { s.state = AuthState::signed_out(SignOutReason::session_ended); }));
  // A sign-out after the service ended the session is a new value; a second is not.
  EXPECT_TRUE(change([](SessionState& s) { s.state = AuthState::signed_out(); }));
  // The reason is part of the value: going from `session_ended` to no reason woke a receiver just
  // above, while no reason to no reason does not.
  EXPECT_FALSE(change([](SessionState& s) { s.state = AuthState::signed_out(); }));
  EXPECT_EQ(core.auth_channel.borrow(), AuthState::signed_out());
}

TEST_F(SessionStateTest, AbandonedHolderStillPublishes) {
  auto rx = core.auth_channel.subscribe();
  std::atomic<bool> changed{false};
  // The coroutine outlives this statement, so what it uses comes as parameters (kept
  // in its frame), not as captures of a lambda that is gone once it is spawned.
  auto task = runtime.spawn([](SessionCore& c, std::atomic<bool>& locked) -> Task<void> {
    // The guard lives in the coroutine's frame across the sleep, so it is released only when the
    // frame is destroyed.
    auto guard = co_await lock_session(c);
    guard->state = AuthState::needs_code();
    locked = true;
    // Far longer than the test needs, so the task is still holding the guard when it is cancelled
    // and does not end by itself.
    co_await sleep_for(60s);
  }(core, changed));
  while (!changed) std::this_thread::sleep_for(1ms);
  // The state is already written but the guard is still held, so nothing may be visible yet:
  // publication belongs to the release and not to the write.
  EXPECT_FALSE(rx.has_changed());
  task.cancel();
  // The checks below need the holder to have ended; cancelling without waiting would race with the
  // release of its guard.
  runtime.block_on(task.wait());
  EXPECT_TRUE(rx.has_changed());
  EXPECT_EQ(rx.borrow(), AuthState::needs_code());
  // Cancellation must also free the mutex, or every later `lock_session` would wait forever.
  EXPECT_FALSE(core.session_mutex.is_locked());
}

TEST_F(SessionStateTest, TokenOnlyWhenSignedIn) {
  // The token stays stored through the whole test, so the state alone decides what the two reads
  // answer.
  core.session.token = SecretText(std::string("tok"));
  core.session.state = AuthState::must_change_password(me_of(uid(1)), true);
  // While a password change is due the token is withheld, yet the account can still be read.
  EXPECT_FALSE(runtime.block_on(current_token(core)));
  EXPECT_EQ(runtime.block_on(current_me(core))->id, uid(1));
  core.session.state = AuthState::signed_in(me_of(uid(1)));
  EXPECT_EQ(runtime.block_on(current_token(core))->view(), "tok");
  // This state carries no account, so `current_me` has nothing to return.
  core.session.state = AuthState::needs_code();
  EXPECT_FALSE(runtime.block_on(current_me(core)));
}

// The two `must_change_password` cases differ only in their flag, which shows that it is carried
// over and not reset to a fixed value.
TEST_F(SessionStateTest, AStoredMeReplacesTheAccountAndKeepsTheStateItIsIn) {
  Me renamed = me_of(uid(1));
  renamed.display_name = "Ann B";
  const struct {
    AuthState before;
    AuthState after;
  } cases[] = {
      {AuthState::signed_in(me_of(uid(1))), AuthState::signed_in(renamed)},
      {AuthState::must_change_password(me_of(uid(1)), true), AuthState::must_change_password(renamed, true)},
      {AuthState::must_change_password(me_of(uid(1)), false), AuthState::must_change_password(renamed, false)},
  };
  for (const auto& c : cases) {
    // Written without the guard, so this step publishes nothing; what the receiver reads at the
    // end comes from the locked block.
    core.session.state = c.before;
    auto rx = core.auth_channel.subscribe();
    auto answered = runtime.block_on([&]() -> Task<AuthState> {
      auto guard = co_await lock_session(core);
      co_return store_session_me(*guard, renamed);
    }());
    EXPECT_EQ(answered, c.after);
    EXPECT_EQ(core.session.state, c.after);
    EXPECT_EQ(rx.borrow(), c.after);  // the release published it
  }
}

// `name` becomes part of the test's name, so it must be unique in the list and made of letters and
// digits.
struct JsonCase {
  const char* name;
  AuthState state;
  std::string json;
};

// Fills the nested records that the plain account leaves null. What is not set here stays as
// `me_of` made it, so the phone and email are still written as null.
Me full_me() {
  Me me = me_of(uid(1));
  me.role = AccountRole::other;
  me.locale = Locale::ar;
  // Positional, in the order the JSON shows: last_seen, photo, phone, find, messages.
  me.privacy = Privacy{Audience::contacts, Audience::everyone, Audience::nobody, Audience::everyone, Audience::contacts};
  me.photo = Photo{uid(2), "2026-01-01T00:00:00Z"};
  // The two absent members are left out of the JSON altogether, unlike an absent phone or photo,
  // which is written as null.
  me.custom_status = CustomStatus{"🌴", std::nullopt, std::nullopt};
  return me;
}

// Must be the text form of `uid(1)`. It is defined before `kPlainMe`, which reads it during
// initialization in order of definition.
const std::string kMeId = "10000000-0000-0000-0000-000000000001";
const std::string kPlainMe = "{\"id\":\"" + kMeId +
                             "\",\"username\":\"ann\",\"display_name\":\"Ann\",\"email\":null,\"role\":\"member\","
                             "\"locale\":\"en\",\"must_change_password\":false,\"totp_enabled\":false,"
                             "\"last_seen_visible\":false,\"privacy\":null,\"photo\":null,\"phone\":null,"
                             "\"custom_status\":null,\"username_locked\":false,\"username_changeable_at\":null}";

class AuthStateJson : public ::testing::TestWithParam<JsonCase> {};
// Compares the exact text, so member order, spacing and explicit nulls are all part of what is
// checked.
TEST_P(AuthStateJson, Writes) { EXPECT_EQ(write_auth_state_json(GetParam().state), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(
    Variants, AuthStateJson,
    ::testing::Values(
        JsonCase{"SignedOut", AuthState::signed_out(), R"({"kind":"signed_out","reason":null})"},
        JsonCase{"SessionEnded", AuthState::signed_out(SignOutReason::session_ended),
                 R"({"kind":"signed_out","reason":"session_ended"})"},
        JsonCase{"CodeExpired", AuthState::signed_out(SignOutReason::code_expired),
                 R"({"kind":"signed_out","reason":"code_expired"})"},
        JsonCase{"NeedsCode", AuthState::needs_code(), R"({"kind":"needs_code"})"},
        JsonCase{"SignedIn", AuthState::signed_in(me_of(uid(1))), "{\"kind\":\"signed_in\",\"me\":" + kPlainMe + "}"},
        JsonCase{"MustChange", AuthState::must_change_password(me_of(uid(1)), true),
                 "{\"kind\":\"must_change_password\",\"me\":" + kPlainMe + ",\"needs_current\":true}"},
        JsonCase{"FullMe", AuthState::signed_in(full_me()),
                 "{\"kind\":\"signed_in\",\"me\":{\"id\":\"" + kMeId +
                     "\",\"username\":\"ann\",\"display_name\":\"Ann\",\"email\":null,\"role\":\"other\","
                     "\"locale\":\"ar\",\"must_change_password\":false,\"totp_enabled\":false,"
                     "\"last_seen_visible\":false,\"privacy\":{\"last_seen\":\"contacts\",\"photo\":\"everyone\","
                     "\"phone\":\"nobody\",\"find\":\"everyone\",\"messages\":\"contacts\"},\"photo\":{\"id\":\"" +
                     uid(2).to_string() +
                     "\",\"updated_at\":\"2026-01-01T00:00:00Z\"},\"phone\":null,\"custom_status\":{\"emoji\":"
                     "\"🌴\"},\"username_locked\":false,\"username_changeable_at\":null}}"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace murmelo::core
