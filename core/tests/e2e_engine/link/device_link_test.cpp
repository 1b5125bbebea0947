// Two computers of one account linked through the fake relay: the right code, a wrong
// code, a code used twice, cancelling on either side, an expired link and a history of
// 10,000 messages moved and searchable; the move records on their own.

#include <gtest/gtest.h>

#include "api/address.h"
#include "e2e_engine/link/history.h"
#include "e2e_engine/link/link_commands.h"
#include "e2e_engine/link/moved.h"
#include "e2e_engine/identity/setup.h"
#include "fake_service/fake_service.h"
#include "identity/account_key.h"
#include "local_db/local_db.h"
#include "runtime/runtime.h"
#include "../signed_in_computer.h"
#include "support/temp_dir.h"
#include "tls/test_ca.h"

namespace murmelo::core::test {
namespace {

namespace fake = vy::testing::fake;

std::string code_of(const ClientError& e) { return client_error_code(e); }

// A distinct id per call.
json::Uuid fresh_uuid() {
  // The counter fills the last twelve hex digits, so the first call gives
  // abcdef01-0000-4000-8000-000000000001. The buffer holds the 36 characters of a UUID and the
  // closing zero.
  static std::uint64_t counter = 0;
  char text[37];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012llx", 0xabcdef01u,
                static_cast<unsigned long long>(++counter));
  return *json::Uuid::parse(text);
}

// Every test starts with an old computer that is set up and a new one of the same account that is
// not. The two are declared last and so are destroyed first, before the runtime and the service
// they were built on.
class DeviceLinkTest : public ::testing::Test {
 protected:
  ~DeviceLinkTest() override { runtime.shutdown(); }

  template <class T>
  T run(Task<T> task) {
    return runtime.block_on(std::move(task));
  }

  void SetUp() override {
    ann = service->add_account({.username = "ann",
                                .display_name = "Ann",
                                .email = "ann@example.com",
                                .password = "secret-password-1",
                                .must_change_password = false,
                                .totp_secret = std::nullopt,
                                .role = "member"});
    // The computers have folders and local keys of their own, so nothing passes between them
    // except through the service. "Desk new" is the name the old computer later sees in its list
    // of links.
    old_pc = signed_in_computer(runtime, service, dir / "old", ann, 7, std::nullopt, "Desk old");
    new_pc = signed_in_computer(runtime, service, dir / "new", ann, 9, std::nullopt, "Desk new");
    auto words = run(e2e_begin_setup(*old_pc->client));
    ASSERT_TRUE(words);
    const std::string text(words->view());
    std::vector<std::string> list;
    std::stringstream in(text);
    for (std::string w; in >> w;) list.push_back(w);
    std::vector<TypedWord> typed;
    // Three of the twelve words, with positions counted from zero: the first, the fifth and the
    // last.
    for (std::uint64_t p : {0, 4, 11}) typed.push_back({p, SecretText(list[p])});
    ASSERT_TRUE(run(e2e_finish_setup(*old_pc->client, old_pc->chat->chat_parts(), std::move(typed))));
    recovery_words = text;
    // Linking needs just this pair of states: one side holds the account key, the other knows that
    // the account has one and lacks it. Asserting it here keeps a broken set-up from looking like
    // a broken link.
    ASSERT_EQ(status(*old_pc), "ready");
    ASSERT_EQ(status(*new_pc), "needs_recovery");
  }

