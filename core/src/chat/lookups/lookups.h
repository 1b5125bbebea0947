#pragma once
// Small look-ups and fix-ups that the merges, the history loads and the pinned list
// share. Synchronous, no requests, no locks of their own: those that take a
// ChatState are called with the chat-state lock held.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/state/chat_state.h"
#include "model/chat_settings.h"
#include "model/message.h"
#include "model/page_records.h"

namespace murmelo::core {

// The title of a chat-list entry other than a direct chat (named after its partner).
std::optional<std::string> conversation_title(const ChatState& state, const Uuid& conversation_id);

// The display name of a user as the chat knows it: the partner of a direct chat, then
// the chat's members.
std::optional<std::string> sender_display_name(const ChatState& state, const Uuid& conversation_id,
                                               const Uuid& user_id);
// The same with the chat's entry already found (none: the chat has none).
std::optional<std::string> sender_display_name(const ChatState& state, const ConversationSummary* entry,
                                               const Uuid& conversation_id, const Uuid& user_id);

// Keeps the following flag of every thread whose summary states it.
void note_thread_follow_states(ChatState& state, const std::vector<Message>& messages);
void note_thread_follow_state(ChatState& state, const Message& message);

// A copy with `editable_until` filled in for an own, undeleted message without one:
// created_at plus the edit window, written in created_at's own offset. Left absent
// when created_at does not parse or the time cannot be written (past year 9999).
Message fill_editable_until(const Message& message, const std::optional<Uuid>& own_user_id,
                            std::optional<std::int64_t> edit_window_seconds);
// As above with the state's own user and edit window.
Message fill_editable_until(const ChatState& state, const Message& message);
// The same change made in place.
void fill_editable_until_in_place(const ChatState& state, Message& message);

// Whether the chat is muted at `now`: muted_until set and later than now, or set but
// unreadable (muted, to be safe).
bool chat_muted_now(const ChatSettings& settings,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Raises the window's newest_seq to the page's highest seq (items and to_seq).
void raise_newest_seq(HistoryWindow& window, const MessagePage& page);
// The page's highest seq (items and to_seq); none for an empty page without to_seq.
std::optional<std::int64_t> page_top(const MessagePage& page);

// Orders two RFC 3339 texts by the instants they name, newest first: parsed times
// first, then texts that do not parse (larger text first), then none. Equal keys are
// not "newer" either way, so a stable sort keeps their order.
bool newer_time(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace murmelo::core
