/*
 * Keeps the built-in texts in one constant table and answers lookups by position. A key's numeric
 * value is the index of its row, so native_text needs no search. That depends on the two static
 * assertions, which stop the build when rows and keys disagree. The texts are string literals, so
 * the views handed out stay valid for the whole run.
 */
#include "notify/native_texts.h"

#include <iterator>

namespace vy::desktop {
namespace {

// A new key needs its row at the same position as in TextKey. Arguments fill "{}" by position, so
// both languages must take them in the same order, sender before chat.
constexpr NativeText kTexts[] = {
    {TextKey::product, "product", "Velko", "فيلكو"},
    {TextKey::new_message, "new_message", "New message", "رسالة جديدة"},
    {TextKey::sticker, "sticker", "Sticker", "ملصق"},
    {TextKey::voice_message, "voice_message", "Voice message", "رسالة صوتية"},
    {TextKey::missed_call, "missed_call", "Missed call", "مكالمة فائتة"},
    {TextKey::encrypted_message, "encrypted_message", "Encrypted message", "رسالة مشفّرة"},
    {TextKey::photo, "photo", "Photo", "صورة"},
    {TextKey::video, "video", "Video", "فيديو"},
    {TextKey::file, "file", "File", "ملف"},
    {TextKey::album_photos, "album_photos", "Album, {} photos", "ألبوم، {} صور"},
    {TextKey::files, "files", "{} files", "{} ملفات"},
    {TextKey::sender_in_chat, "sender_in_chat", "{} in {}", "{} في {}"},
    {TextKey::replied_in_thread, "replied_in_thread", "{} replied in a thread in {}", "{} ردّ في سلسلة في {}"},
    {TextKey::call, "call", "Call", "مكالمة"},
    {TextKey::incoming_voice_call, "incoming_voice_call", "Incoming voice call", "مكالمة صوتية واردة"},
    {TextKey::incoming_video_call, "incoming_video_call", "Incoming video call", "مكالمة فيديو واردة"},
    {TextKey::group_voice_call, "group_voice_call", "Group voice call", "مكالمة صوتية جماعية"},
    {TextKey::group_video_call, "group_video_call", "Group video call", "مكالمة فيديو جماعية"},
    {TextKey::tray_open, "tray_open", "Open Velko", "فتح فيلكو"},
    {TextKey::tray_pause, "tray_pause", "Pause notifications for 1 hour", "إيقاف الإشعارات لمدة ساعة"},
    {TextKey::tray_resume, "tray_resume", "Resume notifications", "استئناف الإشعارات"},
    {TextKey::tray_quit, "tray_quit", "Quit Velko", "إنهاء فيلكو"},
};

constexpr std::size_t placeholders(std::string_view text) {
  std::size_t n = 0;
  // Steps past both braces after each match: "{} in {}" counts 2, a text without the pair counts
  // 0.
  for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
  return n;
}

constexpr bool table_is_whole() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    const auto& t = kTexts[i];
    if (static_cast<std::size_t>(t.key) != i || t.name.empty() || t.english.empty() || t.arabic.empty()) return false;
    if (placeholders(t.english) != placeholders(t.arabic)) return false;
  }
  return true;
}

// The row check below walks the rows that exist, so a table cut short at its end would pass it;
// comparing the sizes catches that.
static_assert(std::size(kTexts) == kTextKeyCount, "a key without its texts");
static_assert(table_is_whole(), "a native text out of order, missing a language or its placeholders");

}  // namespace

std::span<const NativeText> native_texts() { return kTexts; }

// The key is used as an index without a range check, so it must be a named TextKey value.
std::string_view native_text(TextKey key, Language language) {
  const auto& t = kTexts[static_cast<std::size_t>(key)];
  return language == Language::arabic ? t.arabic : t.english;
}

}  // namespace vy::desktop
