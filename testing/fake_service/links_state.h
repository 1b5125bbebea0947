#pragma once
// The fake service's link relay: one record per linking attempt, made by the computer
// being linked, with the opaque frames both computers post, numbered by the relay.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vy::testing::fake {

struct RelayFrame {
  std::int64_t seq = 0;
  std::string from_device;  // never answered back to the device that posted it
  std::vector<std::uint8_t> blob;
};

struct RelayLink {
  std::string id;
  std::string user_id;
  std::string new_device_id;
  std::string device_name;
  std::string platform;
  bool answered = false;
  std::chrono::system_clock::time_point created;
  std::chrono::system_clock::time_point expires;
  std::vector<RelayFrame> frames;
  std::string old_device;  // the first other computer that posted
  std::map<std::string, std::int64_t> read_up_to;  // by device: the newest frame it was given
};

struct LinksWorld {
  std::map<std::string, RelayLink> links;  // by id
  std::int64_t next_seq = 1;
  std::chrono::seconds lifetime{600};
  // An account with this many unexpired links refuses another ("e2e.too_many_links").
  std::size_t max_open = 5;
  // Frames a link holds unread by the other side before "e2e.link_busy".
  std::size_t max_unread = 64;
  // Faults: the next n frame posts answer "e2e.link_busy".
  int busy_posts = 0;
};

}  // namespace vy::testing::fake
