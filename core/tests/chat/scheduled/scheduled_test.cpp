// Scheduled messages against the fake service: the kept lists (what they keep, their
// order by send time, the merge of changed copies), the edit, reschedule, send-now and
// cancel commands with their failures, and a message the service sends at its time
// reaching the chat state through its realtime frames, counted no more afterwards.

#include "chat/scheduled/scheduled.h"

#include "chat/chat_list/refresh.h"
#include "chat/history/windows.h"
#include "chat_fixture.h"
#include "client.h"
#include "fake_service/realtime_hub.h"
#include "realtime/frame.h"
#include "support/wait.h"
#include "tls/tls_server.h"

namespace murmelo::core::test {
namespace {

// Starts each test with one chat whose summary is in the chat state but with no kept list. A list
// appears only once chat_scheduled loads it or keep puts one there, and a missing list is a
// different state from an empty one: a refresh loads the first and merges into the second.
class ScheduledTest : public ChatFixture {
 protected:
  ScheduledTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    // The scheduled count lives in the chat's summary, so the summary has to be there before
    // scheduled_count can read it.
    with_state([&](ChatState& s) {
      s.own_user_id = ann_id;
      s.summaries[chat] = summary(chat);
      return 0;
    });
  }
  // A record of the chat as the service would write it.
  ScheduledMessage record(std::uint32_t n, std::string send_at, std::string updated_at = "2030-01-01T00:00:00Z") {
    // Both ids come from `n`, so two calls with the same number make two copies of one message. By
    // default updated_at equals created_at, which makes such copies equally old unless a test
    // passes another time.
    ScheduledMessage r;
    r.id = id_of(0xa0, n);
    r.conversation_id = chat;
    r.client_msg_id = id_of(0xa1, n);
    r.body = "later " + std::to_string(n);
    r.send_at = std::move(send_at);
    r.created_at = "2030-01-01T00:00:00Z";
    r.updated_at = std::move(updated_at);
    return r;
  }
  // Needs a kept list: `at` fails when the chat has none, so comparing the result with an empty
  // vector also proves that a list exists.
  std::vector<Uuid> kept() {
    return with_state([&](ChatState& s) {
      std::vector<Uuid> out;
      for (const auto& r : s.scheduled_messages.at(chat)) out.push_back(r.id);
      return out;
    });
  }
  // Writes the list behind the core's back: no event is published and the summary's count stays as
  // it was until a command or a refresh sets it.
  void keep(std::vector<ScheduledMessage> list) {
    with_state([&](ChatState& s) {
      s.scheduled_messages[chat] = std::move(list);
      return 0;
    });
  }
  // Reads the number stored in the summary rather than the length of the list, so tests can check
  // that the two agree.
  std::int64_t scheduled_count() {
    return with_state([&](ChatState& s) { return s.summaries.at(chat).scheduled_count; });
  }
  // Schedules a text in the service as ann, `in` from the service's now.
  std::string schedule(std::string body, std::chrono::seconds in) {
    // Puts the message straight into the service's world. The core learns nothing of it until it
    // loads the list or is handed a record.
    return service->with_world([&](fake::World& w) {
      fake::ScheduledMessage s;
      s.id = fake::new_uuid();
      s.conversation_id = chat_text;
      s.sender_id = ann;
      s.client_msg_id = fake::new_uuid();
      s.kind = "text";
      s.body = std::move(body);
      // Counted from the service's clock, which a test can move with clock_offset, and not from
      // the machine's.
      s.send_at = fake::rfc3339(w.now() + in);
      s.created_at = w.now_text();
      s.updated_at = s.created_at;
      w.scheduled[s.id] = s;
      return s.id;
    });
  }
  static std::string items_json(const std::vector<ScheduledMessage>& list) {
    return "{\"items\":" + json::write_text(list) + "}";
  }

