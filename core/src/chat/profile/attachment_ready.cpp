/*
 * Polls an attachment's status until it is ready, has failed for good, or time runs out. Two
 * statuses lead to another round, uploading and scanning; the others end the wait at once, as does
 * a failed request. Time and sleep both come from the WaitClock.
 */
#include "chat/profile/attachment_ready.h"

#include "chat/files/transfer.h"
#include "result/try.h"
#include "runtime/timer.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace {
ClientError processing_error(std::string code) { return ClientError::server(std::move(code), std::nullopt, 400); }
}  // namespace

Task<void> wait_with(const WaitClock& clock, std::chrono::milliseconds delay) {
  if (clock.sleep) {
    co_await clock.sleep(delay);
  } else {
    co_await sleep_for(delay);
  }
}

Task<Result<void>> await_attachment_ready(SessionCore& core, const json::Uuid& attachment_id, WaitClock clock) {
  const auto start = clock.now();
  std::chrono::milliseconds delay{250};
  for (;;) {
    VY_CO_TRY(auto record, co_await with_session_token(
        core, [&](std::string_view token) { return fetch_attachment(core.api, token, attachment_id); }));
    switch (record.status) {
      case AttachmentStatus::ready:
        co_return Result<void>{};
      case AttachmentStatus::infected:
        co_return std::unexpected(processing_error(codes::file_infected));
      case AttachmentStatus::rejected:
        co_return std::unexpected(processing_error(codes::photo_type_invalid));
      case AttachmentStatus::deleted:
        co_return std::unexpected(processing_error(codes::file_not_found));
      case AttachmentStatus::uploading:
      case AttachmentStatus::scanning:
        break;
    }
    // Checked after the fetch and before the sleep, so the status is asked at least once, and a
    // sleep begun just under the limit is followed by one more fetch.
    if (clock.now() - start > kAttachmentWaitLimit) co_return std::unexpected(processing_error(codes::file_not_ready));
    co_await wait_with(clock, delay);
    // The waits run 250, 500, 1000, 2000, 2000 ms, so fetches start about 0, 0.25, 0.75, 1.75 and
    // 3.75 s in, request time aside.
    delay = std::min(delay * 2, std::chrono::milliseconds{2000});
  }
}

}  // namespace murmelo::core
