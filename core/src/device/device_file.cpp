/*
 * Keeps the device identity in a small JSON file and builds from it the descriptor sent at
 * sign-in. Parsing is all or nothing: one bad part makes the whole text count as no device file,
 * which the path-based reader turns into an empty record. Changes read the file afresh, alter the
 * record and write it back whole, so two writers must not overlap. A separate marker file, whose
 * mere existence is the answer, notes a sign-out from elsewhere.
 */
#include "device/device_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "files/atomic_write.h"
#include "json/text_reader.h"
#include "logging/log.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::device";

std::optional<Uuid> read_uuid(json::TextReader& src) {
  auto text = src.read_string_view();
  if (!text) return std::nullopt;
  return Uuid::parse(*text);
}

// Fails on the first key or value that is not a UUID. Entries read before that stay in `out`,
// which does no harm because the caller then drops the whole record.
bool read_by_user(json::TextReader& src, std::map<Uuid, Uuid>& out) {
  auto kind = src.peek();
  if (!kind || *kind != json::Kind::object || !src.begin_object()) return false;
  for (;;) {
    auto key = src.next_key();
    if (!key) return false;
    // The outer value says whether reading worked, the inner one whether a key is left; an empty
    // inner value is the end of the object.
    if (!*key) return true;
    auto user = Uuid::parse(**key);
    if (!user) return false;
    auto k = src.peek();
    if (!k || *k != json::Kind::string) return false;
    auto device = read_uuid(src);
    if (!device) return false;
    out.insert_or_assign(*user, *device);  // a repeated user: the later value wins
  }
}

void warn_not_saved(const std::string& error) {
  logging::logger(kTarget)->warn("could not save the device id error={}", error);
}

}  // namespace

std::optional<DeviceFile> read_device_file_text(std::string_view text) {
  json::TextReader src(text, json::Rules::service);
  DeviceFile file;
  auto kind = src.peek();
  if (!kind || *kind != json::Kind::object || !src.begin_object()) return std::nullopt;
  bool seen_id = false;
  bool seen_map = false;
  for (;;) {
    auto key = src.next_key();
    if (!key) return std::nullopt;
    if (!*key) break;
    if (**key == "device_id") {
      // Either known key may appear once; a repeat rejects the text, unlike a repeated user inside
      // by_user.
      if (seen_id) return std::nullopt;
      seen_id = true;
      auto k = src.peek();
      if (!k) return std::nullopt;
      // Null is a valid value and means no current device, as device_file_json writes it; a string
      // that is not a UUID is an error instead.
      if (*k == json::Kind::null) {
        if (!src.read_null()) return std::nullopt;
        file.device_id.reset();
      } else if (*k == json::Kind::string) {
        file.device_id = read_uuid(src);
        if (!file.device_id) return std::nullopt;
      } else {
        return std::nullopt;
      }
    } else if (**key == "by_user") {
      if (seen_map) return std::nullopt;
      seen_map = true;
      if (!read_by_user(src, file.by_user)) return std::nullopt;
    } else if (!src.skip()) {
      return std::nullopt;
    }
  }
  // Checks the end of the input after the object is closed.
  if (!src.finish()) return std::nullopt;
  return file;
}

DeviceFile parse_device_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return read_device_file_text(text).value_or(DeviceFile{});
}

std::string device_file_json(const DeviceFile& file) {
  json::Writer w;
  w.begin_object();
  w.key("device_id");
  if (file.device_id)
    w.string(file.device_id->to_string());
  else
    w.null();
  w.key("by_user");
  w.begin_object();
  for (const auto& [user, device] : file.by_user) {
    w.key(user.to_string());
    w.string(device.to_string());
  }
  w.end_object();
  w.end_object();
  return w.take();
}

void save_device_file(const std::filesystem::path& path, const DeviceFile& file) {
  if (auto saved = murmelo::files::write_atomically(path, device_file_json(file)); !saved)
    warn_not_saved(saved.error());
}

