#pragma once
// What the realtime connection keeps in the running core beside the chat state: the
// realtime switch, the outgoing-frame slot with the current session's typing queue,
// the clocks the backoff and the idle limit read (tests replace them), and the account
// the last session ran for.
//
// Threading: shared by the supervisor's task, commands and tests; the slot is behind
// its own lock, the switch is a watch channel, the clocks are set before start.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>


#include "events/chat_event.h"
#include "realtime/mailbox.h"
#include "realtime/policy.h"
#include "json/json.h"
#include "runtime/runtime.h"
#include "runtime/watch.h"

namespace murmelo::core {

using json::Uuid;

struct TypingEntry {
  Uuid conversation_id;
  events::TypingAction action = events::TypingAction::typing;
};
inline constexpr std::size_t kTypingQueueLength = 16;
using TypingQueue = Mailbox<TypingEntry>;

struct RealtimeClocks {
  // The wall clock whose sub-second part jitters the backoff.
  std::function<std::chrono::system_clock::time_point()> wall_now = [] { return std::chrono::system_clock::now(); };
  // The backoff wait itself; ends early when the awaiting task is cancelled.
  std::function<Task<void>(std::chrono::nanoseconds)> sleep;
};

struct RealtimeParts {
  // On while sessions may run; nothing turns it off, it closes with the core.
  WatchSender<bool> realtime_switch{true};
  std::mutex slot_mutex;
  std::shared_ptr<TypingQueue> typing_slot;
  RealtimeClocks clocks;
  // Cleared after a session; set while one is connected.
  std::atomic<bool> connected{false};
  // The client policy as last applied.
  std::mutex policy_mutex;
  bool calls_allowed = false, video_calls_allowed = false;
  std::optional<ClientPolicy> device_policy;
  std::atomic<bool> policy_received{false};
  // The connect deadline (15 s); tests shorten it.
  std::chrono::steady_clock::duration connect_deadline = std::chrono::seconds(15);
};

// Queues a typing notice on the current connection; dropped when there is none or its
// queue is full.
void send_typing_frame(RealtimeParts& realtime, const Uuid& conversation_id, events::TypingAction action);

}  // namespace murmelo::core
