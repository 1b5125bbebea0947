#pragma once
// The hand-written records the generated events hold.

#include <cstdint>
#include <optional>
#include <string>

#include "events/chat_event_enums.gen.h"

namespace murmelo::core::events {

// One JSON value written by its owner's writer (an object, or a list of objects).
// Nested records that other modules own (messages, users, conversations, calls, ...)
// travel this way; they become typed members as those records land.
struct RecordJson {
  std::string json;
};

// What the desktop sink needs of a new message for its notification; never written.
struct MessageSummary {
  std::optional<std::string> chat_title;
  std::optional<std::string> sender_name;
  std::optional<std::string> text;
  std::optional<std::string> file_name;
  std::optional<std::string> sticker_emoji;
  std::uint64_t photo_count = 0;
  std::uint64_t video_count = 0;
  std::uint64_t attachment_count = 0;
  MessageKind kind = MessageKind::text;
};

}  // namespace murmelo::core::events
