#pragma once
// The service's resumable uploads (tus 1.0.0) and the faults a test can set on them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vy::testing::fake {

struct Upload {
  std::string id;  // becomes the attachment id
  std::string owner;
  std::uint64_t length = 0;
  std::string bytes;  // received so far; its size is the offset
  std::map<std::string, std::string> metadata;  // decoded values
  bool deleted = false;
};

struct UploadFaults {
  // The next `wrong_offset_times` HEAD or PATCH answers give this offset instead.
  std::optional<std::uint64_t> wrong_offset;
  int wrong_offset_times = 0;
  // The next PATCH keeps only this many of its bytes and drops the connection.
  std::optional<std::uint64_t> cut_after;
};

struct UploadsWorld {
  std::map<std::string, Upload> uploads;  // by id
  UploadFaults faults;
};

}  // namespace vy::testing::fake
