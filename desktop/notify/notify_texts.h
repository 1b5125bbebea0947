#pragma once
// The texts and gates of OS notifications: paused and quiet hours, the preview level,
// titles and bodies of message and call notifications in English and Arabic (from the
// native texts), the sound name and the escaping for the notification server's body
// markup.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "events/chat_event.h"
#include "prefs/prefs.h"

namespace vy::desktop {

using murmelo::core::events::MessageSummary;
using murmelo::core::events::PreviewCap;

bool notifications_paused(const NotifyPrefs& prefs, std::int64_t unix_seconds);
bool in_quiet_hours(const NotifyPrefs& prefs, unsigned minute_of_day);

// The lower of the `show` preference and the device's preview cap.
NotifyShow effective_preview_level(NotifyShow show, PreviewCap cap);

// Fences removed, white space collapsed, at most 120 characters ("…" after 119).
std::string shorten_notification_text(std::string_view text);

std::optional<std::string> message_notification_body(const MessageSummary& summary, bool arabic);
std::string message_notification_title(NotifyShow level, const MessageSummary& summary, bool in_thread,
                                       bool arabic);
// A call's notification: the caller's name or the group's title, blanks and tabs
// trimmed ("Call" when none is left or previews show nothing), and what kind of call.
struct CallTexts {
  std::string title;
  std::string body;
};
CallTexts call_notification_texts(NotifyShow level, const std::optional<std::string>& name, bool video,
                                  bool group, bool arabic);

// The sound theme name for a chat's sound ("none": no sound; unknown: the default).
std::optional<std::string> notification_sound(std::string_view sound);

// Escapes &, <, >, " and ' for the body markup of the notification server.
std::string escape_notification_markup(std::string_view text);

}  // namespace vy::desktop