  std::string status(Computer& c) {
    auto s = run(compute_e2e_status(*c.client));
    return s ? *s : "error " + code_of(s.error());
  }
  // Makes a single step on the new side. Together with old_step it lets a test choose which side
  // goes next, so the exchange runs in the same order each time.
  std::string new_step() {
    auto w = run(e2e_link_step(*new_pc->client, new_pc->chat->chat_parts()));
    return w ? *w : "error " + code_of(w.error());
  }
  std::string old_step() {
    auto w = run(e2e_link_approve_step(*old_pc->client, old_pc->chat->chat_parts()));
    return w ? *w : "error " + code_of(w.error());
  }
  // An "ok" says only that the code was well formed and sent as an answer. Whether it was the
  // right one shows in the steps that follow.
  std::string approve(const Uuid& link, std::string code, std::optional<std::string> words = std::nullopt) {
    std::optional<SecretText> w;
    if (words) w = SecretText(*words);
    auto r = run(e2e_link_approve(*old_pc->client, link, SecretText(code), std::move(w)));
    return r ? "ok" : code_of(r.error());
  }
  LinkBegun begin() {
    auto begun = run(e2e_link_begin(*new_pc->client));
    EXPECT_TRUE(begun) << code_of(begun.error());
    return std::move(*begun);
  }
  // Steps both sides in turn until both have ended; the last words.
  std::pair<std::string, std::string> step_to_end(int limit = 200) {
    std::string n = "waiting", o = "waiting";
    // These three words mean that there is more to do; any other, an error included, ends that
    // side. A side that has ended is not stepped again, because a further step would answer
    // "ended" and hide its real last word. The limit stops the loop if a side never ends.
    auto running = [](const std::string& w) { return w == "waiting" || w == "confirmed" || w == "moving"; };
    for (int i = 0; i < limit && (running(n) || running(o)); ++i) {
      if (running(n)) n = new_step();
      if (running(o)) o = old_step();
    }
    return {n, o};
  }
  // Adds `count` rows to the old computer's local history, as its encrypted chats keep them.
  void seed_history(int count, const Uuid& chat) {
    const std::function<Result<void>(sqlite::Database&)> work = [&](sqlite::Database& db) -> Result<void> {
      // One transaction for all rows: thousands of commits of their own would make the test slow.
      EXPECT_TRUE(db.exec("BEGIN"));
      auto st = db.prepare(
          "INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, body, search_key, changed_seq, "
          "deleted, hidden) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9)");
      EXPECT_TRUE(st);
      for (int i = 1; i <= count; ++i) {
        const std::string body = R"({"text":"note )" + std::to_string(i) + R"("})";
        // Four rows are special, and the tests below look for them by seq: 7 is deleted, 8 is
        // hidden, 9 has no body and 42 carries the search text "pelican harbour". The rest read
        // "note 1", "note 2" and so on.
        const bool deleted = i == 7;
        const bool hidden = i == 8;
        std::optional<std::span<const std::byte>> b;
        // The span points into body, which lives until the end of this turn of the loop and so
        // past the run() below.
        if (i != 9) b = std::as_bytes(std::span(body));
        const std::string search = i == 42 ? "pelican harbour" : "note " + std::to_string(i);
        // SQLite takes new values only after a statement that has run is reset.
        EXPECT_TRUE(st->reset());
        EXPECT_TRUE(st->bind_all(fresh_uuid().to_string(), chat.to_string(), std::int64_t{i},
                                 std::string_view(ann), std::int64_t{1700000000000} + i, b, std::string_view(search),
                                 std::int64_t{deleted ? 1 : 0}, std::int64_t{hidden ? 1 : 0}));
        EXPECT_TRUE(st->run());
      }
      EXPECT_TRUE(db.exec("COMMIT"));
      return {};
    };
    ASSERT_TRUE(run(with_history_db(*old_pc->client, old_pc->user, work)));
  }
  std::int64_t new_scalar(const std::string& sql) {
    // Stays -1 when the query gives no row, a value that no count can have, so a missing row
    // cannot pass for zero.
    std::int64_t out = -1;
    const std::function<Result<void>(sqlite::Database&)> work = [&](sqlite::Database& db) -> Result<void> {
      auto st = db.prepare(sql);
      EXPECT_TRUE(st) << sql;
      if (st && *st->step()) out = st->column_int64(0);
      return {};
    };
    EXPECT_TRUE(run(with_history_db(*new_pc->client, new_pc->user, work)));
    return out;
  }
  // Looks for the account key itself in the new computer's store, under the engine lock, where a
  // status would only hint at it. An engine that cannot be opened counts as having none.
  bool new_has_seed() {
    return run([&]() -> Task<bool> {
      auto slot = co_await open_engine(*new_pc->client);
      if (!slot) co_return false;
      auto guard = co_await lock_engine(*slot);
      if (!guard.engine()) co_return false;
      auto key = e2e::identity::load_account_key(guard.engine()->store);
      co_return key && key->has_value();
    }());
  }
  std::size_t relay_links() {
    return service->with_world([](fake::World& w) { return w.links.links.size(); });
  }

