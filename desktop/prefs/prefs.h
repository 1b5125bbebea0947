#pragma once
// The small preference files the start-up reads: notifications.json (NotifyPrefs) and
// general.json (the general preferences), and the device name from the host name.
// A file is one JSON object, or an array of the values in field order; anything else,
// a key given twice or a value of the wrong type makes it unusable (defaults apply).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vy::desktop {

enum class NotifyMode { all, direct_and_mentions, nothing };
enum class NotifyShow { nothing, sender, message };

struct NotifyPrefs {
  bool desktop = true;
  NotifyMode mode = NotifyMode::all;
  bool sound = true;
  NotifyShow show = NotifyShow::nothing;
  std::optional<std::int64_t> paused_until;
  bool quiet = false;
  std::uint16_t quiet_from = 1320;
  std::uint16_t quiet_to = 480;
  bool operator==(const NotifyPrefs&) const = default;
};

// nullopt when the text is unusable.
std::optional<NotifyPrefs> parse_notify_prefs(std::string_view text);
// The file's preferences, or the defaults when it is missing or unusable.
NotifyPrefs read_notify_prefs(const std::filesystem::path& path);
std::string notify_prefs_to_json(const NotifyPrefs& prefs);

struct GeneralPrefs {
  bool start_hidden = false;
  bool tray = true;
  bool operator==(const GeneralPrefs&) const = default;
};
std::optional<GeneralPrefs> parse_general_prefs(std::string_view text);

// Creates the file's folders, writes `json` to the path with the extension "json.tmp"
// and renames that over `path`. The error is the failing step's text; a failed write
// leaves the old file as it was (and the temporary file behind).
std::expected<void, std::string> write_json_atomically(const std::filesystem::path& path,
                                                       std::string_view json);
// {"start_hidden":..,"tray":..} through write_json_atomically.
std::expected<void, std::string> save_general_prefs(const GeneralPrefs& prefs,
                                                    const std::filesystem::path& path);
// notifications.json through write_json_atomically.
std::expected<void, std::string> save_notify_prefs_file(const NotifyPrefs& prefs,
                                                        const std::filesystem::path& path);

// The device name from the host name: control characters removed, white space trimmed,
// "Desktop" when nothing is left, at most 64 characters. Invalid UTF-8 counts as empty.
std::string device_name_from(std::string_view host_name);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

}  // namespace vy::desktop