  // The same id in two forms: text for the service's world and paths, Uuid for the core's state
  // and commands.
  std::string chat_text;
  Uuid chat;
};

// A failed message still belongs in the list, while a held or sent one does not, so records 1 and
// 4 remain out of five. Loading does not sort: 4 is due at 08:00 and still stands behind 1, due at
// 09:00. Only a later refresh orders by time.
TEST_F(ScheduledTest, LoadKeepsOnlyWaitingRecordsOfTheChatAsked) {
  auto held = record(2, "2030-02-01T10:00:00Z");
  held.hold = true;
  auto sent = record(3, "2030-02-01T11:00:00Z");
  sent.status = ScheduledStatus::sent;
  auto failed = record(4, "2030-02-01T08:00:00Z");
  failed.status = ScheduledStatus::failed;
  auto foreign = record(5, "2030-02-01T07:00:00Z");
  foreign.conversation_id = id_of(0xc7, 1);
  service->faults().add(answer("GET", "v1/conversations/*/scheduled", 200, {},
                               items_json({record(1, "2030-02-01T09:00:00Z"), held, sent, failed, foreign})));
  ASSERT_TRUE(run(chat_scheduled(parts(), chat)));
  // The service's order stays; the foreign chat's item is ignored.
  EXPECT_EQ(kept(), (std::vector<Uuid>{id_of(0xa0, 1), id_of(0xa0, 4)}));
  EXPECT_EQ(scheduled_count(), 2);
  // The event with the chat's new count goes out ahead of the one with the list.
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation", "scheduled"}));
  EXPECT_EQ(sink.of<events::Scheduled>().at(0).items.size(), 2u);
  EXPECT_FALSE(object_of(sink.of<events::Scheduled>().at(0).items[0]).contains("sender_id"));
}

// Each answer has status 200, so the failure comes from reading the body, and one bad item is
// enough to refuse the whole list. The record is put in once, ahead of the loop, and has to
// survive all four answers.
TEST_F(ScheduledTest, AnUnreadableListChangesNothing) {
  keep({record(1, "2030-02-01T09:00:00Z")});
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"unknown kind", R"({"items":[{"id":"00000000-0000-4000-8000-000000000001","conversation_id":")" + chat_text +
                           R"(","client_msg_id":"00000000-0000-4000-8000-000000000002","kind":"poll","send_at":"x",)"
                           R"("status":"pending","created_at":"x","updated_at":"x"}]})"},
      {"hold null", R"({"items":[{"id":"00000000-0000-4000-8000-000000000001","conversation_id":")" + chat_text +
                        R"(","client_msg_id":"00000000-0000-4000-8000-000000000002","kind":"text","send_at":"x",)"
                        R"("hold":null,"status":"pending","created_at":"x","updated_at":"x"}]})"},
      {"no items", R"({"list":[]})"},
      {"trailing text", R"({"items":[]} x)"},
  };
  for (const auto& [name, body] : answers) {
    SCOPED_TRACE(name);
    service->faults().add(answer("GET", "v1/conversations/*/scheduled", 200, {}, body));
    auto loaded = run(chat_scheduled(parts(), chat));
    ASSERT_FALSE(loaded);
    EXPECT_EQ(client_error_code(loaded.error()), "client.protocol");
    EXPECT_EQ(kept(), (std::vector<Uuid>{id_of(0xa0, 1)}));
  }
  // Checked after the loop, so it covers all four failed loads: none of them published anything.
  EXPECT_TRUE(sink.kinds().empty());
}

