#pragma once
// The update check: the release document at the configured endpoint, the package of a
// newer version downloaded and its minisign signature checked against the configured
// public key before anything runs it, then the installer. Also whether the running
// version is below the lowest one the service accepts.
//
// Threading: check_for_update runs on the async runtime; file work on the blocking pool.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace vy::desktop {

// True when `current` orders before `required` (both trimmed, leading "v"s dropped,
// strict semantic versions); false when `required` is absent or either does not parse.
bool version_below(std::string_view current, std::optional<std::string_view> required);

// A minisign public key: its 8-byte key id and the Ed25519 key.
struct MinisignKey {
  std::vector<std::uint8_t> key_id;
  std::vector<std::uint8_t> public_key;
};
// From the key file's text ("untrusted comment: ..." then the key line) or the key line.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);
// Checks a minisign signature file's text over `data`: the key id, the signature (of
// the data, or of its BLAKE2b-512 for prehashed signatures) and the global signature
// over the trusted comment.
std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                 std::string_view signature_file);

struct UpdateAnswer {
  std::string current;
  std::optional<std::string> version;
  bool critical = false;
  bool below = false;
};
std::string update_answer_json(const UpdateAnswer& answer);

struct UpdaterSettings {
  std::string endpoint;        // https://.../latest.json
  std::string public_key_b64;  // base64 of the minisign public-key file
  std::string current_version;
  std::string user_agent;
  std::string platform;              // the release document's platform key
  std::filesystem::path download_dir;  // where the verified package is kept
  murmelo::core::Runtime* runtime = nullptr;  // its blocking pool writes the package
  std::size_t max_package_bytes = 512u * 1024 * 1024;
  // Starts the verified package's installer; on success the program is ending.
  std::function<std::expected<void, std::string>(const std::filesystem::path&)> install;
};

// The platform key of this build ("linux-x86_64", "linux-aarch64", ...).
std::string update_platform();

// The whole check; the error is the text the command rejects with.
murmelo::core::Task<std::expected<UpdateAnswer, std::string>> check_for_update(
    UpdaterSettings settings, std::optional<std::string> required);

// Runs the verified installer detached from this process.
std::expected<void, std::string> start_installer(const std::filesystem::path& package);

}  // namespace vy::desktop