  vy::testing::TempDir dir;
  fake::FakeService service;
  vy::testing::ScopedCertFile trust{service.ca_bundle()};
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::string ann;
  std::string recovery_words;
  std::unique_ptr<Computer> old_pc;
  std::unique_ptr<Computer> new_pc;
};

TEST_F(DeviceLinkTest, TheRightCodeLinksAndMovesTenThousandMessagesThatCanBeFound) {
  const Uuid chat = fresh_uuid();
  seed_history(10000, chat);
  auto begun = begin();
  EXPECT_EQ(begun.code.view().size(), 6u);
  EXPECT_TRUE(std::ranges::all_of(begun.code.view(), [](char c) { return c >= '0' && c <= '9'; }));
  auto moved = run(e2e_link_moved(*new_pc->client));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->done, 0u);
  EXPECT_EQ(new_step(), "waiting");

  auto links = run(e2e_links(*old_pc->client));
  ASSERT_TRUE(links);
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ((*links)[0].id, begun.link_id);
  EXPECT_EQ((*links)[0].new_device_id, new_pc->device);
  EXPECT_EQ((*links)[0].device_name, "Desk new");
  EXPECT_FALSE((*links)[0].answered);

  // Typed with a blank in the middle, as people do.
  std::string typed(begun.code.view());
  // Turns a code such as 123456 into "123 456". The approval has to drop the blank before it
  // checks for six digits.
  typed.insert(3, " ");
  ASSERT_EQ(approve(begun.link_id, typed), "ok");
  EXPECT_EQ(new_step(), "confirmed");
  EXPECT_EQ(old_step(), "confirmed");
  // The old computer has sent what it can and now waits for the new one's join announcement, which
  // comes with the next step there.
  EXPECT_EQ(old_step(), "waiting");
  // The seed arrives: registration, then the join announcement.
  EXPECT_EQ(new_step(), "moving");
  // The new computer is a full device from here on, before any history has arrived. Cancelling the
  // rest later does not undo that.
  EXPECT_TRUE(new_has_seed());
  EXPECT_EQ(status(*new_pc), "ready");

  auto [n, o] = step_to_end();
  EXPECT_EQ(n, "done");
  EXPECT_EQ(o, "done");
  // Every row but the hidden one; the deleted one without body or search text; the
  // one kept without a body moved without one.
  EXPECT_EQ(new_scalar("SELECT count(*) FROM e2e_message"), 9999);
  EXPECT_EQ(new_scalar("SELECT count(*) FROM e2e_message WHERE seq = 8"), 0);
  EXPECT_EQ(new_scalar("SELECT count(*) FROM e2e_message WHERE seq = 7 AND deleted = 1 AND body IS NULL AND "
                       "search_key = ''"),
            1);
  EXPECT_EQ(new_scalar("SELECT count(*) FROM e2e_message WHERE seq = 9 AND deleted = 0 AND body IS NULL"), 1);
  EXPECT_EQ(new_scalar("SELECT count(*) FROM e2e_message_fts WHERE e2e_message_fts MATCH 'pelican'"), 1);
  // The search index and the messages are tied by rowid, so a hit for "harbour" must lead back to
  // the row that was seeded with seq 42, and not merely to some row.
  EXPECT_EQ(new_scalar("SELECT seq FROM e2e_message WHERE rowid = (SELECT rowid FROM e2e_message_fts WHERE "
                       "e2e_message_fts MATCH 'harbour')"),
            42);
  auto progress_new = run(e2e_link_moved(*new_pc->client));
  auto progress_old = run(e2e_link_moved(*old_pc->client));
  // The two numbers differ by one at the end: the total of 10,000 takes in the hidden row, which
  // never moves, so done stops at 9,999 on both sides.
  EXPECT_EQ(progress_new->done, 9999u);
  EXPECT_EQ(progress_new->total, 10000u);
  EXPECT_EQ(progress_old->done, 9999u);
  EXPECT_EQ(progress_old->total, 10000u);
  EXPECT_EQ(relay_links(), 0u) << "the finished link is gone from the relay";

