#pragma once
// What the fake service keeps between runs of vy-fake-service --state DIR: everything
// its model holds (accounts, sessions, chats and messages, files, encryption records,
// stickers, spaces, ...), so that a restart finds what the users left.
//
// In DIR: state.json, the model with each file's bytes named rather than held; files/,
// those bytes, one file each, named by the SHA-256 of what they hold (names the service
// makes, never taken from a request); last_used.json, each session's last use, which
// every request stamps and which so rewrites only that small file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fake_service/service.h"
#include "fake_service/state.h"

namespace vy::testing::fake {

enum class StateLoad { loaded, not_a_state, other_version };

// The whole model as one text, files' bytes within it (for a test, or a state without
// a folder).
std::string world_state_json(const World& world);
// Replaces `world` with the kept one. `world` stays untouched when the text is not a
// state this program wrote, or one written by a build whose model differs.
StateLoad load_world_state(World& world, std::string_view text);

// A string kept as a file at the last save: what it held, cheaply told, and its name.
struct KeptFileSeen {
  std::uint64_t quick = 0;
  std::string name;
};

class StateFolder {
 public:
  explicit StateFolder(std::filesystem::path dir);

  std::filesystem::path state_file() const { return dir_ / "state.json"; }
  // Reads the kept state into `world` (a state an older build wrote, files' bytes within
  // it, too); `world` stays untouched unless it answers loaded.
  StateLoad load(World& world);
  // Writes what changed since the last save or load: new files first, then state.json
  // when the model changed, then last_used.json when a session's last use did; files no
  // state refers to any more go last. Nothing is read when the model was not touched.
  // Uploads still coming in are kept with their bytes only `at_end` (the run's last
  // save). The error names what failed; what was kept before stays whole.
  std::expected<void, std::string> save(Service& service, bool at_end = false);

 private:
  std::filesystem::path dir_;
  // Of the strings held as files at the last save: where they were and what they
  // held, so that an unchanged one is not digested again.
  std::map<std::pair<const char*, std::size_t>, KeptFileSeen> seen_;
  std::set<std::string> on_disk_;    // files this run knows are written whole
  std::set<std::string> referenced_; // by the state last written or loaded
  std::string saved_state_;
  std::string saved_used_;
  std::uint64_t saved_locks_ = 0;
  bool saved_any_ = false;
};

}  // namespace vy::testing::fake
