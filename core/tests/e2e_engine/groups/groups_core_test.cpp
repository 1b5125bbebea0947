// Chats started encrypted against the fake service over TLS, every device with its own
// e2e.db (SQLCipher) reopened between steps: starting in a direct chat and a group,
// sending and decrypting on the other side, removing devices, conflicting commits, and
// a commit whose answer was lost before its merge.

#include "e2e_engine/groups/commands.h"
#include "e2e_engine/identity/group_chat.h"
#include "group_fixture.h"

namespace murmelo::core::test {
namespace {

INSTANTIATE_TEST_SUITE_P(Suites, E2eGroupsTest, ::testing::Values(1, 16),
                         [](const auto& p) { return p.param == 1 ? "classic" : "hybrid"; });

const Uuid kMsg1 = *Uuid::parse("c0000000-0000-4000-8000-000000000001");
const Uuid kMsg2 = *Uuid::parse("c0000000-0000-4000-8000-000000000002");
const Uuid kMsg3 = *Uuid::parse("c0000000-0000-4000-8000-000000000003");

TEST_P(E2eGroupsTest, DirectChatStartsSendsAndIsReadByTheOtherSide) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  std::string ann_words;
  auto ann = computer(ann_id, "ann", 1, &ann_words);
  auto bob = computer(bob_id, "bob", 2);
  auto ann2 = computer(ann_id, "ann2", 3, &ann_words);
  const Uuid dm = conversation("dm", ann_id, {bob_id});

  const std::size_t bob_packages = key_packages_on_service(*bob);
  ASSERT_TRUE(start(*ann, dm)) << code_of(start(*ann, dm).error());
  ann = restart(std::move(ann), "ann", 1);
  const GroupBytes g = group_of(*ann, dm);
  ASSERT_EQ(g.size(), 63u);
  EXPECT_EQ(epoch_of(*ann, g), 1u);
  EXPECT_TRUE(journal(*ann).empty());
  EXPECT_EQ(key_packages_on_service(*bob), bob_packages - 1);
  service->with_world([&](fake::World& w) {
    EXPECT_EQ(w.e2e.groups.at(dm.to_string()).epoch, 1);
    EXPECT_TRUE(w.conversations.at(dm.to_string()).encrypted);
  });
  // Starting again finds the chat's group first: no key package is used up.
  auto again = start(*ann, dm);
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "e2e.already_started");
  EXPECT_EQ(key_packages_on_service(*bob), bob_packages - 1);

  join(*bob, dm);
  join(*ann2, dm);
  auto sent = send(*ann, dm, kMsg1, "hello bob");
  ASSERT_TRUE(sent) << code_of(sent.error());
  ASSERT_TRUE(*sent);
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::list_outbox_messages(s)->size(); }), 0u);
  bob = restart(std::move(bob), "bob", 2);
  EXPECT_EQ(read(*bob, g), (std::vector<std::string>{"hello bob"}));
  EXPECT_EQ(read(*ann2, g), (std::vector<std::string>{"hello bob"}));

  // An answer without a message id keeps the plaintext and its journal row: the send
  // is unconfirmed, and posting it again gets the service's first answer.
  service->with_world([](fake::World& w) { w.e2e.omit_message_id = 1; });
  auto unconfirmed = send(*ann, dm, kMsg2, "second");
  ASSERT_TRUE(unconfirmed) << code_of(unconfirmed.error());
  EXPECT_FALSE(*unconfirmed);
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::outbox_plaintext(s, kMsg2.to_string())->has_value(); }),
            true);
  auto confirmed = send(*ann, dm, kMsg2, "second");
  ASSERT_TRUE(confirmed && *confirmed);
  EXPECT_EQ(read(*bob, g, 1), (std::vector<std::string>{"second"}));

  // A lost connection keeps the row; a chat-policy refusal removes it.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/messages", .drop = true});
  EXPECT_FALSE(send(*ann, dm, kMsg3, "third"));
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::list_outbox_messages(s)->size(); }), 1u);
  service->faults().add(
      {.method = "POST", .path = "v1/conversations/*/e2e/messages", .status = 403, .code = "conversation.slow_mode"});
  auto slow = send(*ann, dm, *Uuid::parse("c0000000-0000-4000-8000-000000000004"), "fourth");
  ASSERT_FALSE(slow);
  EXPECT_EQ(code_of(slow.error()), "conversation.slow_mode");
  EXPECT_EQ(on_store(*ann, [](E2eStore& s) { return groups::list_outbox_messages(s)->size(); }), 1u);
}