void remember_user_device(const std::filesystem::path& path, const Uuid& user, const Uuid& device) {
  DeviceFile file = parse_device_file(path);
  auto it = file.by_user.find(user);
  // Both places must already agree to skip the write. If the user's entry matches but another
  // account's device is current, the file is still rewritten to switch the current id.
  if (file.device_id == device && it != file.by_user.end() && it->second == device) return;
  file.device_id = device;
  file.by_user.insert_or_assign(user, device);
  save_device_file(path, file);
}

void forget_user_device(const std::filesystem::path& path, const Uuid& user,
                        const std::optional<Uuid>& device) {
  DeviceFile file = parse_device_file(path);
  std::optional<Uuid> to_clear = device;
  if (auto it = file.by_user.find(user); it != file.by_user.end()) {
    // The stored entry outranks the argument. With D1 current, the user mapped to D2 and D1 passed
    // in, only the entry for D2 goes and D1 stays current.
    to_clear = it->second;
    file.by_user.erase(it);
  }
  if (to_clear && file.device_id == to_clear) file.device_id.reset();
  save_device_file(path, file);
}

DeviceDescriptor device_descriptor(const DeviceInfo& info) {
  const DeviceFile file = parse_device_file(info.path);
  DeviceDescriptor d;
  d.id = file.device_id;
  for (const auto& [user, device] : file.by_user) {
    // The cap counts ids taken, not entries looked at, so the skipped current id uses no place: of
    // 18 entries with one current, the first 16 others in user id order are sent.
    if (d.known_ids.size() == kMaxKnownDeviceIds) break;
    if (file.device_id == device) continue;
    d.known_ids.push_back(device);
  }
  d.name = info.name;
  d.platform = DevicePlatform::linux;
  d.app_version = info.app_version;
  return d;
}

std::string_view platform_text(DevicePlatform platform) {
  switch (platform) {
    case DevicePlatform::windows: return "windows";
    case DevicePlatform::macos: return "macos";
    case DevicePlatform::linux: return "linux";
    case DevicePlatform::ios: return "ios";
    case DevicePlatform::android: return "android";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "linux";
}

void write_device_descriptor_json(json::Writer& w, const DeviceDescriptor& d) {
  w.begin_object();
  if (d.id) {
    w.key("id");
    w.string(d.id->to_string());
  }
  if (!d.known_ids.empty()) {
    w.key("known_ids");
    w.begin_array();
    for (const auto& id : d.known_ids) w.string(id.to_string());
    w.end_array();
  }
  w.key("name");
  w.string(d.name);
  w.key("platform");
  w.string(platform_text(d.platform));
  w.key("app_version");
  w.string(d.app_version);
  w.end_object();
}

namespace {
std::filesystem::path elsewhere_path(const std::filesystem::path& device_path) {
  return device_path.parent_path() / "signed-out-elsewhere.json";
}
}  // namespace

void mark_signed_out_elsewhere(const std::filesystem::path& device_path, bool marked) {
  const auto path = elsewhere_path(device_path);
  if (marked) {
    if (auto saved = murmelo::files::write_atomically(path, "{\"by_another_device\":true}"); !saved)
      logging::logger(kTarget)->warn("could not note the sign-out from another device error={}", saved.error());
    return;
  }
  std::error_code ec;
  // Removing a file that is not there sets no error, so clearing an absent mark is silent.
  std::filesystem::remove(path, ec);
  if (ec) logging::logger(kTarget)->warn("could not clear the note of a sign-out error={}", ec.message());
}

bool signed_out_elsewhere(const std::filesystem::path& device_path) {
  std::error_code ec;
  // The error_code overload returns false on failure instead of throwing, so the error itself is
  // not looked at.
  return std::filesystem::exists(elsewhere_path(device_path), ec);
}

std::string device_descriptor_json(const DeviceDescriptor& descriptor) {
  json::Writer w;
  write_device_descriptor_json(w, descriptor);
  return w.take();
}

}  // namespace murmelo::core
