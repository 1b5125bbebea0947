#pragma once
// What the fake service keeps for calls: every call by id, the media server it hands
// out, and the key epoch of each chat's calls that tests may move. Part of the model,
// under its lock.

#include <cstdint>
#include <map>
#include <string>

namespace vy::testing::fake {

struct Call;  // state.h

struct CallsWorld {
  std::map<std::string, Call> calls;
  // The media server's address in join answers.
  std::string media_url = "wss://media.invalid/rtc";
  // Conversation id -> the call key epoch the service reports.
  std::map<std::string, std::int64_t> epochs;
  std::uint32_t max_participants = 8;
};

}  // namespace vy::testing::fake
