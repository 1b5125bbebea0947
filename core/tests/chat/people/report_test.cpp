// Reports: which loaded messages make the context, what the body carries within its
// limits, the checks made before anything is sent, and a report that also blocks.

#include "chat/people/report.h"

#include "chat_fixture.h"
#include "chat/people/lists.h"

namespace murmelo::core::test {
namespace {

// Keeps two sets of messages apart: those posted to the fake service, which a report can name, and
// those held in the local window, from which the context is taken. Tests choose what to hold, so a
// message can exist on one side only.
class ReportTest : public ChatFixture {
 protected:
  ReportTest() {
    chat_text = conversation();
    chat = *Uuid::parse(chat_text);
    // Odd numbers are Bob's and even ones Ann's. served() counts on this split to give the right
    // sender.
    for (int i = 1; i <= 5; ++i) service->post_text(chat_text, i % 2 ? bob : ann, "text " + std::to_string(i));
  }
  // Puts messages into the chat's history window.
  void hold(std::vector<Message> messages) {
    // Adds to the window, keyed by sequence number: earlier messages stay, and one with the same
    // number is replaced.
    with_state([&](ChatState& s) {
      auto& w = s.windows[chat];
      for (auto& m : messages) w.messages[m.seq] = std::move(m);
      return 0;
    });
  }
  // Equal arguments give the same id, so a test can build a message again to name one that is
  // already held.
  Message from(std::int64_t seq, const Uuid& sender, MessageKind kind = MessageKind::text, bool deleted = false) {
    Message m = message(chat, seq, sender);
    m.kind = kind;
    if (deleted) m.deleted_at = "2024-05-01T11:00:00Z";
    return m;
  }
  // The service's own copy of the message at seq (1-based), so that it can be reported.
  Message served(std::int64_t seq) {
    // Sequence numbers start at 1 and the list at 0, hence seq - 1. The made-up id is then
    // replaced by the service's, as a report naming any other id would not find the message there.
    const auto id = service->with_world([&](fake::World& w) { return w.conversations.at(chat_text).messages[seq - 1].id; });
    const bool ours = seq % 2 == 0;
    Message m = from(seq, ours ? ann_id : bob_id);
    m.id = *Uuid::parse(id);
    return m;
  }
  ReportDraft draft(std::optional<Message> reported, std::optional<Uuid> user = std::nullopt) {
    ReportDraft d;
    d.conversation_id = chat;
    // Only the id goes into the draft. The sender is not part of it and has to be looked up among
    // the held messages.
    if (reported) d.message_id = reported->id;
    d.user_id = user;
    return d;
  }
  std::vector<std::int64_t> context(const ReportDraft& d) {
    std::vector<std::int64_t> out;
    for (const auto& m : run(collect_report_messages(parts(), d))) out.push_back(m.seq);
    return out;
  }
  // The body of the one report the service received.
  boost::json::object sent_report() {
    return service->with_world([&](fake::World& w) {
      EXPECT_EQ(w.people.reports.size(), 1u);
      // A failed EXPECT does not stop the test, so the empty list needs its own way out: back() on
      // it would be undefined.
      return w.people.reports.empty() ? boost::json::object{} : w.people.reports.back();
    });
  }
  static std::string code(const Result<void>& r) { return r ? "ok" : client_error_code(r.error()); }

