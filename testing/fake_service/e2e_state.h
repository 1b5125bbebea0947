#pragma once
// The fake service's end-to-end side: each account's one account key, its devices with
// their certificates, the unclaimed key packages of each device and the recovery record;
// each chat's group with its accepted commits, and each device's inbox.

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
  std::string created_at;
  // The computer as its session named it when it registered: still known once signed out.
  std::string name;
  std::string platform;
  std::string app_version;
};

struct E2eAccount {
  std::optional<std::vector<std::uint8_t>> account_key;
  std::string account_key_id;
  std::vector<E2eDevice> devices;  // current and revoked, in registration order
  std::optional<std::vector<std::uint8_t>> recovery_blob;
  std::int64_t recovery_version = 0;
};

// A chat's group as the service orders it: one accepted commit per epoch.
struct E2eGroup {
  std::vector<std::uint8_t> group_id;
  std::uint16_t suite = 1;
  std::int64_t epoch = 0;
  std::vector<std::uint8_t> start_commit;  // empty for a start that added nobody
  // The accepted commit of each epoch, by the epoch it was made in.
  std::map<std::int64_t, std::vector<std::uint8_t>> commits;
  std::optional<std::vector<std::uint8_t>> group_info;
};

struct E2eInboxItem {
  std::string conversation_id;
  std::int64_t seq = 0;
  std::string kind;  // "commit" or "application"
  std::int64_t epoch = 0;
  std::string sender_id;
  std::string sender_device_id;
  std::vector<std::uint8_t> data;
  std::optional<std::string> client_msg_id;
  std::string created_at;
  std::optional<std::string> message_id;
  std::optional<std::int64_t> message_seq;
};

struct E2eWelcome {
  std::string id;
  std::string conversation_id;
  std::int64_t seq = 0;
  std::int64_t epoch = 0;
  std::vector<std::uint8_t> data;
};

struct E2eDeviceInbox {
  std::vector<E2eInboxItem> items;
  std::vector<E2eWelcome> welcomes;
};

// The answer to a posted encrypted message, kept so that a repeated post of the same
// client message id gets it again.
struct E2ePosted {
  std::int64_t seq = 0;
  std::optional<std::string> message_id;
  std::optional<std::int64_t> message_seq;
  std::string created_at;
};

struct E2eWorld {
  std::string mode = "dms";  // "off", "dms" or "all"; "none": no configuration at all
  bool required = false;
  std::uint16_t suite = 1;
  std::size_t max_key_packages = 100;
  // The most items an inbox page holds, whatever the limit asked: a service may page
  // by fewer, and a test puts more than a page ahead with a few texts.
  std::size_t inbox_page = 200;
  std::map<std::string, E2eAccount> accounts;  // by user id
  std::map<std::string, E2eGroup> groups;        // by conversation id
  std::map<std::string, E2eDeviceInbox> inboxes;  // by device id
  std::map<std::string, E2ePosted> posted;        // by conversation id + client message id
  // Faults: the next n message answers leave out the message id, or its message_seq.
  int omit_message_id = 0;
  int omit_message_seq = 0;
};

}  // namespace vy::testing::fake
