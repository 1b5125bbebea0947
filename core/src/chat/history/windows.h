#pragma once
// Merging a new message (one the service has just numbered) into the chat state: the
// pending entry of an own send resolved, the pinned list kept, the chat's window
// extended when it is at its newest end (with a gap noted), the open thread, the
// chat-list entry (last message, unread count, read position, archive state) and the
// decision whether to announce it. After the locked pass come the follow-ups that
// need the network: back to the newest page, the gap fill, the chat-list refresh and
// a notification that waited for it. Changed messages go through apply_message.
//
// The realtime apply of message.created calls it with notify on; every other caller
// (own sends, polls, forwards, scheduled sends, the encrypted paths, gap-fill items)
// with notify off.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "chat/state/chat_parts.h"

namespace murmelo::core {

// A gap fill asks at most this many pages of 50; a longer gap reloads the newest page.
inline constexpr int kGapFillPages = 20;

// A window at its newest end keeps at most this many messages; past it the oldest give
// way, kTrimBatch at a time, down to kMaxWindowMessages - kTrimBatch, and are paged back
// in on demand. What the page shows stays (ChatState::view_floors): a window whose page
// was scrolled back grows until the page is back.
inline constexpr std::size_t kMaxWindowMessages = 500;
inline constexpr std::size_t kTrimBatch = 100;
// How far the page's view can hold a window: past this many messages the bound trims as
// if the page were at the newest, and the floor goes. Messages are bounded in size, so
// this bounds the window's memory too (a few KiB a message).
inline constexpr std::size_t kMaxHeldForView = 5000;

// What the locked pass leaves for after the lock.
struct MergeFollowUps {
  Uuid conversation_id;
  bool back_to_newest = false;          // an own message while the window shows older history
  std::optional<std::int64_t> gap_from;  // the window's top before a message beyond it
  bool refresh_chat_list = false;        // the chat is not in the chat list
  std::optional<events::NewMessage> deferred;  // waits for the refresh
};

// The locked pass: called with the chat-state lock held; emits pending, pins,
// messages, thread, conversation and new_message in that order, each when due, then
// the window whole when the bound trimmed it.
// `message` is taken: the window keeps it.
MergeFollowUps merge_new_message(const ChatOutlet& out, ChatState& state, Message&& message, bool notify);

// The locked pass, then the follow-ups. Never fails: a failed follow-up is logged.
Task<void> update_history_window(ChatParts chat, Message message, bool notify);

}  // namespace murmelo::core
