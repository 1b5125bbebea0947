#pragma once
// The preview of a message for an operating-system notification, and the test for a
// sticker message. Pure: no state, no lock.

#include <optional>
#include <string>

#include "events/chat_event.h"
#include "model/message.h"

namespace murmelo::core {

// What new_message carries for the notification (the sink turns it into text).
using MessagePreview = events::MessageSummary;

MessagePreview summarize_message(const Message& message, std::optional<std::string> title,
                                 std::optional<std::string> sender_name);

// A message with a sticker, or one lone file named "sticker.<uuid>.<png|tgs|webp|webm>"
// without a caption.
bool is_sticker_message(const Message& message);

// The text before the first ";" of a content type, trimmed and lower-cased, when it
// is one of the video types the player knows.
std::optional<std::string> video_type(std::string_view content_type);

}  // namespace murmelo::core