// The steps build on each other, so their order in the table matters: each one starts from the
// list the step before it left.
TEST_F(ScheduledTest, RefreshMergesByIdAndOrdersBySendTime) {
  keep({record(1, "2030-02-01T09:00:00Z", "2030-01-01T00:00:05Z"), record(2, "2030-02-01T10:00:00Z")});
  struct Step {
    std::string name;
    ScheduledMessage incoming;
    std::vector<std::uint32_t> list;
  };
  // The later updated_at makes this the newer copy; an older one would be dropped and record 2
  // would stay.
  auto cancelled = record(2, "2030-02-01T10:00:00Z", "2030-01-02T00:00:00Z");
  cancelled.status = ScheduledStatus::cancelled;
  // Its updated_at equals that of the kept record 3. Equal age is enough for a copy to count, so
  // the hold takes the record out.
  auto held = record(3, "2030-02-01T07:00:00Z");
  held.hold = true;
  // Traced from the list {1 at 09:00, 2 at 10:00}: record 3 goes in front at 08:30 UTC. The copy
  // of 1 stamped :04 loses to the kept :05, or 1 would have moved to the end at 23:00. The copy
  // stamped :05 is accepted, and its 11:00 puts 1 behind 2. Then 2 and 3 leave in turn, and 1
  // remains.
  const std::vector<Step> steps = {
      // 10:30+02:00 is 08:30 UTC: before 09:00 though its text sorts after it.
      {"a new record joins by its instant", record(3, "2030-02-01T10:30:00+02:00"), {3, 1, 2}},
      {"an older copy is dropped", record(1, "2030-02-01T23:00:00Z", "2030-01-01T00:00:04Z"), {3, 1, 2}},
      {"an equal copy replaces", record(1, "2030-02-01T11:00:00Z", "2030-01-01T00:00:05Z"), {3, 2, 1}},
      {"a cancelled copy leaves", cancelled, {3, 1}},
      {"a held copy leaves", held, {1}},
      {"a cancelled record not kept adds nothing", cancelled, {1}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Cleared for each step, so that the single event expected below belongs to this step alone.
    sink.clear();
    run(refresh_scheduled_messages(parts(), step.incoming));
    std::vector<Uuid> want;
    for (auto n : step.list) want.push_back(id_of(0xa0, n));
    EXPECT_EQ(kept(), want);
    ASSERT_EQ(sink.of<events::Scheduled>().size(), 1u);  // published also when nothing changed
    // The stored count has to follow the list in both directions, also in the steps that change
    // nothing.
    EXPECT_EQ(scheduled_count(), static_cast<std::int64_t>(want.size()));
  }
}

// With no list to merge into, the incoming record only sets off a load. Record 9 is unknown to the
// service, so it does not show up in the result.
TEST_F(ScheduledTest, RefreshWithoutAKeptListLoadsTheList) {
  const auto waiting = schedule("soon", std::chrono::hours(1));
  run(refresh_scheduled_messages(parts(), record(9, "2030-02-01T09:00:00Z")));
  EXPECT_EQ(kept(), (std::vector<Uuid>{*Uuid::parse(waiting)}));
  EXPECT_EQ(requests_to("/scheduled"), (std::vector<std::string>{"GET v1/conversations/" + chat_text + "/scheduled"}));

  // A failed load is only logged, and leaves no list.
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
  // The logger is shared by name and outlives this test, so the extra sink is taken off again
  // right after the call. The ring buffer holds the last 8 lines, more than the one expected.
  logging::logger("murmelo_core::chat::scheduled")->sinks().push_back(log);
  // Back to having no list; with one still kept, the refresh would merge the record and send no
  // request.
  with_state([&](ChatState& s) { return s.scheduled_messages.erase(chat); });
  sink.clear();
  service->faults().add(answer("GET", "v1/conversations/*/scheduled", 503, "network.server_unavailable"));
  run(refresh_scheduled_messages(parts(), record(9, "2030-02-01T09:00:00Z")));
  logging::logger("murmelo_core::chat::scheduled")->sinks().pop_back();
  const auto lines = log->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("could not load scheduled messages code=network.server_unavailable"), std::string::npos);
  // No entry at all, rather than an empty list, so the next refresh tries to load again.
  EXPECT_FALSE(with_state([&](ChatState& s) { return s.scheduled_messages.contains(chat); }));
  EXPECT_TRUE(sink.kinds().empty());
}

