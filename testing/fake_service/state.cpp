/*
 * Looks up members, accounts, live connections and contacts by scanning or by map key. The
 * pointers lead into the model itself, null when nothing matches, so one into a member list goes
 * stale once that vector changes size.
 */
#include "fake_service/state.h"

namespace vy::testing::fake {

Member* Conversation::member(const std::string& user_id) {
  for (auto& m : members) {
    if (m.user_id == user_id) return &m;
  }
  return nullptr;
}

const Member* Conversation::member(const std::string& user_id) const {
  for (const auto& m : members) {
    if (m.user_id == user_id) return &m;
  }
  return nullptr;
}

const Account* World::account(const std::string& id) const {
  auto it = accounts.find(id);
  return it == accounts.end() ? nullptr : &it->second;
}

Account* World::account(const std::string& id) {
  auto it = accounts.find(id);
  return it == accounts.end() ? nullptr : &it->second;
}

const Account* World::account_by_login(const std::string& login) const {
  const std::string wanted = lower_ascii(login);
  for (const auto& [id, a] : accounts) {
    // A deleted account can still sit in the map; skipping it keeps its name and address from
    // matching.
    if (a.deleted) continue;
    // Only the login is lowered, so a username must be stored in lower case to be found.
    if (a.username == wanted) return &a;
    if (a.email && lower_ascii(*a.email) == wanted) return &a;
  }
  return nullptr;
}

bool World::online(const std::string& user_id) const {
  for (const auto& [id, c] : realtime) {
    if (c.user_id == user_id) return true;
  }
  return false;
}

std::set<std::string> World::contacts_of(const std::string& user_id) const {
  std::set<std::string> out;
  for (const auto& [id, c] : conversations) {
    if (!c.member(user_id)) continue;
    for (const auto& m : c.members) {
      if (m.user_id != user_id) out.insert(m.user_id);
    }
  }
  return out;
}

}  // namespace vy::testing::fake