  std::string chat_text;
  Uuid chat;
};

TEST_F(ReportTest, TheContextIsTakenFromWhatIsLoaded) {
  const Uuid carl = id_of(0x11, 3);
  // Numbers 2 and 7 are system messages and 4 is deleted, which leaves 1, 3, 5, 6, 8, 9 and 10 as
  // ordinary ones. Only 3 is from Carl.
  hold({from(1, bob_id), from(2, bob_id, MessageKind::system), from(3, carl), from(4, bob_id, MessageKind::text, true),
        from(5, bob_id), from(6, bob_id), from(7, bob_id, MessageKind::system), from(8, bob_id), from(9, bob_id),
        from(10, bob_id)});
  const auto at = [&](std::int64_t seq) { return from(seq, bob_id); };
  struct Case {
    std::string name;
    ReportDraft draft;
    std::vector<std::int64_t> seqs;
  };
  // Reporting 8 walks 8, 6, 5, 3, 1 and returns them oldest first; Carl's 3 belongs, as this
  // context is not limited to one sender. Reporting Bob takes his newest five, 10, 9, 8, 6 and 5,
  // and turns them round. For 7, just the id has to match: the held copy is a system message and
  // still counts, because it is the one reported.
  const std::vector<Case> cases = {
      {"a message report walks down from it, skipping system and deleted ones", draft(at(8)), {1, 3, 5, 6, 8}},
      {"nothing newer than the reported message", draft(at(5)), {1, 3, 5}},
      {"the reported message counts even as a system message", draft(from(7, bob_id)), {1, 3, 5, 6, 7}},
      {"a message not held gives no context", draft(message(chat, 99, bob_id)), {}},
      {"a person report takes their five newest, oldest first", draft(std::nullopt, bob_id), {5, 6, 8, 9, 10}},
      {"a draft with no target has no context", draft(std::nullopt), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(context(c.draft), c.seqs);
  }

  // A thread of the same chat takes part; one of another chat does not.
  with_state([&](ChatState& s) {
    OpenThread t;
    t.root = from(11, bob_id);
    t.replies[12] = from(12, bob_id);
    s.open_thread = t;
    return 0;
  });
  // Root and replies join the window before the five newest are picked, so 11 and 12 push out 5
  // and 6.
  EXPECT_EQ(context(draft(std::nullopt, bob_id)), (std::vector<std::int64_t>{8, 9, 10, 11, 12}));
  with_state([&](ChatState& s) {
    // Only the root is moved to another chat, yet reply 12 drops out as well: the root decides for
    // the whole thread.
    s.open_thread->root.conversation_id = id_of(0x22, 1);
    return 0;
  });
  EXPECT_EQ(context(draft(std::nullopt, bob_id)), (std::vector<std::int64_t>{5, 6, 8, 9, 10}));
}

TEST_F(ReportTest, ThePreviewsIdsBoundWhatIsSent) {
  hold({from(1, bob_id), from(2, bob_id)});
  ReportDraft d = draft(std::nullopt, bob_id);
  // Stands for what the user saw in the preview. The ids act as a limit on the newest-five rule:
  // without them message 3 would be taken too.
  d.context_ids = std::vector<Uuid>{from(1, bob_id).id, from(2, bob_id).id};
  // A message arriving after the user agreed stays out.
  hold({from(3, bob_id)});
  EXPECT_EQ(context(d), (std::vector<std::int64_t>{1, 2}));
  // An empty list is not the same as none. It allows nothing, whereas leaving it unset, as the
  // drafts above do, sets no limit.
  d.context_ids = std::vector<Uuid>{};
  EXPECT_TRUE(context(d).empty());
}

TEST_F(ReportTest, TheBodyKeepsToItsLimits) {
  Message big = from(1, bob_id);
  big.body = std::string(9000, 'x');
  // 25 files to go past the limit of 20. The first has a name that is too long, the second is
  // given no content type, and the sizes rise from 10, so the file at index 2 has size 12.
  for (int i = 0; i < 25; ++i) {
    Attachment a = attachment(id_of(0x33, i));
    a.filename = UntrustedText(i == 0 ? std::string(300, 'n') : "f.txt");
    if (i != 1) a.content_type = UntrustedText("text/plain");
    a.size_bytes = 10 + i;
    big.attachments.push_back(a);
  }
  Message single = from(2, bob_id);
  // An empty text is left out of the report altogether, while the single attachment ends up in the
  // same "files" list as those of a message with several.
  single.body = "";
  single.attachment = attachment(id_of(0x34, 1));
  ReportDraft d = draft(std::nullopt, bob_id);
  d.message_id = single.id;
  // Blanks only, a no-break space among them, so after trimming there is no note to send.
  d.comment = "  \u00a0 ";
  const auto body = report_body(d, {big, single});
  std::vector<std::string> keys;
  for (const auto& kv : body) keys.emplace_back(kv.key());
  // No user id beside a message id, no note of blanks, no block not asked for.
  EXPECT_EQ(keys, (std::vector<std::string>{"conversation_id", "message_id", "reason", "messages"}));
  const auto& messages = body.at("messages").as_array();
  const auto& first = messages[0].as_object();
  // 9000 letters are cut to 8000 and the 300-letter file name to 255. The message is shortened,
  // not refused.
  EXPECT_EQ(first.at("body").as_string().size(), 8000u);
  const auto& files = first.at("files").as_array();
  ASSERT_EQ(files.size(), 20u);
  EXPECT_EQ(files[0].at("name").as_string().size(), 255u);
  EXPECT_FALSE(files[1].as_object().contains("mime"));
  EXPECT_EQ(files[2].at("size").as_int64(), 12);
  EXPECT_FALSE(messages[1].as_object().contains("body"));
  EXPECT_EQ(messages[1].at("files").as_array().size(), 1u);

  // Characters, not bytes: a body of two-byte letters is cut whole.
  big.body = std::string();
  for (int i = 0; i < 8001; ++i) *big.body += "\u00e9";
  big.attachments.clear();
  const auto cut = report_body(d, {big});
  // 8001 letters of two bytes each are 16002 bytes. Cutting at 8000 characters leaves 16000 bytes,
  // where a limit counted in bytes would leave 8000.
  EXPECT_EQ(cut.at("messages").as_array()[0].at("body").as_string().size(), 16000u);
}

TEST_F(ReportTest, ChecksComeBeforeAnythingIsSent) {
  struct Case {
    std::string name;
    ReportDraft draft;
    std::string code;
  };
  ReportDraft long_note = draft(served(1));
  // The note is still 1001 characters once the blanks at its ends are gone, one over the limit. A
  // note of exactly 1000 goes through in the block test below.
  long_note.comment = " " + std::string(1001, 'a') + " ";
  // Breaks both rules at once, to pin which of the two errors the caller sees.
  ReportDraft both = draft(std::nullopt);
  both.comment = std::string(1001, 'a');
  const std::vector<Case> cases = {
      {"no target", draft(std::nullopt), "report.target"},
      {"the target check comes first", both, "report.target"},
      {"a note over 1000 characters", long_note, "report.comment_too_long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sent = run(send_report(parts(), c.draft));
    ASSERT_FALSE(sent);
    EXPECT_EQ(client_error_code(sent.error()), c.code);
    // The local checks answer in the form of a service refusal, status 422, so callers treat both
    // alike. There is no request id because nothing was asked.
    ASSERT_TRUE(sent.error().is<ClientError::Server>());
    EXPECT_EQ(sent.error().get<ClientError::Server>()->status, 422);
    EXPECT_FALSE(sent.error().get<ClientError::Server>()->request_id);
  }
  EXPECT_TRUE(requests_to("v1/reports").empty());

  session.session.token.reset();
  session.session.state = AuthState::signed_out();
  // The draft itself is in order here, with a target and no note, so the refusal can only come
  // from being signed out.
  EXPECT_EQ(code(run(send_report(parts(), draft(served(1))))), "client.wrong_state");
  EXPECT_TRUE(requests_to("v1/reports").empty());
}

TEST_F(ReportTest, AReportWithABlockForgetsTheSendersRequestsAndReloadsTheList) {
  const Message reported = served(3);
  // The reported message has to be held: that is where the client learns its sender, Bob, whose
  // requests are then forgotten.
  hold({served(1), reported});
  const Uuid request = id_of(0x44, 1);
  with_state([&](ChatState& s) {
    s.own_user_id = ann_id;
    auto r = summary(request, ConversationKind::dm);
    r.request = ChatRequest{"pending", bob_id};
    s.summaries[request] = r;
    return 0;
  });
  ReportDraft d = draft(reported, ann_id);  // the given user id gives way to the sender
  d.reason = ReportReason::harassment;
  d.comment = std::string(1000, 'a');
  d.block = true;
  ASSERT_EQ(code(run(send_report(parts(), d))), "ok");
  const auto body = sent_report();
  EXPECT_EQ(body.at("reason").as_string(), "harassment");
  EXPECT_FALSE(body.contains("user_id"));
  // Both held messages are Bob's, at 1 and 3. Nothing is held at 2, so nothing is sent for it.
  EXPECT_EQ(body.at("messages").as_array().size(), 2u);
  EXPECT_EQ(body.at("block").as_bool(), true);
  EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"conversation_removed", "blocks"}));
  EXPECT_EQ(boost::json::parse(run(blocked_list_json(parts()))).as_array()[0].at("user").at("id").as_string(), bob);
  // The block travels inside the report as a flag. The only call to the list is the reload that
  // follows.
  EXPECT_EQ(requests_to("v1/me/blocks"), std::vector<std::string>{"GET v1/me/blocks"});
}

TEST_F(ReportTest, AMessageNotHeldStillAsksForTheBlockButForgetsNothing) {
  const Uuid request = id_of(0x44, 2);
  with_state([&](ChatState& s) {
    auto r = summary(request, ConversationKind::dm);
    r.request = ChatRequest{"pending", bob_id};
    s.summaries[request] = r;
    return 0;
  });
  // Message 1 exists on the service but not in the window, so its sender is unknown here. The
  // service can still carry out the block, but no local request can be matched to a person and the
  // chat stays.
  ReportDraft d = draft(served(1));
  d.block = true;
  // The reload fails: logged, and the report still succeeds.
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  // The sink is added to the shared logger and taken off again as the last one, before the lines
  // are checked. Left in place it would go on collecting lines from later tests.
  logging::logger("murmelo_core::chat::safety")->sinks().push_back(log);
  service->faults().add(answer("GET", "v1/me/blocks", 500, {}, "oops"));
  ASSERT_EQ(code(run(send_report(parts(), d))), "ok");
  // With no context the "messages" key is left out, not sent as an empty list.
  EXPECT_FALSE(sent_report().contains("messages"));
  EXPECT_TRUE(with_state([&](ChatState& s) { return s.summaries.count(request) > 0; }));
  EXPECT_EQ(requests_to("v1/me/blocks").size(), 1u);
  logging::logger("murmelo_core::chat::safety")->sinks().pop_back();
  const auto lines = log->last_formatted();
  // Exactly one line: the failed reload shows up in the log and nowhere in the result.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("could not refresh the blocked list code=server.error"), std::string::npos);
}

TEST_F(ReportTest, ARefusedReportChangesNothingLocally) {
  hold({served(1)});
  // Message 2 is not held, so the client cannot tell that it is Ann's own. The refusal comes from
  // the service, after the report was sent.
  ReportDraft d = draft(served(2));  // ann's own message
  d.block = true;
  EXPECT_EQ(code(run(send_report(parts(), d))), "report.self");
  // The clean-up and the reload wait for the report to succeed. A refused one triggers neither,
  // even with the block asked for.
  EXPECT_TRUE(requests_to("v1/me/blocks").empty());
  EXPECT_TRUE(sink.kinds().empty());
}

}  // namespace
}  // namespace murmelo::core::test
