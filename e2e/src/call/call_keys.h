#pragma once
// A call's media keys: one base key exported from the chat's group for the call, and
// from it one sender key per member device. Every member device derives the same list
// for the same group, epoch and call. Both run on the caller's open e2e.db connection
// while it holds the engine lock.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e_error/e2e_error.h"
#include "mls/group.h"
#include "sqlite/database.h"

namespace murmelo::e2e::call {

inline constexpr std::size_t kCallKeySize = 32;
// The labels of the two derivations, fixed forever: changing one splits a call.
inline constexpr std::string_view kBaseKeyLabel = "vy call base key v1";  // 19 bytes
inline constexpr std::string_view kSenderKeyLabel = "vy call sender v1";  // 17 bytes
static_assert(kBaseKeyLabel.size() == 19 && kSenderKeyLabel.size() == 17);

// A fixed-size key that is zeroed when it goes.
struct CallKey32 {
  std::array<std::uint8_t, kCallKeySize> bytes{};
  CallKey32() = default;
  CallKey32(const CallKey32&) = delete;
  CallKey32& operator=(const CallKey32&) = delete;
  CallKey32(CallKey32&& o) noexcept : bytes(o.bytes) { o.wipe(); }
  CallKey32& operator=(CallKey32&& o) noexcept {
    bytes = o.bytes;
    o.wipe();
    return *this;
  }
  ~CallKey32() { wipe(); }
  void wipe();
};

struct CallSenderKey {
  std::string user_id;
  std::string device_id;
  CallKey32 key;
};

struct CallBaseKey {
  std::uint64_t epoch = 0;
  CallKey32 key;
};

// The group's exporter with the call id (lowercase UUID text) as its context.
E2eResult<CallBaseKey> call_base_key(sqlite::Database& db, mls::BytesView group_id, std::string_view call_id);

// One key per member in leaf order; the device id alone names the key.
E2eResult<std::vector<CallSenderKey>> call_sender_keys(sqlite::Database& db, mls::BytesView group_id,
                                                       const CallKey32& base_key);

// The sender key of one device under a base key.
CallKey32 sender_key_for(const CallKey32& base_key, std::string_view device_id);

}  // namespace murmelo::e2e::call