  // The code cannot be used a second time: the link has ended.
  EXPECT_EQ(approve(begun.link_id, std::string(begun.code.view())), "e2e.link_not_found");
  // A side tells its last word once. After that the session is gone, and each further step answers
  // "ended".
  EXPECT_EQ(new_step(), "ended");
  EXPECT_EQ(old_step(), "ended");
  // Once linked, this computer is set up: a new begin says so.
  auto again = run(e2e_link_begin(*new_pc->client));
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "e2e.already_set_up");
}

TEST_F(DeviceLinkTest, AWrongCodeEndsBothSidesTheSameWayWhicheverDigitIsWrong) {
  // Index 0 is the first digit and index 5 the last. Both must give the same words on both sides,
  // so that the outcome does not tell which digit was wrong.
  for (int wrong_digit : {0, 5}) {
    auto begun = begin();
    std::string typed(begun.code.view());
    // The digit is raised by one and a 9 goes to 0, so the result is still a digit and differs
    // from the right one: 3 becomes 4.
    typed[wrong_digit] = typed[wrong_digit] == '9' ? '0' : static_cast<char>(typed[wrong_digit] + 1);
    ASSERT_EQ(approve(begun.link_id, typed), "ok") << "the mismatch only shows in the steps";
    // The new side steps first because it has the old side's answer to check; the old side learns
    // of the mismatch from what the new side does with the link.
    EXPECT_EQ(new_step(), "wrong_code");
    EXPECT_EQ(old_step(), "wrong_code");
    EXPECT_EQ(new_step(), "ended");
    EXPECT_EQ(old_step(), "ended");
    EXPECT_FALSE(new_has_seed());
    EXPECT_EQ(relay_links(), 0u);
  }
  auto begun = begin();
  // The new computer made its own code: an offer of another is refused.
  auto offer = run(e2e_link_offer(*old_pc->client, begun.link_id, std::nullopt));
  ASSERT_FALSE(offer);
  EXPECT_EQ(code_of(offer.error()), "e2e.link_needs_code");
  // Five digits fail on their form although the link exists. The next line has a proper form but
  // an unknown link, so the two codes are told apart.
  EXPECT_EQ(approve(begun.link_id, "12345"), "e2e.link_code_format");
  EXPECT_EQ(approve(fresh_uuid(), "123456"), "e2e.link_not_found");
}

TEST_F(DeviceLinkTest, CancellingOnEitherSideEndsTheOther) {
  {
    auto begun = begin();
    ASSERT_EQ(approve(begun.link_id, std::string(begun.code.view())), "ok");
    auto cancelled = run(e2e_link_cancel(*new_pc->client, new_pc->chat->chat_parts()));
    ASSERT_TRUE(cancelled);
    // The answer of a cancel says whether the new computer was registered by then: false here,
    // true in the last block of this test.
    EXPECT_FALSE(*cancelled) << "not registered yet";
    // Cancelling again with nothing left to cancel gives the same false and no error.
    EXPECT_FALSE(*run(e2e_link_cancel(*new_pc->client, new_pc->chat->chat_parts())));
    // The old computer answered and the link vanished before the confirmation.
    EXPECT_EQ(old_step(), "wrong_code");
    EXPECT_EQ(new_step(), "ended");
  }
  {
    auto begun = begin();
    ASSERT_EQ(approve(begun.link_id, std::string(begun.code.view())), "ok");
    // The old side takes its answer back and the link goes from the relay with it, so the new
    // side's next step finds nothing to continue.
    ASSERT_TRUE(run(e2e_link_abort(*old_pc->client)));
    EXPECT_EQ(old_step(), "ended");
    EXPECT_EQ(new_step(), "ended");
    EXPECT_EQ(relay_links(), 0u);
  }
  {
    // Cancelled after registration: the new computer stays a working device.
    auto begun = begin();
    ASSERT_EQ(approve(begun.link_id, std::string(begun.code.view())), "ok");
    EXPECT_EQ(new_step(), "confirmed");
    EXPECT_EQ(old_step(), "confirmed");
    // The seed has arrived and the device is registered with this step, which is what makes the
    // cancel below answer true.
    EXPECT_EQ(new_step(), "moving");
    auto cancelled = run(e2e_link_cancel(*new_pc->client, new_pc->chat->chat_parts()));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(*cancelled);
    EXPECT_TRUE(new_has_seed());
    // The old computer meets the missing link after the confirmation matched: the new
    // computer is linked, without the history.
    auto [n, o] = step_to_end();
    EXPECT_EQ(n, "ended");
    EXPECT_EQ(o, "partial");
  }
}

