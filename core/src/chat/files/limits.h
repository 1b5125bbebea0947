#pragma once
// The upload limits in force: the one current copy the core keeps (normalised, behind
// a reader-writer lock held for one copy or one replacement), its refresh from the
// service and the normalising every copy passes through.

#include <shared_mutex>

#include "realtime/upload_limits.h"
#include "session/session_state.h"

namespace murmelo::core {

// Zeros take their defaults; a voice maximum below the minimum (or below 1 s) is raised;
// the blocked extensions are trimmed, stripped of leading dots, lower-cased, sorted and
// deduplicated. Never fails.
UploadLimits normalize_upload_limits(UploadLimits limits);

// The service's answer: an object (or an array in field order); absent keys take the
// defaults; a repeated key, a wrong type, a negative, fractional or too-large number
// makes it unreadable.
Result<UploadLimits> read_upload_limits(std::string_view body);

// The JSON object of the limits, keys in field order.
std::string upload_limits_json(const UploadLimits& limits);

class UploadLimitsCell {
 public:
  UploadLimitsCell() : current_(normalize_upload_limits(default_upload_limits())) {}
  UploadLimits snapshot() const {
    std::shared_lock lock(mutex_);
    return current_;
  }
  // Stores the normalised copy of `limits`.
  void replace(const UploadLimits& limits) {
    auto normal = normalize_upload_limits(limits);
    std::unique_lock lock(mutex_);
    current_ = std::move(normal);
  }
  // Back to the defaults (a signed-out client).
  void reset() { replace(default_upload_limits()); }

 private:
  mutable std::shared_mutex mutex_;
  UploadLimits current_;
};

// Asks the service (GET v1/files/limits) and stores its limits. Not signed in: nothing
// happens; a 404 keeps the current limits silently; any other failure is logged at
// info ("could not read upload limits") and keeps them.
Task<void> refresh_upload_limits(SessionCore& session, UploadLimitsCell& limits);

}  // namespace murmelo::core