TEST_P(E2eGroupsTest, StartRefusalsLeaveNothingBehind) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  const std::string cat_id = add("cat");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  const Uuid saved = conversation("saved", ann_id, {});
  const Uuid cat_dm = conversation("dm", ann_id, {cat_id});  // cat has no encryption

  auto missing = run(start_chat_encryption(ann->chat->chat_parts(), *Uuid::parse("99999999-0000-4000-8000-000000000000")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(code_of(missing.error()), "e2e.not_found");
  auto not_allowed = start(*ann, saved);
  ASSERT_FALSE(not_allowed);
  EXPECT_EQ(code_of(not_allowed.error()), "e2e.not_allowed");
  auto not_ready = start(*ann, cat_dm);
  ASSERT_FALSE(not_ready);
  EXPECT_EQ(code_of(not_ready.error()), "e2e.members_not_ready");
  EXPECT_TRUE(group_of(*ann, cat_dm).empty());

  // A server fault keeps the pending start; starting again posts the same bundle.
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/start", .status = 503, .code = "server.busy"});
  auto busy = start(*ann, dm);
  ASSERT_FALSE(busy);
  const GroupBytes pending = group_of(*ann, dm);
  ASSERT_FALSE(pending.empty());
  ASSERT_EQ(journal(*ann).size(), 1u);
  EXPECT_EQ(journal(*ann)[0].kind, groups::JournalKind::start);
  const std::size_t bob_packages = key_packages_on_service(*bob);
  ann = restart(std::move(ann), "ann", 1);
  ASSERT_TRUE(start(*ann, dm));
  EXPECT_EQ(group_of(*ann, dm), pending);
  EXPECT_EQ(epoch_of(*ann, pending), 1u);
  EXPECT_EQ(key_packages_on_service(*bob), bob_packages);

  // The other side announced first: this computer's group goes.
  const Uuid dm2 = conversation("dm", bob_id, {ann_id});
  ASSERT_TRUE(start(*bob, dm2));
  auto lost = start(*ann, dm2);
  ASSERT_FALSE(lost);
  EXPECT_EQ(code_of(lost.error()), "e2e.already_started");
  EXPECT_TRUE(group_of(*ann, dm2).empty());
  EXPECT_TRUE(journal(*ann).empty());
}

// Whether a direct chat's first send can start its encryption, asked before it: only a
// person whose key directory lists a device is ready, and asking claims nothing.
TEST_P(E2eGroupsTest, APersonIsReadyOnlyOnceTheirDirectoryListsADeviceAndAskingTakesNothing) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  const std::string cat_id = add("cat");  // never signs in
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const std::size_t bob_packages = key_packages_on_service(*bob);
  SessionCore& asker = ann->client->session;

  auto cat = run(e2e_person_ready(asker, *Uuid::parse(cat_id)));
  ASSERT_TRUE(cat) << code_of(cat.error());
  EXPECT_FALSE(*cat);
  auto ready = run(e2e_person_ready(asker, *Uuid::parse(bob_id)));
  ASSERT_TRUE(ready) << code_of(ready.error());
  EXPECT_TRUE(*ready);
  EXPECT_EQ(key_packages_on_service(*bob), bob_packages);
  // The send's own check agrees: the chat with Cat cannot start, the one with Bob can.
  EXPECT_EQ(code_of(start(*ann, conversation("dm", ann_id, {cat_id})).error()), "e2e.members_not_ready");
  EXPECT_TRUE(start(*ann, conversation("dm", ann_id, {bob_id})));

  // A lookup that fails is no answer.
  auto nobody = run(e2e_person_ready(asker, *Uuid::parse("99999999-0000-4000-8000-000000000000")));
  ASSERT_FALSE(nobody);
  EXPECT_EQ(code_of(nobody.error()), "user.not_found");
  service->faults().add({.method = "GET", .path = "v1/e2e/users/*/devices", .status = 503, .code = "server.busy"});
  auto busy = run(e2e_person_ready(asker, *Uuid::parse(bob_id)));
  ASSERT_FALSE(busy);
  EXPECT_EQ(code_of(busy.error()), "server.busy");
}

TEST_P(E2eGroupsTest, AGroupNobodyElseCanJoinYetSurvivesAServerFault) {
  const std::string ann_id = add("ann");
  const std::string cat_id = add("cat");  // no encryption set up
  auto ann = computer(ann_id, "ann", 1);
  const Uuid chat = conversation("group", ann_id, {cat_id});
  service->faults().add({.method = "POST", .path = "v1/conversations/*/e2e/start", .status = 500, .code = "server.error"});
  auto failed = start(*ann, chat);
  ASSERT_FALSE(failed);
  const GroupBytes g = group_of(*ann, chat);
  ASSERT_FALSE(g.empty());
  auto rows = journal(*ann);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].commit_msg.empty());
  ASSERT_TRUE(rows[0].group_info);
  ann = restart(std::move(ann), "ann", 1);
  ASSERT_TRUE(start(*ann, chat));
  EXPECT_TRUE(journal(*ann).empty());
  // Accepted at epoch 0: it is the chat's group for good.
  EXPECT_EQ(epoch_of(*ann, g), 0u);
  EXPECT_TRUE(on_store(*ann, [&](E2eStore& s) { return *groups::group_accepted(s, g); }));
  service->with_world([&](fake::World& w) { EXPECT_EQ(w.e2e.groups.at(chat.to_string()).group_id, g); });
  auto again = start(*ann, chat);
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "e2e.already_started");
  EXPECT_EQ(group_of(*ann, chat), g);
}