TEST_F(DeviceLinkTest, SkippingTheRestMidMoveKeepsWhatCameAndTheOldSideEndsPartial) {
  // Large enough to need more than one page, so that the cancel can fall in the middle of the
  // move.
  seed_history(3000, fresh_uuid());
  // The relay holds one unread frame per side: the old computer waits for each fetch.
  service->with_world([](fake::World& w) { w.links.max_unread = 1; });
  auto begun = begin();
  ASSERT_EQ(approve(begun.link_id, std::string(begun.code.view())), "ok");
  EXPECT_EQ(new_step(), "confirmed");
  EXPECT_EQ(old_step(), "confirmed");
  EXPECT_EQ(new_step(), "moving");
  // The join announcement's second frame waits until the first was fetched.
  EXPECT_EQ(old_step(), "waiting");
  // Sends the rest of the join announcement, now that the old side has fetched the first frame.
  // Only with all of it can the old side start on the history.
  EXPECT_EQ(new_step(), "moving");
  EXPECT_EQ(old_step(), "moving") << "one page posted, the next held back as busy";
  EXPECT_EQ(old_step(), "moving");
  EXPECT_EQ(new_step(), "moving");
  const auto moved = *run(e2e_link_moved(*new_pc->client));
  // The bounds only say that the move is under way. How many rows a page holds is left open, so
  // the test does not depend on it.
  EXPECT_GT(moved.done, 0u);
  EXPECT_LT(moved.done, 3000u);
  EXPECT_EQ(moved.total, 3000u);
  auto cancelled = run(e2e_link_cancel(*new_pc->client, new_pc->chat->chat_parts()));
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(*cancelled);
  EXPECT_EQ(old_step(), "partial");
  // Progress counts rows that were really stored, so it has to agree with the table after the
  // cancel. The rows that came are kept.
  EXPECT_EQ(new_scalar("SELECT count(*) FROM e2e_message"), static_cast<std::int64_t>(moved.done));
  EXPECT_EQ(relay_links(), 0u);
}

TEST_F(DeviceLinkTest, ASessionLeftWithNeitherHandshakeNorChannelEnds) {
  auto begun = begin();
  // As a step dropped while posting the confirmation leaves it.
  run([&]() -> Task<void> {
    auto slot = co_await open_engine(*new_pc->client);
    // The link state hangs on the engine's slot but has a lock of its own for the new side, and
    // that lock is held while the handshake is dropped.
    auto state = link_state(*slot);
    auto held = co_await state->new_slot_lock.lock();
    state->new_slot->handshake.reset();
  }());
  // With neither handshake nor channel no later step could go on, so the session has to end at
  // once and not answer "waiting" for good.
  EXPECT_EQ(new_step(), "ended");
  EXPECT_EQ(relay_links(), 0u) << "the link that can no longer finish is gone";
  EXPECT_EQ(new_step(), "ended");
}

TEST_F(DeviceLinkTest, ARegisteredComputerWithoutTheSeedIsNotTakenAsLinked) {
  // Registered by a link that failed before the seed was kept.
  run([&]() -> Task<void> {
    auto old_slot = co_await open_engine(*old_pc->client);
    std::optional<e2e::identity::AccountKey> key;
    {
      // The guard lives in a scope of its own: the key is moved out and the old engine released
      // before the new one is locked, so the two engine locks are never held together.
      auto guard = co_await lock_engine(*old_slot);
      key = std::move(**e2e::identity::load_account_key(guard.engine()->store));
    }
    auto slot = co_await open_engine(*new_pc->client);
    auto guard = co_await lock_engine(*slot);
    // Registers the new device directly and does not store the account key on it. The service then
    // lists the device while the computer itself has no seed.
    auto registered = co_await register_device(new_pc->client->session.api, new_pc->token, *guard.engine(), *key);
    EXPECT_TRUE(registered);
  }());
  auto again = run(e2e_link_begin(*new_pc->client));
  ASSERT_FALSE(again);
  // A listed device alone must not count as linked: the answer is e2e.link_broken and not
  // e2e.already_set_up, which would leave the user without a key and without a hint.
  EXPECT_EQ(code_of(again.error()), "e2e.link_broken");
  EXPECT_FALSE(new_has_seed());
}

