#pragma once
// The update check: the release document at the configured endpoint, the package of a
// newer version downloaded, kept and its minisign signature checked against the
// configured public key, through the descriptor the installer is later started from.
// Also whether the running version is below the lowest one the service accepts.
// Nothing installs during the check: the ready package waits for update_restart or the
// ordinary exit, so the program never ends under the user's hands.
//
// Threading: check_for_update runs on the async runtime; file work on the blocking pool.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "shell/repeated.h"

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
// over the trusted comment, which it returns.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                        std::string_view signature_file);
// The version a trusted comment names ("version:0.6.0" among its tab- or space-separated
// fields), if any.
std::optional<std::string> trusted_comment_version(std::string_view comment);

// A verified package kept for installing: the open read-only descriptor its signature
// was checked through, the version it installs and where it lies.
class ReadyPackage {
 public:
  ReadyPackage(int fd, std::string version, std::filesystem::path path)
      : fd_(fd), version_(std::move(version)), path_(std::move(path)) {}
  ReadyPackage(ReadyPackage&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), version_(std::move(other.version_)), path_(std::move(other.path_)) {}
  ReadyPackage& operator=(ReadyPackage&& other) noexcept;
  ReadyPackage(const ReadyPackage&) = delete;
  ReadyPackage& operator=(const ReadyPackage&) = delete;
  ~ReadyPackage();

  int fd() const { return fd_; }
  const std::string& version() const { return version_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_;
  std::string version_;
  std::filesystem::path path_;
};

// The update waiting to be installed ("update" state of the program).
struct PendingUpdate {
  std::mutex mutex;
  std::optional<ReadyPackage> ready;
  bool started = false;
};

struct UpdateAnswer {
  std::string current;
  std::optional<std::string> version;
  bool critical = false;
  bool below = false;
};
std::string update_answer_json(const UpdateAnswer& answer);
// update_check's reply: update_answer_json.
std::string reply_text(const UpdateAnswer& answer);

struct UpdaterSettings {
  std::string endpoint;        // https://.../latest.json
  std::string public_key_b64;  // base64 of the minisign public-key file
  std::string current_version;
  std::string user_agent;
  std::string platform;              // the release document's platform key
  std::filesystem::path download_dir;  // where the verified package is kept
  murmelo::core::Runtime* runtime = nullptr;  // its blocking pool writes the package
  std::size_t max_package_bytes = 512u * 1024 * 1024;
  // The last failure said; without one every failure is news.
  std::shared_ptr<vy::shell::Repeated> failures;
};

// What the checks of one program run share, managed state: a feed that stays out of
// reach is said once.
struct UpdateChecks {
  std::shared_ptr<vy::shell::Repeated> failures = std::make_shared<vy::shell::Repeated>();
};

// A failed check: the dotted code the command rejects with and the text it logs.
struct UpdateFailure {
  std::string code;
  std::string text;
};

struct UpdateOutcome {
  UpdateAnswer answer;
  std::optional<ReadyPackage> package;  // set exactly when answer.version is
};

// The platform key of this build ("linux-x86_64", "linux-aarch64", ...).
std::string update_platform();
// Whether `endpoint` names a feed a release could be on: not one on the reserved test
// domains (".example", ".invalid", ".test", ".localhost"), which a build from the
// sources carries until it is given a real one.
bool is_real_update_feed(std::string_view endpoint);

// The whole check; a failure is logged ("update check failed") before it returns.
murmelo::core::Task<std::expected<UpdateOutcome, UpdateFailure>> check_for_update(
    UpdaterSettings settings, std::optional<std::string> required);

// Runs the package's installer, detached from this process, from the package's own
// descriptor (so the file checked is the file run); the error when it could not start.
std::expected<void, std::string> start_installer(const ReadyPackage& package);

// At update_restart or the ordinary exit: starts the waiting update's installer once.
// False when none waits; a failure to start is logged.
bool install_pending_update(PendingUpdate& pending);

}  // namespace vy::desktop
