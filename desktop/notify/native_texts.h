#pragma once
// The texts the program shows itself, outside the pages (notifications, the tray's
// menu): one table of keys with their English and Arabic texts, looked up by key and
// language. The table is checked when it compiles: every key once and in order, both
// texts there, and the same "{}" placeholders in each.

#include <cstddef>
#include <span>
#include <string_view>

namespace vy::desktop {

enum class Language { english, arabic };

// Native texts are Arabic while the account's locale is (or no account is known).
constexpr Language language_of(bool arabic) { return arabic ? Language::arabic : Language::english; }

enum class TextKey {
  product,
  new_message,
  sticker,
  voice_message,
  missed_call,
  encrypted_message,
  photo,
  video,
  file,
  album_photos,       // the number of photos
  files,              // the number of files
  sender_in_chat,     // sender, chat
  replied_in_thread,  // sender, chat
  call,
  incoming_voice_call,
  incoming_video_call,
  group_voice_call,
  group_video_call,
  tray_open,
  tray_pause,
  tray_resume,
  tray_quit,
};
// The number of keys: follows the last one.
inline constexpr std::size_t kTextKeyCount = static_cast<std::size_t>(TextKey::tray_quit) + 1;

struct NativeText {
  TextKey key;
  std::string_view name;  // the key's name, for messages
  std::string_view english;
  std::string_view arabic;
};

// Every entry, in the order of the keys.
std::span<const NativeText> native_texts();

std::string_view native_text(TextKey key, Language language);

}  // namespace vy::desktop