TEST_F(DeviceLinkTest, AnExpiredLinkEnds) {
  auto begun = begin();
  // Puts the service's clock eleven minutes ahead, past the life of the link, so the test need not
  // wait.
  service->with_world([](fake::World& w) { w.clock_offset = std::chrono::minutes(11); });
  EXPECT_EQ(approve(begun.link_id, std::string(begun.code.view())), "e2e.link_not_found");
  EXPECT_EQ(new_step(), "ended");
  auto links = run(e2e_links(*old_pc->client));
  ASSERT_TRUE(links);
  // An expired link is not offered for approval any more either.
  EXPECT_TRUE(links->empty());
}

TEST_F(DeviceLinkTest, ApprovingWithoutTheSeedAsksForTheWordsOnce) {
  // A third computer recovered nothing yet: it needs the words, then it can approve.
  auto third = signed_in_computer(runtime, service, dir / "third", ann, 11, std::nullopt, "Desk third");
  ASSERT_EQ(status(*third), "needs_recovery");
  auto begun = begin();
  // Like approve(), but from the third computer and always with the right code, so that the words
  // alone decide the answer.
  auto approve_from = [&](std::optional<std::string> words) {
    std::optional<SecretText> w;
    if (words) w = SecretText(*words);
    auto r = run(e2e_link_approve(*third->client, begun.link_id, SecretText(std::string(begun.code.view())),
                                  std::move(w)));
    return r ? std::string("ok") : code_of(r.error());
  };
  EXPECT_EQ(approve_from(std::nullopt), "e2e.need_recovery_words");
  EXPECT_EQ(approve_from("abandon abandon"), "e2e.wrong_words");
  // The two refusals before this must leave the link open and unanswered, or the right words would
  // come too late.
  EXPECT_EQ(approve_from(recovery_words), "ok");
  EXPECT_EQ(new_step(), "confirmed");
}

TEST(LinkSteps, WordsAndTheStallLimit) {
  // Numbers without a word of their own, such as 9 and -1, read as "waiting", so a caller keeps
  // stepping and does not take them for an end.
  const std::vector<std::pair<int, std::string>> words = {{0, "waiting"}, {1, "confirmed"}, {4, "moving"}, {5, "done"},
                                                          {6, "partial"}, {7, "wrong_code"}, {8, "ended"},
                                                          {9, "waiting"}, {-1, "waiting"}};
  for (const auto& [n, w] : words) EXPECT_EQ(step_word(n), w) << n;
  const auto start = Clock::now();
  auto now = start;
  LinkState state;
  // The clock reads a local variable by reference, so the test moves time by assigning to now.
  state.clock = [&] { return now; };
  // The limit itself still counts as moving: 180 seconds without progress give 4, "moving", and
  // 181 give 6, "partial".
  now = start + std::chrono::seconds(180);
  EXPECT_EQ(history_move_step(state, start), 4);
  now = start + std::chrono::seconds(181);
  EXPECT_EQ(history_move_step(state, start), 6);
}

