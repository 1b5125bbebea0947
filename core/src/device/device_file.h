#pragma once
// This computer's device identity: device.json (the current device id and the id each
// account was given here) and the descriptor that sign-in sends to the service.
//
// Threading: plain blocking file operations on the calling thread, no lock of their
// own; the callers that write hold the session guard, which keeps writes apart.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/uuid.h"
#include "json/writer.h"

namespace murmelo::core {

using json::Uuid;

// The core client's device record, fixed when the core is built.
struct DeviceInfo {
  std::filesystem::path path;  // device.json in the data folder
  std::string name;
  std::string app_version;
};

struct DeviceFile {
  std::optional<Uuid> device_id;
  std::map<Uuid, Uuid> by_user;  // user id -> device id, ascending by the id's bytes
  friend bool operator==(const DeviceFile&, const DeviceFile&) = default;
};

enum class DevicePlatform { windows, macos, linux, ios, android };

struct DeviceDescriptor {
  std::optional<Uuid> id;
  std::vector<Uuid> known_ids;  // at most kMaxKnownDeviceIds
  std::string name;
  DevicePlatform platform = DevicePlatform::linux;
  std::string app_version;
  friend bool operator==(const DeviceDescriptor&, const DeviceDescriptor&) = default;
};

inline constexpr std::size_t kMaxKnownDeviceIds = 16;

// Never fails: a missing, unreadable or malformed file is the empty DeviceFile.
DeviceFile parse_device_file(const std::filesystem::path& path);
// The file's text; nullopt when it does not read as a device file.
std::optional<DeviceFile> read_device_file_text(std::string_view text);
std::string device_file_json(const DeviceFile& file);

// Writes NAME.json.tmp and renames it over the file; a failure is logged, not returned.
void save_device_file(const std::filesystem::path& path, const DeviceFile& file);

// Records `device` for `user` and makes it the current id (no write when already so).
void remember_user_device(const std::filesystem::path& path, const Uuid& user, const Uuid& device);
// Removes `user`'s entry; the current id is cleared when it equals the removed id (or
// `device`, when the user had no entry). Always rewrites the file.
void forget_user_device(const std::filesystem::path& path, const Uuid& user,
                        const std::optional<Uuid>& device);

// Whether this computer's last session was signed out by another of the account's
// computers (the service answered "auth.session_revoked"), so that the next start can
// say why its history is gone. A file beside device.json; cleared by the next sign-in.
// Failures are logged, not returned; an unreadable folder reads as not marked.
void mark_signed_out_elsewhere(const std::filesystem::path& device_path, bool marked);
bool signed_out_elsewhere(const std::filesystem::path& device_path);

DeviceDescriptor device_descriptor(const DeviceInfo& info);

std::string_view platform_text(DevicePlatform platform);
// {"id"?, "known_ids"?, "name", "platform", "app_version"}: id and known_ids left out
// when there are none.
void write_device_descriptor_json(json::Writer& w, const DeviceDescriptor& descriptor);
std::string device_descriptor_json(const DeviceDescriptor& descriptor);

}  // namespace murmelo::core
