/*
 * Reads the upload limits from the service, repairs unusable values and puts them into the shared
 * cell. A refresh parses the body into limits, and the cell normalises them as it stores them, so
 * read_upload_limits itself returns them unrepaired. When a refresh fails, the cell is left as it
 * was.
 */
#include "chat/files/limits.h"

#include <algorithm>

#include "api/send.h"
#include "json/json.h"
#include "logging/log.h"
#include "session/authorized.h"
#include "text/unicode_text.h"

namespace murmelo::core {

namespace {
// In milliseconds: the lowest voice maximum accepted, even when the minimum is shorter.
constexpr std::uint32_t kShortestVoiceMaximum = 1000;
}  // namespace

UploadLimits normalize_upload_limits(UploadLimits l) {
  const UploadLimits d = default_upload_limits();
  if (l.max_file_bytes == 0) l.max_file_bytes = d.max_file_bytes;
  if (l.max_voice_bytes == 0) l.max_voice_bytes = d.max_voice_bytes;
  if (l.min_voice_ms == 0) l.min_voice_ms = d.min_voice_ms;
  if (l.max_pending_uploads == 0) l.max_pending_uploads = d.max_pending_uploads;
  if (l.max_pending_bytes == 0) l.max_pending_bytes = d.max_pending_bytes;
  // With a minimum of 500 and a maximum of 300, the floor is 1000 and the maximum becomes the
  // default one. It must be computed after the zero minimum has been replaced above.
  const std::uint32_t floor = std::max(l.min_voice_ms, kShortestVoiceMaximum);
  // The default maximum alone could still lie below a minimum above 15 minutes, which
  // would refuse every voice note: the maximum is then raised to the minimum.
  if (l.max_voice_ms < floor) l.max_voice_ms = std::max(d.max_voice_ms, floor);

  std::vector<std::string> blocked;
  for (const auto& entry : l.blocked_extensions) {
    std::string e = unicode::trim(entry);
    // "..EXE" becomes "exe", while an entry of dots alone finds no other character, is erased
    // whole and dropped.
    std::size_t dots = e.find_first_not_of('.');
    e.erase(0, dots == std::string::npos ? e.size() : dots);
    e = unicode::lower(e);
    if (!e.empty()) blocked.push_back(std::move(e));
  }
  // Sorting comes first because unique removes only neighbouring duplicates.
  std::sort(blocked.begin(), blocked.end());
  blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());
  l.blocked_extensions = std::move(blocked);
  return l;
}

Result<UploadLimits> read_upload_limits(std::string_view body) {
  auto limits = json::read_text<UploadLimits>(body, json::Rules::stored);
  if (!limits) return std::unexpected(ClientError::protocol("could not decode the response"));
  return std::move(*limits);
}

std::string upload_limits_json(const UploadLimits& limits) { return json::write_text(limits); }

Task<void> refresh_upload_limits(SessionCore& session, UploadLimitsCell& limits) {
  // Without a token no request is made.
  if (!co_await current_token(session)) co_return;
  auto answer = co_await with_session_token(session, [&](std::string_view token) -> Task<Result<UploadLimits>> {
    auto response = co_await send_checked(make_api_request(session.api, ApiCall{HttpMethod::get, "v1/files/limits", {}}, token));
    if (!response) co_return std::unexpected(std::move(response.error()));
    co_return read_upload_limits(response->body);
  });
  if (answer) {
    limits.replace(*answer);
    co_return;
  }
  if (answer.error().is<ClientError::WrongState>()) co_return;  // signed out meanwhile
  if (const auto* server = std::get_if<ClientError::Server>(&answer.error().value()); server && server->status == 404)
    co_return;
  logging::logger("murmelo_core::chat")->info("could not read upload limits code={}", client_error_code(answer.error()));
}

}  // namespace murmelo::core