TEST_P(E2eGroupsTest, GroupChatCommitsAreOrderedPerEpoch) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  const std::string cat_id = add("cat");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  auto cat = computer(cat_id, "cat", 3);
  const Uuid chat = conversation("group", ann_id, {bob_id, cat_id});
  ASSERT_TRUE(start(*ann, chat));
  const GroupBytes g = group_of(*ann, chat);
  join(*bob, chat);
  join(*cat, chat);

  // Ann and bob both take cat's device out at epoch 1: the service takes ann's, bob's
  // is answered "e2e.epoch_conflict" and dropped, and bob follows ann's commit.
  const groups::DeviceRef cat_device{cat->user.to_string(), cat->device.to_string()};
  auto mine = on_store(*ann, [&](E2eStore& s) { return *groups::remove_group_devices(s, g, {cat_device}); });
  auto theirs = on_store(*bob, [&](E2eStore& s) { return *groups::remove_group_devices(s, g, {cat_device}); });
  auto post = [&](Computer& c, const groups::JournaledCommit& j) {
    return run([&]() -> Task<Result<Accepted>> {
      auto slot = co_await open_engine(*c.client);
      auto guard = co_await lock_engine(*slot);
      co_return co_await post_commit(c.client->session.api, c.token, *guard.engine(), j, chat);
    }());
  };
  auto accepted = post(*ann, mine);
  ASSERT_TRUE(accepted) << code_of(accepted.error());
  EXPECT_EQ(accepted->epoch, 2);
  auto conflict = post(*bob, theirs);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(code_of(conflict.error()), "e2e.epoch_conflict");
  EXPECT_TRUE(journal(*bob).empty());
  EXPECT_EQ(epoch_of(*bob, g), 1u);
  EXPECT_EQ(read(*bob, g), (std::vector<std::string>{"commit"}));
  EXPECT_EQ(epoch_of(*bob, g), 2u);

  ASSERT_TRUE(send(*ann, chat, kMsg1, "without cat"));
  EXPECT_EQ(read(*bob, g, 1), (std::vector<std::string>{"without cat"}));
  auto cat_read = read(*cat, g);
  ASSERT_EQ(cat_read.size(), 2u);
  EXPECT_EQ(cat_read[1].substr(0, 6), "error ");

  // Ann adds cat's device again with a fresh key package; cat joins from the Welcome.
  auto claimed = run(claim_key_packages(ann->client->session.api, ann->token, static_cast<std::uint16_t>(GetParam()),
                                        {cat->user}));
  ASSERT_TRUE(claimed);
  ASSERT_EQ(claimed->size(), 1u);
  auto added = on_store(*ann, [&](E2eStore& s) {
    return *groups::add_group_devices(s, g, {(*claimed)[0].key_package.bytes});
  });
  ASSERT_TRUE(added.welcome);
  ASSERT_TRUE(post(*ann, added));
  EXPECT_TRUE(on_store(*cat, [&](E2eStore& s) { return e2e::mls_storage::delete_group(s.conn, g).has_value(); }));
  join(*cat, chat);
  EXPECT_EQ(epoch_of(*cat, g), 3u);
  const std::size_t cat_seen = inbox(*cat).items.size();
  ASSERT_TRUE(send(*ann, chat, kMsg2, "cat is back"));
  EXPECT_EQ(read(*cat, g, cat_seen), (std::vector<std::string>{"cat is back"}));
  EXPECT_EQ(read(*bob, g, 2), (std::vector<std::string>{"commit", "cat is back"}));
}