// A list the service read before a message went out, answered after the word that it went
// came in, is read again: the message leaves the list and the count.
TEST_F(ScheduledTest, AListReadBeforeAMessageWentOutIsReadAgainOnceItsWordCameIn) {
  const auto waiting = schedule("soon", std::chrono::hours(1));
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add({.method = "GET", .path = "v1/conversations/*/scheduled", .gate = gate});
  // Started as a future, because run would block this thread, which still has to open the gate.
  auto loading = boost::asio::co_spawn(runtime.executor(), chat_scheduled(parts(), chat), boost::asio::use_future);
  // Wait until the service holds the answer back; a change made earlier could already be in the
  // list it read.
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; }));

  service->with_world([&](fake::World& w) {
    w.scheduled.at(waiting).status = "sent";
    return 0;
  });
  // record makes its id from the number, so the id the service gave has to be put in for the core
  // to see the same message.
  auto went = record(1, "2030-02-01T09:00:00Z", "2030-01-02T00:00:00Z");
  went.id = *Uuid::parse(waiting);
  went.status = ScheduledStatus::sent;
  // Has to finish while the answer is still held; after the gate opens, the two could run in
  // either order.
  run(refresh_scheduled_messages(parts(), went));
  gate->open();
  // Waits for the load to end before the state is checked, and takes its result.
  ASSERT_TRUE(loading.get());
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(scheduled_count(), 0);
}

// A list read before one message was edited and another scheduled, answered after their
// words came in, shows the edited copy and the new one, in send-time order.
TEST_F(ScheduledTest, AListReadBeforeAnEditAndANewOneShowsBothOnceTheirWordsCameIn) {
  // Unlike in the test above, a first load leaves a kept list here, so the two records arrive with
  // a list already in place while the second load is waiting.
  const auto first = schedule("first", std::chrono::hours(2));
  ASSERT_TRUE(run(chat_scheduled(parts(), chat)));
  auto gate = std::make_shared<vy::testing::ReplyGate>();
  service->faults().add({.method = "GET", .path = "v1/conversations/*/scheduled", .gate = gate});
  auto loading = boost::asio::co_spawn(runtime.executor(), chat_scheduled(parts(), chat), boost::asio::use_future);
  ASSERT_TRUE(vy::testing::wait_until([&] { return gate->held() == 1; }));

  // Edits the service's copy directly; the core hears of it only through the record handed to it
  // below.
  service->with_world([&](fake::World& w) { return w.scheduled.at(first).body = "edited"; });
  const auto joined = schedule("joined", std::chrono::hours(1));
  // The fixed times keep the service's order: the joined message is due an hour before the edited
  // one, as 09:00 is before 10:00.
  auto edited = record(1, "2030-02-01T10:00:00Z");
  edited.id = *Uuid::parse(first);
  edited.body = "edited";
  auto added = record(2, "2030-02-01T09:00:00Z");
  added.id = *Uuid::parse(joined);
  run(refresh_scheduled_messages(parts(), edited));
  run(refresh_scheduled_messages(parts(), added));
  gate->open();
  ASSERT_TRUE(loading.get());
  // The message scheduled last comes first, since it is due in one hour and the edited one in two.
  // That puts the edited copy at index 1 below.
  EXPECT_EQ(kept(), (std::vector<Uuid>{added.id, edited.id}));
  EXPECT_EQ(with_state([&](ChatState& s) { return *s.scheduled_messages.at(chat).at(1).body; }), "edited");
  EXPECT_EQ(scheduled_count(), 2);
}

