#pragma once
// Waiting until an attachment uploaded for a photo or a sticker has been processed by
// the service: polls GET v1/attachments/{id} with waits of 250 ms doubling to 2 s, for
// at most 60 s.

#include <chrono>
#include <functional>

#include "api/client_error.h"
#include "json/uuid.h"
#include "session/session_state.h"

namespace murmelo::core {

// The clock and the sleep of a wait; tests script both.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<Task<void>(std::chrono::milliseconds)> sleep;  // none: a timer on the runtime
};

inline constexpr std::chrono::seconds kAttachmentWaitLimit{60};

// "ready": success; "infected" "file.infected"; "rejected" "photo.type_invalid";
// "deleted" "file.not_found"; still unfinished after more than 60 s "file.not_ready"
// (all status 400, no request id). A request's failure is returned after the
// session-gone rule.
Task<Result<void>> await_attachment_ready(SessionCore& core, const json::Uuid& attachment_id, WaitClock clock = {});

// Sleeps with the clock's sleep, else on the runtime.
Task<void> wait_with(const WaitClock& clock, std::chrono::milliseconds delay);

}  // namespace murmelo::core
