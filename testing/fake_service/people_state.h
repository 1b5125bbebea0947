#pragma once
// What the fake service keeps for people and safety: each account's blocked people
// and contacts, and the reports it received. Part of the model, under its lock.

#include <map>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

namespace vy::testing::fake {

struct ContactEntry {
  std::string user_id;
  std::string added_at;
};

struct PeopleWorld {
  // Blocker -> blocked -> when.
  std::map<std::string, std::map<std::string, std::string>> blocks;
  // Owner -> the people they added, in the order added.
  std::map<std::string, std::vector<ContactEntry>> contacts;
  // Reports as received, with "reporter" added.
  std::vector<boost::json::object> reports;
};

struct World;

// Whether either of the two has blocked the other.
bool blocked_between(const World& w, const std::string& a, const std::string& b);

}  // namespace vy::testing::fake