TEST_F(ScheduledTest, EditAndRescheduleThroughTheService) {
  const auto id_text = schedule("first", std::chrono::hours(1));
  const Uuid id = *Uuid::parse(id_text);
  ASSERT_TRUE(run(chat_scheduled(parts(), chat)));

  // White space at both ends is cut before the text goes out, so the service stores "changed". The
  // kept copy follows from the command itself, with no realtime frame involved.
  ASSERT_TRUE(run(chat_edit_scheduled(parts(), id, "  changed \n")));
  auto body = service->with_world([&](fake::World& w) { return *w.scheduled.at(id_text).body; });
  EXPECT_EQ(body, "changed");
  EXPECT_EQ(with_state([&](ChatState& s) { return *s.scheduled_messages.at(chat).at(0).body; }), "changed");

  // 4000 characters (with spaces around) go; 4001 do not, and nothing is sent.
  const std::string arabic_4000 = [] {
    // Each round adds one character of two UTF-8 bytes. The text is 8000 bytes long, which shows
    // that the limit counts characters and not bytes.
    std::string s;
    for (int i = 0; i < 4000; ++i) s += "\xd8\xb3";
    return s;
  }();
  // With its two spaces the text has 4002 characters and still passes, so the length is measured
  // after trimming.
  ASSERT_TRUE(run(chat_edit_scheduled(parts(), id, " " + arabic_4000 + " ")));
  // Drops the requests made so far; the empty log below then proves that the long text was refused
  // before anything was sent.
  service->clear_requests();
  auto too_long = run(chat_edit_scheduled(parts(), id, arabic_4000 + "x"));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(client_error_code(too_long.error()), "message.too_long");
  EXPECT_TRUE(service->requests().empty());

  // The send time goes as given; the service judges it.
  auto in_past = run(chat_reschedule(parts(), id, "2001-01-01T00:00:00.000Z"));
  ASSERT_FALSE(in_past);
  EXPECT_EQ(client_error_code(in_past.error()), "scheduled.in_past");
  auto no_time = run(chat_reschedule(parts(), id, "tomorrow"));
  ASSERT_FALSE(no_time);
  EXPECT_EQ(client_error_code(no_time.error()), "scheduled.when_required");
  // The word went out unchanged in the request, so the error came from the service and not from a
  // check in the core.
  EXPECT_EQ(service->requests().back().body, R"({"send_at":"tomorrow"})");

  // Taken from the service's clock, so the time lies in the future by the clock that judges it.
  const std::string later = service->with_world([&](fake::World& w) { return fake::rfc3339(w.now() + std::chrono::hours(5)); });
  ASSERT_TRUE(run(chat_reschedule(parts(), id, later)));
  EXPECT_EQ(with_state([&](ChatState& s) { return s.scheduled_messages.at(chat).at(0).send_at; }), later);

  // Set only on the service. The kept copy still looks editable, so the refusal rests on the
  // service's answer.
  service->with_world([&](fake::World& w) { return w.scheduled.at(id_text).hold = true; });
  auto held = run(chat_edit_scheduled(parts(), id, "again"));
  ASSERT_FALSE(held);
  EXPECT_EQ(client_error_code(held.error()), "scheduled.hold_not_editable");
}

// The command makes two changes to the chat state: the message leaves the scheduled list, then the
// one the service answers with becomes the chat's last message. The test needs no realtime frame
// for either.
TEST_F(ScheduledTest, SendNowTakesItOutThenAddsTheMessage) {
  const auto id_text = schedule("now please", std::chrono::hours(1));
  const Uuid id = *Uuid::parse(id_text);
  ASSERT_TRUE(run(chat_scheduled(parts(), chat)));
  // Drops the events of the load, so that index 0 is the first event of the command.
  sink.clear();
  ASSERT_TRUE(run(chat_send_scheduled_now(parts(), id)));
  const auto kinds = sink.kinds();
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds[0], "conversation");  // the count went to 0
  EXPECT_EQ(kinds[1], "scheduled");
  // The search begins after the first two events; otherwise the count's "conversation" event would
  // pass for the one that brings the new message.
  EXPECT_NE(std::find(kinds.begin() + 2, kinds.end(), "conversation"), kinds.end());
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).last_message->body; }), "now please");

  // Sending it again: the service says it went; the kept lists stay as they are.
  keep({record(1, "2030-02-01T09:00:00Z")});
  // The id is no longer in the list; record 1 is there to show that a refused send leaves other
  // messages alone.
  auto again = run(chat_send_scheduled_now(parts(), id));
  ASSERT_FALSE(again);
  EXPECT_EQ(client_error_code(again.error()), "scheduled.already_sent");
  EXPECT_EQ(kept(), (std::vector<Uuid>{id_of(0xa0, 1)}));
}

