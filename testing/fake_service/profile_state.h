#pragma once
// The service's own-profile rules and the processing of uploaded photos, with the knobs
// a test can turn.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <boost/json/object.hpp>

namespace vy::testing::fake {

struct Ctx;
struct Response;

struct HeldUsername {
  std::string owner;  // the account that gave it up
  std::string until;
};

// A function, not a list initialiser: see default_blocked_extensions in state.h.
inline std::set<std::string> default_reserved_names() { return {"all", "everyone", "admin", "support"}; }

struct ProfileWorld {
  // How long after a change the next one is refused ("user.username_too_soon"); zero: never.
  std::chrono::seconds username_cooldown{0};
  // How long a given-up name stays its old owner's.
  std::chrono::seconds username_hold{14 * 24 * 3600};
  std::map<std::string, HeldUsername> held;  // by name
  std::set<std::string> reserved = default_reserved_names();
  // Each finished upload answers "scanning" this many times before its verdict.
  int scan_polls = 1;
  std::map<std::string, int> polled;  // by attachment id
  // Attachments whose verdict a test forces ("infected", "deleted", "rejected", "scanning").
  std::map<std::string, std::string> verdicts;
};

// GET v1/attachments/{id} of the caller's own finished upload (not yet in a chat);
// none when it is not one.
std::optional<Response> own_upload_attachment(Ctx& ctx, const std::string& id);

}  // namespace vy::testing::fake
