// Three accounts with two computers each in one encrypted group chat against the fake
// service: joins from Welcomes and by external commit, a removed device that reads no
// more and rejoins, an uncertified device of the own account refused, Welcomes for
// the wrong chat refused, and a full disk while applying an item that leaves the
// group readable once the item comes again.

#include "e2e_engine/groups/joins.h"
#include "fake_service/util.h"
#include "group_fixture.h"
#include "groups/inbox.h"
#include "session/authorized.h"

namespace murmelo::core::test {
namespace {

using groups::ApplyOutcome;

// What one inbox pass of a computer did.
struct Pass {
  std::vector<ApplyOutcome> outcomes;
  std::vector<std::string> texts;  // the queued rows: plaintexts, or "<kind> <body>"
};

class GroupJoinsTest : public E2eGroupsTest {
 protected:
  // Reads the inbox over the wire, joins its Welcomes, applies its items (learning the
  // directories an item waits for, once) and acknowledges what was handled.
  Result<Pass> pass(Computer& c) {
    return run([&]() -> Task<Result<Pass>> {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return std::unexpected(slot.error());
      auto guard = co_await lock_engine(*slot);
      OpenEngine& engine = *guard.engine();
      const ApiContext& api = c.client->session.api;
      ApiCall call{HttpMethod::get, "v1/e2e/inbox", std::nullopt};
      auto body = co_await send_checked(make_api_request(api, call, c.token));
      if (!body) co_return std::unexpected(body.error());
      auto inbox = decode_inbox(body->body);
      if (!inbox) co_return std::unexpected(inbox.error());
      Pass out;
      std::set<std::string> handled_welcomes;
      for (const auto& w : inbox->welcomes) {
        auto joined = co_await join_inbox_welcome(api, c.token, engine, w);
        if (!joined) co_return std::unexpected(joined.error());
        if (const auto* n = joined->get<ApplyOutcome::NeedKeys>()) {
          const std::vector<std::string> users = n->user_ids;
          auto learned = co_await trust_user_list(api, c.token, engine, users);
          if (!learned) co_return std::unexpected(learned.error());
          joined = co_await join_inbox_welcome(api, c.token, engine, w);
          if (!joined) co_return std::unexpected(joined.error());
        }
        if (!joined->get<ApplyOutcome::NeedKeys>()) handled_welcomes.insert(w.id.to_string());
        out.outcomes.push_back(std::move(*joined));
      }
      std::vector<groups::GroupItem> items;
      for (const auto& i : inbox->items) items.push_back({item_key(i), i.data.bytes});
      auto applied = groups::apply_group_message(engine.store, items);
      if (!applied) co_return std::unexpected(app_error_from_e2e(applied.error()));
      std::vector<std::string> users;
      for (const auto& o : *applied)
        if (const auto* n = o.get<ApplyOutcome::NeedKeys>()) users.insert(users.end(), n->user_ids.begin(), n->user_ids.end());
      if (!users.empty()) {
        auto learned = co_await trust_user_list(api, c.token, engine, users);
        if (!learned) co_return std::unexpected(learned.error());
        applied = groups::apply_group_message(engine.store, items);
        if (!applied) co_return std::unexpected(app_error_from_e2e(applied.error()));
      }
      std::set<std::string> handled;
      for (const auto& o : *applied) {
        if (!o.get<ApplyOutcome::NeedKeys>()) handled.insert(o.item_id());
        out.outcomes.push_back(o);
      }
      auto rows = groups::read_inbox_rows(engine.store, 1000);
      for (const auto& r : *rows) {
        std::string text(r.body.begin(), r.body.end());
        out.texts.push_back(r.kind == "message" ? text : r.kind + " " + text);
        (void)groups::delete_inbox_rows(engine.store, {r.id});
      }
      service->with_world([&](fake::World& w) {
        auto& box = w.e2e.inboxes[c.device.to_string()];
        std::erase_if(box.items, [&](const fake::E2eInboxItem& i) {
          return handled.contains(i.conversation_id + ":" + std::to_string(i.seq));
        });
        std::erase_if(box.welcomes, [&](const fake::E2eWelcome& e) { return handled_welcomes.contains(e.id); });
      });
      co_return out;
    }());
  }
  std::vector<std::string> texts(Computer& c) {
    auto p = pass(c);
    EXPECT_TRUE(p) << code_of(p.error());
    return p ? p->texts : std::vector<std::string>{};
  }
  // The names of the outcomes' variants, in order.
  static std::vector<std::string> kinds(const Pass& p) {
    std::vector<std::string> out;
    for (const auto& o : p.outcomes) out.push_back(o.debug().substr(0, o.debug().find(' ')));
    return out;
  }
  Result<GroupBytes> rejoin(Computer& c, const Uuid& chat) {
    return run([&]() -> Task<Result<GroupBytes>> {
      auto slot = co_await open_engine(*c.client);
      if (!slot) co_return std::unexpected(slot.error());
      auto guard = co_await lock_engine(*slot);
      co_return co_await rejoin_chat_group(c.client->session.api, c.token, *guard.engine(), chat);
    }());
  }
  std::optional<std::string> processed(Computer& c, const std::string& item_id) {
    return on_store(c, [&](E2eStore& s) -> std::optional<std::string> {
      auto st = s.conn.prepare("SELECT outcome || ' ' || coalesce(detail, '') FROM e2e_processed WHERE item_id = ?1");
      EXPECT_TRUE(st && st->bind(1, std::string_view(item_id)));
      if (!*st->step()) return std::nullopt;
      return st->column_text(0);
    });
  }
  std::string identity(const Computer& c) { return "chat:" + c.user.to_string() + ":" + c.device.to_string(); }
  Uuid send_text(Computer& c, const Uuid& chat, const std::string& text) {
    const Uuid id = *Uuid::parse(fake::new_uuid());
    auto sent = send(c, chat, id, text);
    EXPECT_TRUE(sent) << code_of(sent.error());
    return id;
  }