// An error that says the message is no longer waiting still removes the kept copy, as the copy is
// out of date. The caller gets the error all the same, so a failed result does not mean that the
// state is unchanged.
TEST_F(ScheduledTest, CancelDropsTheCopyAlsoWhenTheServiceSaysItIsGone) {
  const auto gone = schedule("gone", std::chrono::hours(1));
  const auto sent = schedule("sent", std::chrono::hours(2));
  const auto kept_one = schedule("kept", std::chrono::hours(3));
  ASSERT_TRUE(run(chat_scheduled(parts(), chat)));
  // Changes the service after the load, so the core still keeps all three messages when the
  // cancels begin.
  service->with_world([&](fake::World& w) {
    w.scheduled.erase(gone);
    w.scheduled.at(sent).status = "sent";
  });
  struct Case {
    std::string id;
    std::string code;
    std::size_t left;
  };
  // The rounds share one list: three messages become two after the first cancel and one after the
  // second.
  for (const auto& c : std::vector<Case>{{gone, "scheduled.not_found", 2}, {sent, "scheduled.already_sent", 1}}) {
    SCOPED_TRACE(c.code);
    sink.clear();
    auto cancelled = run(chat_cancel_scheduled(parts(), *Uuid::parse(c.id)));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(client_error_code(cancelled.error()), c.code);
    EXPECT_EQ(kept().size(), c.left);
    // Both events go out although the command failed, because the list and the count did change.
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation", "scheduled"}));
  }
  // Any other failure keeps the copy.
  service->faults().add(answer("DELETE", "v1/scheduled/*", 500, "server.error"));
  // This failure does not tell whether the message still waits, so its copy has to stay; the
  // cancel below then finds it.
  ASSERT_FALSE(run(chat_cancel_scheduled(parts(), *Uuid::parse(kept_one))));
  EXPECT_EQ(kept().size(), 1u);

  sink.clear();
  ASSERT_TRUE(run(chat_cancel_scheduled(parts(), *Uuid::parse(kept_one))));
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation", "scheduled"}));
  EXPECT_EQ(scheduled_count(), 0);
  // The emptied list is published as an event with no items, which tells the sink to show none.
  EXPECT_TRUE(sink.of<events::Scheduled>().at(0).items.empty());

  // An id no list holds: success, no event.
  const auto other = schedule("other", std::chrono::hours(1));
  sink.clear();
  // Scheduled after the load, so only the service knows it. The cancel needs nothing but the id
  // and has no kept copy to drop.
  ASSERT_TRUE(run(chat_cancel_scheduled(parts(), *Uuid::parse(other))));
  EXPECT_TRUE(sink.kinds().empty());
}

// Each command has to look for the token before it builds a request, which the empty request log
// proves.
TEST_F(ScheduledTest, SignedOutSendsNothing) {
  session.session.token.reset();
  const Uuid id = id_of(0xa0, 1);
  // The braced list compiles only while the four commands share one result type; a command with
  // another type needs a check of its own.
  for (auto result : {run(chat_scheduled(parts(), chat)), run(chat_reschedule(parts(), id, "x")),
                      run(chat_send_scheduled_now(parts(), id)), run(chat_cancel_scheduled(parts(), id))}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(client_error_code(result.error()), "client.wrong_state");
  }
  EXPECT_TRUE(service->requests().empty());
}

