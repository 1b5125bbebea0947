#include "notify/notify_texts.h"

#include <fmt/format.h>

#include <vector>

#include "text/unicode_text.h"

namespace vy::desktop {
namespace {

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
    auto block = text.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start);
    if (auto nl = block.find('\n'); nl != std::string_view::npos) {
      auto first = murmelo::unicode::trim_lossy(block.substr(0, nl));
      if (first.empty() || is_language_tag(first)) block = block.substr(nl + 1);
    }
    out += ' ';
    out += block;
    out += ' ';
    if (close == std::string_view::npos) break;
    pos = close + fence.size();
  }
  return out;
}

}  // namespace

bool notifications_paused(const NotifyPrefs& prefs, std::int64_t unix_seconds) {
  return prefs.paused_until && unix_seconds < *prefs.paused_until;
}

bool in_quiet_hours(const NotifyPrefs& p, unsigned m) {
  if (!p.quiet || p.quiet_from == p.quiet_to) return false;
  if (p.quiet_from < p.quiet_to) return p.quiet_from <= m && m < p.quiet_to;
  return m >= p.quiet_from || m < p.quiet_to;
}

NotifyShow effective_preview_level(NotifyShow show, PreviewCap cap) {
  int a = static_cast<int>(show), b = static_cast<int>(cap);
  return static_cast<NotifyShow>(a < b ? a : b);
}

std::string localized_text(bool arabic, std::string_view english, std::string_view arabic_text) {
  return std::string(arabic ? arabic_text : english);
}

std::string shorten_notification_text(std::string_view text) {
  auto cps = murmelo::unicode::decode_utf8_lossy(unfence(text));
  std::vector<char32_t> joined;
  bool gap = false;
  for (char32_t c : cps) {
    if (murmelo::unicode::is_white_space(c)) {
      gap = !joined.empty();
      continue;
    }
    if (gap) joined.push_back(' ');
    gap = false;
    joined.push_back(c);
  }
  std::string out;
  if (joined.size() <= 120) {
    for (char32_t c : joined) murmelo::unicode::append_utf8(c, out);
    return out;
  }
  std::size_t n = 119;
  while (n > 0 && murmelo::unicode::is_white_space(joined[n - 1])) --n;
  for (std::size_t i = 0; i < n; ++i) murmelo::unicode::append_utf8(joined[i], out);
  out += "\u2026";
  return out;
}

std::optional<std::string> message_notification_body(const MessageSummary& s, bool arabic) {
  auto sticker = localized_text(arabic, "Sticker", "ملصق");
  if (s.sticker_emoji) return s.sticker_emoji->empty() ? sticker : fmt::format("{} {}", *s.sticker_emoji, sticker);
  if (s.text && !s.text->empty()) return shorten_notification_text(*s.text);
  using murmelo::core::events::MessageKind;
  if (s.kind == MessageKind::voice) return localized_text(arabic, "Voice message", "رسالة صوتية");
  if (s.kind == MessageKind::system) return localized_text(arabic, "Missed call", "مكالمة فائتة");
  if (s.kind == MessageKind::encrypted) return localized_text(arabic, "Encrypted message", "رسالة مشفّرة");
  auto n = s.attachment_count;
  if (n == 0) return std::nullopt;
  if (n == 1) {
    if (s.photo_count == 1) return localized_text(arabic, "Photo", "صورة");
    if (s.video_count == 1) return localized_text(arabic, "Video", "فيديو");
    if (!s.file_name) return localized_text(arabic, "File", "ملف");
    return *s.file_name;
  }
  if (s.photo_count == n) return fmt::format(fmt::runtime(localized_text(arabic, "Album, {} photos", "ألبوم، {} صور")), n);
  return fmt::format(fmt::runtime(localized_text(arabic, "{} files", "{} ملفات")), n);
}

std::string message_notification_title(NotifyShow level, const MessageSummary& s, bool in_thread, bool arabic) {
  auto product = localized_text(arabic, "Velko", "فيلكو");
  if (level == NotifyShow::nothing) return product;
  auto sender = murmelo::unicode::trim_lossy(s.sender_name.value_or(""));
  auto chat = murmelo::unicode::trim_lossy(s.chat_title.value_or(""));
  if (sender.empty()) return chat.empty() ? product : chat;
  if (chat.empty()) return sender;
  if (in_thread)
    return fmt::format(fmt::runtime(localized_text(arabic, "{} replied in a thread in {}", "{} ردّ في سلسلة في {}")),
                       sender, chat);
  return fmt::format(fmt::runtime(localized_text(arabic, "{} in {}", "{} في {}")), sender, chat);
}

CallTexts call_notification_texts(NotifyShow level, const std::optional<std::string>& name, bool video, bool group,
                                  bool arabic) {
  CallTexts t;
  auto trimmed = name ? murmelo::unicode::trim_lossy(*name) : std::string();
  t.title = (!trimmed.empty() && level != NotifyShow::nothing) ? trimmed : localized_text(arabic, "Call", "مكالمة");
  if (group)
    t.body = video ? localized_text(arabic, "Group video call", "مكالمة فيديو جماعية")
                   : localized_text(arabic, "Group voice call", "مكالمة صوتية جماعية");
  else
    t.body = video ? localized_text(arabic, "Incoming video call", "مكالمة فيديو واردة")
                   : localized_text(arabic, "Incoming voice call", "مكالمة صوتية واردة");
  return t;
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