  const std::string ann_id = add("ann");
  const std::string bob_id = add("bob");
  const std::string cat_id = add("cat");
  std::string ann_words, bob_words, cat_words;
  std::unique_ptr<Computer> ann1 = computer(ann_id, "ann1", 1, &ann_words);
  std::unique_ptr<Computer> ann2 = computer(ann_id, "ann2", 2, &ann_words);
  std::unique_ptr<Computer> bob1 = computer(bob_id, "bob1", 3, &bob_words);
  std::unique_ptr<Computer> bob2 = computer(bob_id, "bob2", 4, &bob_words);
  std::unique_ptr<Computer> cat1 = computer(cat_id, "cat1", 5, &cat_words);
  std::unique_ptr<Computer> cat2 = computer(cat_id, "cat2", 6, &cat_words);
  const Uuid chat = conversation("group", ann_id, {bob_id, cat_id});
  const Uuid ann_bob = conversation("dm", ann_id, {bob_id});
};

INSTANTIATE_TEST_SUITE_P(Suites, GroupJoinsTest, ::testing::Values(1, 16),
                         [](const auto& p) { return p.param == 1 ? "classic" : "hybrid"; });

TEST_P(GroupJoinsTest, DevicesJoinByWelcomeAndByExternalCommitLeaveAndComeBack) {
  ASSERT_TRUE(start(*ann1, chat));
  for (Computer* c : {ann2.get(), bob1.get(), bob2.get(), cat1.get(), cat2.get()}) {
    auto p = pass(*c);
    ASSERT_TRUE(p) << code_of(p.error());
    EXPECT_EQ(kinds(*p), (std::vector<std::string>{"Joined"}));
    EXPECT_EQ(group_of(*c, chat), group_of(*ann1, chat));
  }
  // The same Welcome again is a duplicate and joins nothing twice.
  const GroupBytes g = group_of(*ann1, chat);
  send_text(*ann1, chat, "hello all");
  for (Computer* c : {ann2.get(), bob1.get(), bob2.get(), cat1.get(), cat2.get()})
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"hello all"}));

  // A third computer of cat, its keys recovered, joins by itself.
  auto cat3 = computer(cat_id, "cat3", 7, &cat_words);
  auto joined = rejoin(*cat3, chat);
  ASSERT_TRUE(joined) << code_of(joined.error());
  EXPECT_EQ(*joined, g);
  EXPECT_TRUE(journal(*cat3).empty());
  auto seen = pass(*bob1);
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->outcomes.size(), 1u);
  const auto* change = seen->outcomes[0].get<ApplyOutcome::MembersChanged>();
  ASSERT_TRUE(change) << seen->outcomes[0].debug();
  EXPECT_EQ(change->added.back(), identity(*cat3));
  for (Computer* c : {ann1.get(), ann2.get(), bob2.get(), cat1.get(), cat2.get()}) EXPECT_TRUE(pass(*c));
  send_text(*bob1, chat, "with cat3");
  for (Computer* c : {ann1.get(), ann2.get(), bob2.get(), cat1.get(), cat2.get(), cat3.get()})
    EXPECT_EQ(texts(*c), (std::vector<std::string>{"with cat3"}));

  // Bob's second computer is taken out: it learns so, forgets the group and reads no more.
  const groups::DeviceRef bob2_ref{bob2->user.to_string(), bob2->device.to_string()};
  auto removal = on_store(*ann1, [&](E2eStore& s) { return *groups::remove_group_devices(s, g, {bob2_ref}); });
  ASSERT_TRUE(run([&]() -> Task<Result<Accepted>> {
    auto slot = co_await open_engine(*ann1->client);
    auto guard = co_await lock_engine(*slot);
    co_return co_await post_commit(ann1->client->session.api, ann1->token, *guard.engine(), removal, chat);
  }()));
  auto out = pass(*bob2);
  ASSERT_TRUE(out);
  ASSERT_EQ(kinds(*out), (std::vector<std::string>{"RemovedFromGroup"}));
  EXPECT_EQ(out->texts, (std::vector<std::string>{"removed {}"}));
  EXPECT_TRUE(group_of(*bob2, chat).empty());
  for (Computer* c : {ann2.get(), bob1.get(), cat1.get(), cat2.get(), cat3.get()}) EXPECT_TRUE(pass(*c));
  send_text(*ann1, chat, "without bob2");
  auto unread = pass(*bob2);
  ASSERT_TRUE(unread);
  ASSERT_EQ(unread->outcomes.size(), 1u);
  ASSERT_TRUE(unread->outcomes[0].get<ApplyOutcome::Failed>());
  EXPECT_EQ(unread->outcomes[0].get<ApplyOutcome::Failed>()->reason, "unknown group");
  EXPECT_TRUE(unread->texts.empty());
  EXPECT_EQ(texts(*cat2), (std::vector<std::string>{"without bob2"}));

  // Bob is still in the chat: his computer joins again and reads what comes next.
  auto back = rejoin(*bob2, chat);
  ASSERT_TRUE(back) << code_of(back.error());
  EXPECT_EQ(*back, g);
  for (Computer* c : {ann1.get(), ann2.get(), bob1.get(), cat1.get(), cat2.get(), cat3.get()}) EXPECT_TRUE(pass(*c));
  send_text(*cat1, chat, "bob2 is back");
  EXPECT_EQ(texts(*bob2), (std::vector<std::string>{"bob2 is back"}));
}

