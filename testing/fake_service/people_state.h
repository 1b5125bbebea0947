#pragma once
// What the fake service keeps for people and safety: each account's blocked people
// and contacts, and the reports it received. Part of the model, under its lock.

#include <map>
#include <optional>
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
struct Conversation;
struct Ctx;

// Whether either of the two has blocked the other.
bool blocked_between(const World& w, const std::string& a, const std::string& b);
// Whether `sender` may not write into the direct chat `c` because of a block.
bool blocked_in_dm(const World& w, const Conversation& c, const std::string& sender);
// Whether `blocker` has blocked `user`.
bool has_blocked(const World& w, const std::string& blocker, const std::string& user);
// The member of the direct chat `c` who blocked `sender`, if one did. The blocked
// person isn't told: their messages are kept for them alone and look sent.
std::optional<std::string> dm_blocker_of(const World& w, const Conversation& c, const std::string& sender);
// Whether a direct chat from `from` to `to` starts as a message request: they share no
// other chat and `to` has not added `from` to their contacts.
bool needs_request(const World& w, const std::string& from, const std::string& to);
// A message from the person a request was made to answers it: the request is accepted
// and both are told.
void answer_request_by_writing(Ctx& ctx, Conversation& c);

}  // namespace vy::testing::fake
