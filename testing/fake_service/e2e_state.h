#pragma once
// The fake service's end-to-end side: each account's one account key, its devices with
// their certificates, the unclaimed key packages of each device and the recovery record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vy::testing::fake {

struct E2eDevice {
  std::string device_id;
  std::uint16_t suite = 1;
  std::vector<std::uint8_t> signature_key;
  std::vector<std::uint8_t> certificate;
  bool revoked = false;
  std::vector<std::vector<std::uint8_t>> key_packages;
};

struct E2eAccount {
  std::optional<std::vector<std::uint8_t>> account_key;
  std::string account_key_id;
  std::vector<E2eDevice> devices;  // current and revoked, in registration order
  std::optional<std::vector<std::uint8_t>> recovery_blob;
  std::int64_t recovery_version = 0;
};

struct E2eWorld {
  std::string mode = "dms";  // "off", "dms" or "all"
  bool required = false;
  std::uint16_t suite = 1;
  std::size_t max_key_packages = 100;
  std::map<std::string, E2eAccount> accounts;  // by user id
};

}  // namespace vy::testing::fake