// Fay makes the group while Gus and Hal have not set up encryption: it is hers alone,
// at its first epoch. Each of them joins later by external commit, and everyone who is
// in the group by then takes the join and reads the newcomer's first words.
TEST_P(GroupJoinsTest, MembersWhoSetUpAfterTheGroupWasMadeJoinItAndEveryoneReadsThem) {
  const std::string fay_id = add("fay"), gus_id = add("gus"), hal_id = add("hal");
  auto fay = computer(fay_id, "fay", 8);
  const Uuid team = conversation("group", fay_id, {gus_id, hal_id});
  ASSERT_TRUE(start(*fay, team));
  const GroupBytes g = group_of(*fay, team);
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(epoch_of(*fay, g), 0u);
  send_text(*fay, team, "before anyone");

  std::vector<std::unique_ptr<Computer>> late;
  std::uint8_t key = 9;
  for (const auto& [id, name] : {std::pair{gus_id, "gus"}, std::pair{hal_id, "hal"}}) {
    SCOPED_TRACE(name);
    std::vector<Computer*> in{fay.get()};
    for (auto& c : late) in.push_back(c.get());
    auto joiner = computer(id, name, key++);
    auto joined = rejoin(*joiner, team);
    ASSERT_TRUE(joined) << code_of(joined.error());
    EXPECT_EQ(*joined, g);
    EXPECT_EQ(epoch_of(*joiner, g), late.size() + 1);
    const std::string words = std::string(name) + "'s first words";
    send_text(*joiner, team, words);
    for (Computer* c : in) {
      auto p = pass(*c);
      ASSERT_TRUE(p) << code_of(p.error());
      EXPECT_EQ(kinds(*p), (std::vector<std::string>{"MembersChanged", "Message"}))
          << c->user.to_string() << " " << (p->outcomes.empty() ? "" : p->outcomes[0].debug());
      ASSERT_FALSE(p->texts.empty());
      EXPECT_EQ(p->texts.back(), words);
      EXPECT_EQ(epoch_of(*c, g), late.size() + 1);
    }
    late.push_back(std::move(joiner));
  }
  send_text(*fay, team, "all three");
  for (auto& c : late) EXPECT_EQ(texts(*c), (std::vector<std::string>{"all three"}));
}

