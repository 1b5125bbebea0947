#pragma once
// The in-memory chat state, as far as the local copy reads it: the chat list, the
// details of chats that were looked at and one history window per chat. The chat
// state's own behaviour (loading, applying events, paging) is not here.
//
// Threading: behind the chat-state lock, an AsyncMutex; hold a ChatStateGuard to read
// or change it, never across a network request.

#include <cstdint>
#include <map>
#include <unordered_map>

#include "model/conversation.h"
#include "model/message.h"
#include "runtime/async_mutex.h"
#include "runtime/runtime.h"

namespace murmelo::core {

struct HistoryWindow {
  std::map<std::int64_t, Message> messages;  // one per seq, in seq order
  std::int64_t newest_seq = 0;               // may lie above the newest kept message
  bool has_more_before = false;
  bool has_more_after = false;  // not at the newest end: such a window is not kept locally
};

struct ChatState {
  std::unordered_map<Uuid, ConversationSummary> summaries;  // the chat list; key = id
  std::unordered_map<Uuid, Conversation> details;
  std::unordered_map<Uuid, HistoryWindow> windows;
};

class ChatStateCell;

class [[nodiscard]] ChatStateGuard {
 public:
  ChatState& operator*() { return *state_; }
  ChatState* operator->() { return state_; }

 private:
  friend class ChatStateCell;
  ChatStateGuard(AsyncMutex::Guard guard, ChatState* state) : guard_(std::move(guard)), state_(state) {}
  AsyncMutex::Guard guard_;
  ChatState* state_;
};

// The chat state with its lock.
class ChatStateCell {
 public:
  Task<ChatStateGuard> lock();

 private:
  AsyncMutex mutex_;
  ChatState state_;
};

}  // namespace murmelo::core
