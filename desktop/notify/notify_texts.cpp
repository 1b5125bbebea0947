/*
 * Decides whether a notification is held back and builds the words it shows. The gates and the
 * preview level are plain calculations on values passed in, with no clock or stored state read
 * here. Message bodies pass through unfence and then shorten_notification_text, while fixed
 * phrases come from native_text in the chosen language. Escaping is a separate last step: titles
 * and bodies are returned as plain text, and the caller applies escape_notification_markup where
 * markup is expected.
 */
#include "notify/notify_texts.h"

#include <fmt/format.h>

#include <vector>

#include "notify/native_texts.h"
#include "text/unicode_text.h"

namespace vy::desktop {
namespace {

// Takes 1 to 20 ASCII characters without spaces, so "c++", "c#" and "objective-c" pass while "int
// x;" fails.
bool is_language_tag(std::string_view line) {
  if (line.empty() || line.size() > 20) return false;
  for (char c : line) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '+' || c == '#' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Code blocks lose their fences and a first line that is empty or a language tag.
std::string unfence(std::string_view text) {
  constexpr std::string_view fence = "```";
  // Text without a fence is returned as it is, line breaks included; shorten_notification_text
  // collapses those later.
  if (text.find(fence) == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    auto open = text.find(fence, pos);
    if (open == std::string_view::npos) {
      out += text.substr(pos);
      break;
    }
    out += text.substr(pos, open - pos);
    auto start = open + fence.size();
    auto close = text.find(fence, start);
    // A fence that is never closed makes the rest of the text its block.
    auto block = text.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
    // The first line is dropped only when a line break ends it, so a one-line block holding just
    // "ls" keeps its word.
    if (auto nl = block.find('\n'); nl != std::string_view::npos) {
      auto first = murmelo::unicode::trim_lossy(block.substr(0, nl));
      if (first.empty() || is_language_tag(first)) block = block.substr(nl + 1);
    }
    // The spaces stand where the fences were, so words on either side don't run together. Doubled
    // spaces are harmless, since the caller collapses them.
    out += ' ';
    out += block;
    out += ' ';
    if (close == std::string_view::npos) break;
    pos = close + fence.size();
  }
  return out;
}

}  // namespace

// The end is exclusive: at the second paused_until itself notifications are on again. Without a
// value there is no pause.
bool notifications_paused(const NotifyPrefs& prefs, std::int64_t unix_seconds) {
  return prefs.paused_until && unix_seconds < *prefs.paused_until;
}

// The start minute is quiet and the end minute is not; equal ends mean no quiet hours. A range
// over midnight is split in two: from 1320 to 420, minute 1380 passes the first test and minute 60
// the second, while 420 is outside both.
bool in_quiet_hours(const NotifyPrefs& p, unsigned m) {
  if (!p.quiet || p.quiet_from == p.quiet_to) return false;
  if (p.quiet_from < p.quiet_to) return p.quiet_from <= m && m < p.quiet_to;
  return m >= p.quiet_from || m < p.quiet_to;
}

// Compares the two enums by number, so their levels must keep the same numeric order; a level
// added to one has to be matched in the other.
NotifyShow effective_preview_level(NotifyShow show, PreviewCap cap) {
  int a = static_cast<int>(show), b = static_cast<int>(cap);
  return static_cast<NotifyShow>(a < b ? a : b);
}

std::string shorten_notification_text(std::string_view text) {
  auto cps = murmelo::unicode::decode_utf8_lossy(unfence(text));
  std::vector<char32_t> joined;
  bool gap = false;
  for (char32_t c : cps) {
    if (murmelo::unicode::is_white_space(c)) {
      // A run of white space is only remembered here and written as one space before the next
      // visible character. Leading and trailing runs therefore leave nothing.
      gap = !joined.empty();
      continue;
    }
    if (gap) joined.push_back(' ');
    gap = false;
    joined.push_back(c);
  }
  std::string out;
  // The limit counts code points, not bytes: 120 two-byte Arabic letters still fit whole.
  if (joined.size() <= 120) {
    for (char32_t c : joined) murmelo::unicode::append_utf8(c, out);
    return out;
  }
  // With 121 characters the first 119 are kept, and the ellipsis makes 120. If the 119th is a
  // space it is dropped as well, so the ellipsis follows a word directly.
  std::size_t n = 119;
  while (n > 0 && murmelo::unicode::is_white_space(joined[n - 1])) --n;
  for (std::size_t i = 0; i < n; ++i) murmelo::unicode::append_utf8(joined[i], out);
  out += "\u2026";
  return out;
}

// The order of the tests is the priority: sticker, then text, then the message kind, then
// attachments. A photo with a caption thus shows its caption. An empty result means the summary
// holds nothing to describe.
std::optional<std::string> message_notification_body(const MessageSummary& s, bool arabic) {
  const auto text = [language = language_of(arabic)](TextKey key) { return std::string(native_text(key, language)); };
  auto sticker = text(TextKey::sticker);
  if (s.sticker_emoji) return s.sticker_emoji->empty() ? sticker : fmt::format("{} {}", *s.sticker_emoji, sticker);
  if (s.text && !s.text->empty()) return shorten_notification_text(*s.text);
  using murmelo::core::events::MessageKind;
  if (s.kind == MessageKind::voice) return text(TextKey::voice_message);
  if (s.kind == MessageKind::system) return text(TextKey::missed_call);
  if (s.kind == MessageKind::encrypted) return text(TextKey::encrypted_message);
  auto n = s.attachment_count;
  if (n == 0) return std::nullopt;
  if (n == 1) {
    if (s.photo_count == 1) return text(TextKey::photo);
    if (s.video_count == 1) return text(TextKey::video);
    if (!s.file_name) return text(TextKey::file);
    return *s.file_name;
  }
  // Three photos give "Album, 3 photos"; two photos and a video give "3 files". The pattern is
  // chosen at run time, hence fmt::runtime: a pattern with more placeholders than arguments would
  // throw instead of failing the build.
  if (s.photo_count == n) return fmt::format(fmt::runtime(text(TextKey::album_photos)), n);
  return fmt::format(fmt::runtime(text(TextKey::files)), n);
}

std::string message_notification_title(NotifyShow level, const MessageSummary& s, bool in_thread, bool arabic) {
  const Language language = language_of(arabic);
  auto product = std::string(native_text(TextKey::product, language));
  if (level == NotifyShow::nothing) return product;
  auto sender = murmelo::unicode::trim_lossy(s.sender_name.value_or(""));
  auto chat = murmelo::unicode::trim_lossy(s.chat_title.value_or(""));
  // Falls back from both names to the one that is left, then to the product name. The thread
  // wording needs both names, so in_thread has no effect when either is blank.
  if (sender.empty()) return chat.empty() ? product : chat;
  if (chat.empty()) return sender;
  if (in_thread)
    return fmt::format(fmt::runtime(native_text(TextKey::replied_in_thread, language)), sender, chat);
  return fmt::format(fmt::runtime(native_text(TextKey::sender_in_chat, language)), sender, chat);
}

CallTexts call_notification_texts(NotifyShow level, const std::optional<std::string>& name, bool video, bool group,
                                  bool arabic) {
  const Language language = language_of(arabic);
  std::string_view t = name ? std::string_view(*name) : std::string_view{};
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  CallTexts texts;
  // Hiding previews replaces the name alone; the body still tells voice from video and group from
  // single calls.
  texts.title = t.empty() || level == NotifyShow::nothing ? std::string(native_text(TextKey::call, language))
                                                          : std::string(t);
  const TextKey body = group ? (video ? TextKey::group_video_call : TextKey::group_voice_call)
                             : (video ? TextKey::incoming_video_call : TextKey::incoming_voice_call);
  texts.body = std::string(native_text(body, language));
  return texts;
}

std::optional<std::string> notification_sound(std::string_view sound) {
  // Names of the freedesktop sound theme in place of the system's notification sounds.
  if (sound == "none") return std::nullopt;
  if (sound == "ping") return "message-new-instant";
  if (sound == "glass") return "message-new-email";
  if (sound == "pop") return "bell";
  if (sound == "tink") return "alarm-clock-elapsed";
  return "message";
}

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the entities written are not escaped again. An ampersand already
  // in the text is escaped like any other: "&lt;" becomes "&amp;lt;" and is displayed as typed.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vy::desktop