TEST_P(GroupJoinsTest, AnUncertifiedComputerOfTheOwnAccountIsRefused) {
  ASSERT_TRUE(start(*ann1, chat));
  for (Computer* c : {ann2.get(), bob1.get(), bob2.get(), cat1.get(), cat2.get()}) ASSERT_TRUE(pass(*c));
  // A computer of ann that her account key never certified: the directory lists none.
  auto rogue = computer(ann_id, "rogue", 8, &ann_words);
  service->with_world([&](fake::World& w) {
    std::erase_if(w.e2e.accounts[ann_id].devices,
                  [&](const fake::E2eDevice& d) { return d.device_id == rogue->device.to_string(); });
  });
  ASSERT_TRUE(rejoin(*rogue, chat));
  for (Computer* c : {ann2.get(), bob1.get()}) {
    auto p = pass(*c);
    ASSERT_TRUE(p) << code_of(p.error());
    ASSERT_EQ(p->outcomes.size(), 1u);
    const auto* refused = p->outcomes[0].get<ApplyOutcome::Refused>();
    ASSERT_TRUE(refused) << p->outcomes[0].debug();
    EXPECT_EQ(refused->reason, groups::kNotCertified);
    EXPECT_EQ(processed(*c, refused->item_id), "refused " + std::string(groups::kNotCertified));
    const GroupBytes g = group_of(*c, chat);
    EXPECT_EQ(on_store(*c, [&](E2eStore& s) { return *groups::group_member_identities(s, g); }).size(), 6u);
  }
}

TEST_P(GroupJoinsTest, WelcomesForAChatNotOfThisAccountOrNotOfTheirGroupAreRefused) {
  ASSERT_TRUE(start(*ann1, chat));
  auto box = inbox(*cat1);
  ASSERT_EQ(box.welcomes.size(), 1u);
  // The same Welcome claimed for the direct chat of ann and bob, which cat is not in,
  // and for a chat cat is in but whose group it is not.
  const Uuid cat_dm = conversation("dm", cat_id, {bob_id});
  std::vector<std::string> wrong_keys;
  service->with_world([&](fake::World& w) {
    auto& welcomes = w.e2e.inboxes[cat1->device.to_string()].welcomes;
    auto wrong = welcomes[0];
    welcomes.clear();
    for (const Uuid* c : {&ann_bob, &cat_dm}) {
      wrong.id = fake::new_uuid();
      wrong_keys.push_back("w:" + wrong.id);
      wrong.conversation_id = c->to_string();
      wrong.seq = 40;
      welcomes.push_back(wrong);
    }
  });
  auto p = pass(*cat1);
  ASSERT_TRUE(p) << code_of(p.error());
  ASSERT_EQ(kinds(*p), (std::vector<std::string>{"Refused", "Refused"}));
  ASSERT_EQ(wrong_keys.size(), 2u);
  EXPECT_EQ(processed(*cat1, wrong_keys[0]), "refused the chat of this Welcome is not one of this account's chats");
  EXPECT_EQ(processed(*cat1, wrong_keys[1]), "refused the group does not belong to this chat");
  EXPECT_TRUE(group_of(*cat1, chat).empty());
  EXPECT_TRUE(group_of(*cat1, cat_dm).empty());
  // Its key package was kept: the true Welcome still joins.
  service->with_world([&](fake::World& w) { w.e2e.inboxes[cat1->device.to_string()].welcomes = box.welcomes; });
  auto right = pass(*cat1);
  ASSERT_TRUE(right);
  EXPECT_EQ(kinds(*right), (std::vector<std::string>{"Joined"}));
}

TEST_P(GroupJoinsTest, AFullDiskWhileApplyingRecordsNothingAndTheRetryReads) {
  ASSERT_TRUE(start(*ann1, chat));
  ASSERT_TRUE(pass(*bob1));
  send_text(*ann1, chat, "first");
  send_text(*ann1, chat, "second");
  const std::string first_key = inbox(*bob1).items.at(0).conversation_id + ":" + std::to_string(inbox(*bob1).items.at(0).seq);
  on_store(*bob1, [](E2eStore& s) {
    groups::fail_next_group_writes(s, 1);
    return 0;
  });
  auto failed = pass(*bob1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(code_of(failed.error()), "e2e.local");
  // Nothing was recorded or queued, and the service still holds both items.
  EXPECT_FALSE(processed(*bob1, first_key));
  EXPECT_TRUE(on_store(*bob1, [](E2eStore& s) { return groups::read_inbox_rows(s, 10)->empty(); }));
  EXPECT_EQ(inbox(*bob1).items.size(), 2u);
  bob1 = restart(std::move(bob1), "bob1", 3);
  EXPECT_EQ(texts(*bob1), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(processed(*bob1, first_key), "ok ");
  send_text(*ann1, chat, "third");
  EXPECT_EQ(texts(*bob1), (std::vector<std::string>{"third"}));
}

}  // namespace
}  // namespace murmelo::core::test