TEST_P(E2eGroupsTest, ACommitWhoseAnswerWasLostIsSettledWithoutAFork) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  std::string ann_words;
  auto ann = computer(ann_id, "ann", 1, &ann_words);
  auto bob = computer(bob_id, "bob", 2);
  auto ann2 = computer(ann_id, "ann2", 3, &ann_words);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(start(*ann, dm));
  const GroupBytes g = group_of(*ann, dm);
  join(*bob, dm);

  // The service takes the commit, and the process dies before it hears the answer.
  auto commit = on_store(*ann, [&](E2eStore& s) {
    return *groups::remove_group_devices(s, g, {{ann2->user.to_string(), ann2->device.to_string()}});
  });
  auto posted = run(send_commit(ann->client->session.api, ann->token, dm, commit.commit_msg, commit.welcome,
                                commit.group_info));
  ASSERT_TRUE(posted);
  ann = restart(std::move(ann), "ann", 1);
  auto rows = journal(*ann);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].accepted);
  auto settled = run([&]() -> Task<Result<void>> {
    auto slot = co_await open_engine(*ann->client);
    auto guard = co_await lock_engine(*slot);
    co_return co_await settle_journaled_commit(ann->client->session.api, ann->token, *guard.engine(), rows[0]);
  }());
  ASSERT_TRUE(settled) << code_of(settled.error());
  EXPECT_TRUE(journal(*ann).empty());
  EXPECT_EQ(epoch_of(*ann, g), 2u);
  service->with_world([&](fake::World& w) { EXPECT_EQ(w.e2e.groups.at(dm.to_string()).epoch, 2); });
  EXPECT_EQ(read(*bob, g), (std::vector<std::string>{"commit"}));
  ASSERT_TRUE(send(*ann, dm, kMsg1, "same epoch"));
  EXPECT_EQ(read(*bob, g, 1), (std::vector<std::string>{"same epoch"}));
}

}  // namespace
}  // namespace murmelo::core::test

namespace murmelo::core::test {
namespace {

TEST_P(E2eGroupsTest, TheServiceConfigAndItsSuite) {
  const std::string ann_id = add("ann");
  auto ann_pc = signed_in_computer(runtime, service, dir / "ann", ann_id, 1);
  Computer& ann = *ann_pc;
  struct Case {
    std::string body;
    std::string result;  // the mode and suite, or the code
  };
  const std::vector<Case> cases = {
      {R"({"mode":"all","suite":1,"max_group_devices":20})", "all 1 false"},
      {R"({"mode":"dms","suite":16,"max_group_devices":20,"required":true,"extra":0})", "dms 16 true"},
      {R"({"mode":"all","suite":1,"max_group_devices":-1})", "all 1 false"},
      {R"({"mode":"on","suite":1,"max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","suite":null,"max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","suite":65536,"max_group_devices":20})", "client.protocol"},
      {R"({"mode":"all","suite":1})", "client.protocol"},
  };
  for (const auto& c : cases) {
    service->faults().add({.method = "GET", .path = "v1/e2e/config", .raw_body = c.body});
    auto config = run(get_e2e_config(ann.client->session.api, ann.token));
    const std::string got = config ? config->mode + " " + std::to_string(config->suite) + " " +
                                         (config->required ? "true" : "false")
                                   : code_of(config.error());
    EXPECT_EQ(got, c.result) << c.body;
  }
  // A suite this client does not speak is refused, never taken for the hybrid one.
  service->with_world([](fake::World& w) { w.e2e.suite = 7; });
  auto engine = run(open_engine(*ann.client));
  ASSERT_FALSE(engine);
  EXPECT_EQ(code_of(engine.error()), "e2e.unavailable");
}

}  // namespace
}  // namespace murmelo::core::test

namespace murmelo::core::test {

TEST_P(E2eGroupsTest, TheChatOfAGroupIsReadAsAChatIdOrNone) {
  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  auto ann = computer(ann_id, "ann", 1);
  auto bob = computer(bob_id, "bob", 2);
  const Uuid dm = conversation("dm", ann_id, {bob_id});
  ASSERT_TRUE(start(*ann, dm));
  const GroupBytes g = group_of(*ann, dm);
  auto read = [&](const GroupBytes& group) {
    return on_store(*ann, [&](E2eStore& s) { return chat_for_group(s, group); });
  };
  auto bound = read(g);
  ASSERT_TRUE(bound);
  EXPECT_EQ(*bound, dm);
  auto never = read(GroupBytes(32, 7));
  ASSERT_TRUE(never);
  EXPECT_FALSE(*never);
  // Any standard text form of the id reads; a text that is no id is no chat, not an error.
  const std::pair<std::string, bool> texts[] = {{"{" + dm.to_string() + "}", true}, {"not-a-uuid", false}};
  for (const auto& [text, reads] : texts) {
    ASSERT_TRUE(on_store(*ann, [&](E2eStore& s) {
      auto st = s.conn.prepare("UPDATE e2e_chat SET chat = ?1");
      return st && st->bind(1, std::string_view(text)) && st->step();
    }));
    auto got = read(g);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(got->has_value(), reads) << text;
  }
}

}  // namespace murmelo::core::test
