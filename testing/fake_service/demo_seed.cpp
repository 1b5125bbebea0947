#include "fake_service/fake_service.h"

namespace vy::testing::fake {

std::vector<DemoAccount> seed_demo(Service& service) {
  // Demo data of the fake only: these accounts exist nowhere else.
  std::vector<DemoAccount> accounts = {
      {"alice", "alice@example.com", "alice-demo-1", "Alice Example"},
      {"bob", "bob@example.com", "bob-demo-1", "Bob Example"},
      {"carol", "carol@example.com", "carol-demo-1", "Carol Example"},
  };
  std::vector<std::string> ids;
  for (const auto& a : accounts) {
    // Kept from an earlier run (--state): the same account, so its sessions still hold.
    auto kept = service.with_world([&](World& w) -> std::optional<std::string> {
      if (const auto* existing = w.account_by_login(a.username)) return existing->id;
      return std::nullopt;
    });
    if (kept) {
      ids.push_back(*kept);
      continue;
    }
    NewAccount n;
    n.username = a.username;
    n.display_name = a.display_name;
    n.email = a.email;
    n.password = a.password;
    ids.push_back(service.add_account(n));
  }
  NewConversation dm;
  dm.kind = "dm";
  dm.created_by = ids[0];
  dm.member_ids = {ids[1]};
  const std::string dm_id = service.add_conversation(dm);
  service.post_text(dm_id, ids[0], "Hi Bob! This chat runs on the local fake service.");
  service.post_text(dm_id, ids[1], "Hi Alice, I can read you.");

  NewConversation group;
  group.kind = "group";
  group.title = "Demo group";
  group.created_by = ids[0];
  group.member_ids = {ids[1], ids[2]};
  const std::string group_id = service.add_conversation(group);
  service.post_text(group_id, ids[2], "Welcome to the demo group.");

  // A group takes encryption only when a program creates it (in mode "all"): the
  // service cannot start one, so it seeds no group that would claim to be encrypted.
  return accounts;
}

}  // namespace vy::testing::fake