// The message itself is readable in all three rounds, so the outcome depends on the tail alone: a
// second JSON value after it is refused just like a stray letter.
TEST_F(ScheduledTest, DecodingASentMessageAllowsOnlyWhiteSpaceAfterIt) {
  const auto id_text = schedule("x", std::chrono::hours(1));
  const std::string m = json::write_text(message(chat, 1, ann_id));
  for (const auto& [tail, ok] : std::vector<std::pair<std::string, bool>>{{" \n\t", true}, {" {}", false}, {"x", false}}) {
    SCOPED_TRACE(tail);
    // The prepared answer stands in for the service's own, so the same scheduled id can be used in
    // each round.
    service->faults().add(answer("POST", "v1/scheduled/*/send", 200, {}, m + tail));
    auto sent = run(chat_send_scheduled_now(parts(), *Uuid::parse(id_text)));
    EXPECT_EQ(sent.has_value(), ok);
    if (!ok) {
      EXPECT_EQ(client_error_code(sent.error()), "client.protocol");
    }
  }
}

// The service sends a scheduled message at its time; its frames, read through the
// realtime decoder, bring the kept list and the chat up to date.
TEST_F(ScheduledTest, AMessageSentAtItsTimeReachesTheChatThroughRealtime) {
  // The test holds its own connection instead of the core's, so a frame reaches the chat state
  // only when the loop below passes it on.
  fake::HttpClient http(service.api_url(), service.ca_bundle());
  auto ticket = http.call("POST", "v1/realtime/ticket", {}, token);
  ASSERT_EQ(ticket.status, 200);
  fake::WsClient ws(service.port(), service.ca_bundle());
  ASSERT_EQ(ws.connect(std::string(ticket.json().at("ticket").as_string())), 0u);
  // The greeting is read here so that it does not count as one of the frames below.
  ASSERT_TRUE(ws.next("hello"));

  schedule("on time", std::chrono::hours(1));
  ASSERT_TRUE(run(chat_scheduled(parts(), chat)));
  ASSERT_EQ(kept().size(), 1u);
  // Nothing goes before its time.
  std::this_thread::sleep_for(3 * fake::RealtimeHub::scheduled_tick);
  EXPECT_EQ(ws.read(std::chrono::milliseconds(100)).kind, fake::WsRead::timeout);

  // Moves the service's clock two hours on, past the message's one hour, so a later round of the
  // timer sends it without a real wait.
  service->with_world([&](fake::World& w) { return w.clock_offset += std::chrono::hours(2); });
  int applied = 0;
  // Takes the two frames in either order and leaves room for two others, which are decoded and
  // passed over. It stops once both are applied, since another read would only wait.
  for (int i = 0; i < 4 && applied < 2; ++i) {
    auto read = ws.read();
    ASSERT_EQ(read.kind, fake::WsRead::frame);
    auto event = decode_realtime_frame(read.text);
    ASSERT_TRUE(event) << read.text;
    if (auto* s = std::get_if<ScheduledUpdated>(&*event)) {
      EXPECT_EQ(s->data.status, ScheduledStatus::sent);
      run(refresh_scheduled_messages(parts(), s->data));
      ++applied;
    } else if (auto* m = std::get_if<MessageCreated>(&*event)) {
      run(update_history_window(parts(), m->data, true));
      ++applied;
    }
  }
  // Fails when four frames went by without both kinds among them.
  ASSERT_EQ(applied, 2);
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(scheduled_count(), 0);
  EXPECT_EQ(with_state([&](ChatState& s) { return s.summaries.at(chat).last_message->body; }), "on time");
  // The chat list as a new start or a sign-in fetches it counts the sent one no more.
  ASSERT_TRUE(run(refresh_chat_list(parts())).has_value());
  // The number now comes from the service's own chat list, so it checks the service's count and
  // not just what the refresh stored before.
  EXPECT_EQ(scheduled_count(), 0);
}

}  // namespace
}  // namespace murmelo::core::test