TEST(MovedRecords, WriteAndReadBack) {
  // The writer's order of fields is fixed, "k" first. The reader must not rely on it, so the next
  // line gives the same record the other way round.
  EXPECT_EQ(*write_moved_json(Moved{MovedJoined{}}), R"({"k":"joined","chats":[]})");
  auto joined = read_moved_json(R"({"chats":[],"k":"joined"})");
  ASSERT_TRUE(joined);
  EXPECT_TRUE(std::get<MovedJoined>(*joined).chats.empty());

  MovedMessage m;
  m.id = *json::Uuid::parse("0b6f2c4e-7f3a-4d1e-9a55-1c2d3e4f5a6b");
  m.conversation_id = *json::Uuid::parse("11111111-2222-4333-8444-555555555555");
  m.seq = 3;
  m.sender = "ann";
  m.created_at_ms = 5;
  m.deleted = true;
  // The message has no body, and the expected text has no "body" field at all: an absent value is
  // left out and not written as null.
  const std::string text = *write_moved_json(Moved{MovedPage{9, {m}}});
  EXPECT_EQ(text, R"({"k":"page","total":9,"items":[{"id":"0b6f2c4e-7f3a-4d1e-9a55-1c2d3e4f5a6b",)"
                  R"("conversation_id":"11111111-2222-4333-8444-555555555555","seq":3,"sender":"ann",)"
                  R"("created_at_ms":5,"deleted":true,"changed_seq":0,"search_key":""}]})");
  auto page = read_moved_json(text);
  ASSERT_TRUE(page);
  EXPECT_EQ(std::get<MovedPage>(*page).items.size(), 1u);

  // An item without deleted, search_key and body, and with an unknown field x. The three take
  // their defaults and x is passed over.
  const std::string item_min = R"({"id":"0b6f2c4e-7f3a-4d1e-9a55-1c2d3e4f5a6b",)"
                               R"("conversation_id":"11111111-2222-4333-8444-555555555555","seq":1,)"
                               R"("sender":"s","created_at_ms":1,"changed_seq":0,"x":1})";
  auto defaults = read_moved_json(R"({"k":"page","total":0,"items":[)" + item_min + "]}");
  ASSERT_TRUE(defaults);
  const auto& read_item = std::get<MovedPage>(*defaults).items.at(0);
  EXPECT_FALSE(read_item.deleted);
  EXPECT_EQ(read_item.search_key, "");
  EXPECT_FALSE(read_item.body);

  // The reader is strict where a record could be taken in two ways or not at all: a key given
  // twice, a negative total, a total written 1.0, an unknown kind, a missing list, text after the
  // record, an array in place of an object and a chat id that is no UUID.
  for (const std::string bad : {R"({"k":"joined","k":"joined","chats":[]})", R"({"k":"page","total":-1,"items":[]})",
                                R"({"k":"page","total":1.0,"items":[]})", R"({"k":"other"})", R"({"k":"joined"})",
                                R"({"k":"joined","chats":[]} {})", R"([])", R"({"k":"joined","chats":["nope"]})"}) {
    EXPECT_FALSE(read_moved_json(bad)) << bad;
  }
  // An empty page is valid, so the pages refused above fail because of their total and not because
  // they hold no items.
  EXPECT_TRUE(read_moved_json(R"({"k":"page","total":0,"items":[]})"));
}

TEST(MovedRecords, PageChecksBeforeImport) {
  MovedMessage m;
  m.id = fresh_uuid();
  m.conversation_id = fresh_uuid();
  m.body = std::vector<std::uint8_t>{'h', 'i'};
  MovedPage ok{1, {m}};
  EXPECT_TRUE(import_rows(ok));
  // The body is base64 on the wire, and only canonical base64 reads.
  const std::string text = *write_moved_json(Moved{ok});
  EXPECT_NE(text.find(R"("body":"aGk=")"), std::string::npos) << text;
  auto back = read_moved_json(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<MovedPage>(*back).items.at(0), m);
  // The two bytes of "hi" encode to aGk=. The first bad form lacks the padding. In the second, l
  // is 37 where k is 36, which sets one of the spare bits that must be zero. The third has a
  // character outside the alphabet.
  for (const std::string body : {"aGk", "aGl=", "a*k=", "not base64 at all"}) {
    std::string bad = text;
    // Each turn starts from a fresh copy and replaces all four characters, padding included, so a
    // shorter or longer body still leaves well-formed JSON around it.
    bad.replace(bad.find("aGk="), 4, body);
    EXPECT_FALSE(read_moved_json(bad)) << body;
  }
  // The limit is on the items of one page: 5,000 pass and one more is refused. The total of 0 and
  // the same message repeated do not matter to this check.
  MovedPage five_thousand{0, std::vector<MovedMessage>(5000, m)};
  EXPECT_TRUE(import_rows(five_thousand));
  five_thousand.items.push_back(m);
  EXPECT_FALSE(import_rows(five_thousand)) << "5001 items";
  // A page may still carry the text of a deleted message. The import drops body and search text,
  // so that deleted words neither come back nor can be found.
  MovedMessage gone = m;
  gone.deleted = true;
  gone.search_key = "secret words";
  auto rows = import_rows(MovedPage{1, {gone}});
  ASSERT_TRUE(rows);
  EXPECT_FALSE(rows->at(0).body);
  EXPECT_EQ(rows->at(0).search_key, "");
}

}  // namespace
}  // namespace murmelo::core::test
