/*
 * Reduces a message to the fields a notification needs: names, caption, file counts, sticker and
 * kind. summarize_message fetches the message's files once and uses that list for the counts, the
 * single file name and the sticker test. The sticker test accepts either an explicit sticker or a
 * file recognised by its name. Content types are normalised by video_type before they are
 * compared.
 */
#include "chat/lookups/summary.h"

#include <algorithm>
#include <array>

#include "chat/state/remember.h"
#include "text/ascii.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

bool blank(const std::optional<std::string>& text) {
  if (!text) return true;
  // Most texts start with a plain visible character; only the rest need the full test.
  if (!text->empty()) {
    const auto c = static_cast<unsigned char>(text->front());
    if (c > 0x20 && c < 0x7f) return false;
  }
  // Reached for an empty text, a leading space or control character, and bytes from 0x80 up, which
  // may begin a Unicode space.
  return unicode::trim(*text).empty();
}

events::MessageKind event_kind(MessageKind kind) {
  switch (kind) {
    case MessageKind::text: return events::MessageKind::text;
    case MessageKind::file: return events::MessageKind::file;
    case MessageKind::voice: return events::MessageKind::voice;
    case MessageKind::system: return events::MessageKind::system;
    case MessageKind::encrypted: return events::MessageKind::encrypted;
  }
  // Reached only by a value outside the enumerators, which then counts as text.
  return events::MessageKind::text;
}

using text::ascii_lower;

bool sticker_file_name(std::string_view name) {
  constexpr std::string_view prefix = "sticker.";
  if (!name.starts_with(prefix)) return false;
  const auto rest = name.substr(prefix.size());
  const auto dot = rest.find('.');
  // The first dot after the prefix has to end a valid uuid. Everything behind it must equal one
  // extension exactly, so "webp.png" or "PNG" does not match.
  if (dot == std::string_view::npos || !Uuid::parse(rest.substr(0, dot))) return false;
  const auto extension = rest.substr(dot + 1);
  constexpr std::array<std::string_view, 4> kinds = {"png", "tgs", "webp", "webm"};
  return std::find(kinds.begin(), kinds.end(), extension) != kinds.end();
}

}  // namespace

std::optional<std::string> video_type(std::string_view content_type) {
  // Without a ";" find gives npos and substr keeps the whole text. " Video/MP4 ; codecs=x" ends up
  // as "video/mp4".
  const auto cut = content_type.substr(0, content_type.find(';'));
  const auto first = cut.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = cut.find_last_not_of(" \t");
  std::string type = ascii_lower(cut.substr(first, last - first + 1));
  constexpr std::array<std::string_view, 4> known = {"video/mp4", "video/webm", "video/x-m4v", "video/quicktime"};
  if (std::find(known.begin(), known.end(), type) == known.end()) return std::nullopt;
  return type;
}

namespace {

bool is_sticker_message(const Message& message, const std::vector<const Attachment*>& files) {
  if (message.sticker) return true;
  // A caption makes the file an ordinary attachment, whatever its name.
  return files.size() == 1 && blank(message.body) && sticker_file_name(files.front()->filename.as_received());
}

}  // namespace

bool is_sticker_message(const Message& message) {
  return message.sticker || is_sticker_message(message, message_files(message));
}

MessagePreview summarize_message(const Message& message, std::optional<std::string> title,
                                 std::optional<std::string> sender_name) {
  MessagePreview p;
  p.chat_title = std::move(title);
  p.sender_name = std::move(sender_name);
  // Copied once: the two arms of a conditional would make a const temporary to copy again.
  if (!blank(message.body) && message.kind != MessageKind::system) {
    if (message.poll)
      p.text = "\U0001F4CA " + *message.body;
    else
      p.text = *message.body;
  }
  const auto files = message_files(message);
  p.attachment_count = files.size();
  for (const Attachment* f : files) {
    // Video is tested first because a video may also state a width, which would otherwise count it
    // as a photo. A file that is neither shows up only in attachment_count.
    const bool video = f->content_type && video_type(f->content_type->as_received());
    if (video)
      ++p.video_count;
    else if ((f->content_type && f->content_type->as_received().starts_with("image/")) || f->width)
      ++p.photo_count;
  }
  if (files.size() == 1) p.file_name = files.front()->filename.as_received();
  // A sticker without an emoji still sets the field, to an empty text, which keeps it apart from a
  // message that is no sticker.
  if (is_sticker_message(message, files))
    p.sticker_emoji = message.sticker && !message.sticker->emoji.empty() ? message.sticker->emoji : std::string();
  p.kind = event_kind(message.kind);
  return p;
}

}  // namespace murmelo::core
