#pragma once
// The service's policy for this client, read alike from GET v1/client/policy and from
// "policy.updated". Every field is present in memory: absent keys take the defaults
// below. The switches travel as words; only one word turns a switch away from its
// default, except three device rules, which fall to the restrictive choice on a word
// this client does not know (and log it), so a new word cannot loosen them.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace murmelo::core {

struct AppVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;
  friend auto operator<=>(const AppVersion&, const AppVersion&) = default;
};

// "1.2.3", "v1.2.3" (a lower-case v), white space around allowed; three parts of one
// to four digits each. None for any other text.
std::optional<AppVersion> parse_app_version(std::string_view text);
// "1.2.3", without leading zeros.
std::string to_string(const AppVersion& version);

// How much an OS notification may show.
enum class PushPreviewMax { none, name, full };
constexpr auto json_enum(json::Tag<PushPreviewMax>) {
  return json::enumeration<PushPreviewMax>(
      "PushPreviewMax",
      {{PushPreviewMax::none, "none"}, {PushPreviewMax::name, "name"}, {PushPreviewMax::full, "full"}});
}

namespace policy_words {

// A switch sent as a word; any other JSON kind, null included, fails.
template <class Words>
struct Switch {
  static constexpr std::string_view expected = "a switch word";
  template <class Src>
  static json::Result<void> read(Src& src, bool& out) {
    if (auto k = json::expect_kind(src, json::Kind::string, expected); !k) return k;
    auto word = src.read_string_view();
    if (!word) return std::unexpected(word.error());
    out = Words::value(*word);
    return {};
  }
  static void write(json::Writer& w, bool v) { w.string(v ? Words::yes : Words::no); }
};

// The restrictive choice for a word that none of the known ones is; logs it.
bool restrictive(std::string_view key, std::string_view word, bool choice);

struct OnUnlessOff {
  static constexpr std::string_view yes = "on", no = "off";
  static bool value(std::string_view w) { return w != "off"; }
};
struct OnlyOn {
  static constexpr std::string_view yes = "on", no = "off";
  static bool value(std::string_view w) { return w == "on"; }
};
// true: an app lock is required.
struct AppLock {
  static constexpr std::string_view yes = "required", no = "off";
  static bool value(std::string_view w) {
    if (w == "required") return true;
    if (w == "off" || w == "optional") return false;
    return restrictive("app_lock", w, true);
  }
};
// true: files may be saved to the device.
struct SaveToDevice {
  static constexpr std::string_view yes = "on", no = "off";
  static bool value(std::string_view w) {
    if (w == "on") return true;
    if (w == "off") return false;
    return restrictive("save_to_device", w, false);
  }
};
// true: screenshots are blocked.
struct Screenshots {
  static constexpr std::string_view yes = "blocked", no = "allowed";
  static bool value(std::string_view w) {
    if (w == "blocked") return true;
    if (w == "allowed") return false;
    return restrictive("screenshots", w, true);
  }
};

// Any JSON value: a text is read as a version (none when it is not one), every other
// value is read past and gives none. Never fails on a well-formed value.
struct MinVersion {
  static constexpr std::string_view expected = "any value";
  template <class Src>
  static json::Result<void> read(Src& src, std::optional<AppVersion>& out) {
    auto k = src.peek();
    if (!k) return std::unexpected(k.error());
    out.reset();
    if (*k != json::Kind::string) return src.skip();
    auto text = src.read_string_view();
    if (!text) return std::unexpected(text.error());
    out = parse_app_version(*text);
    return {};
  }
  static void write(json::Writer& w, const std::optional<AppVersion>& v) {
    if (v)
      w.string(to_string(*v));
    else
      w.null();
  }
};

}  // namespace policy_words

struct ClientPolicy {
  std::uint64_t max_offline_seconds = 0;
  bool read_receipts = true;
  bool calls = false;
  bool video_calls = false;  // offered only when calls are on too
  bool app_lock = false;     // an app lock is required on this device
  PushPreviewMax push_preview_max = PushPreviewMax::full;
  bool save_to_device = true;
  bool screenshots = false;  // screenshots are blocked
  std::uint64_t delete_window_seconds = 0;  // 0: no limit
  bool delete_chats_for_everyone = true;
  std::optional<AppVersion> desktop_min_version;
  std::uint32_t call_max_participants = 0;
  friend bool operator==(const ClientPolicy&, const ClientPolicy&) = default;
};
constexpr auto json_record(json::Tag<ClientPolicy>) {
  using P = ClientPolicy;
  namespace w = policy_words;
  using json::defaulted;
  using json::via;
  return json::record("ClientPolicy", json::required("max_offline_seconds", &P::max_offline_seconds),
                      via<w::Switch<w::OnUnlessOff>>(defaulted("read_receipts", &P::read_receipts)),
                      via<w::Switch<w::OnlyOn>>(defaulted("calls", &P::calls)),
                      via<w::Switch<w::OnlyOn>>(defaulted("video_calls", &P::video_calls)),
                      via<w::Switch<w::AppLock>>(defaulted("app_lock", &P::app_lock)),
                      defaulted("push_preview_max", &P::push_preview_max),
                      via<w::Switch<w::SaveToDevice>>(defaulted("save_to_device", &P::save_to_device)),
                      via<w::Switch<w::Screenshots>>(defaulted("screenshots", &P::screenshots)),
                      defaulted("delete_window_seconds", &P::delete_window_seconds),
                      via<w::Switch<w::OnUnlessOff>>(
                          defaulted("delete_chats_for_everyone", &P::delete_chats_for_everyone)),
                      via<w::MinVersion>(defaulted("desktop_min_version", &P::desktop_min_version)),
                      defaulted("call_max_participants", &P::call_max_participants));
}

// The answer text of GET v1/client/policy: the same rules as the event's data, and a
// key written twice fails.
json::Result<ClientPolicy> read_client_policy_json(std::string_view text);

}  // namespace murmelo::core
