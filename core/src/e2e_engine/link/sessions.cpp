/*
 * Keeps what a device link shares between polls and gives both roles the helpers they use on it.
 * One LinkState hangs off each engine slot; its progress and deadline sit behind short locks of
 * their own, so these functions read and write them without taking the async slot locks.
 */
#include "e2e_engine/link/sessions.h"

#include <map>

#include <spdlog/spdlog.h>

#include "history_store/export.h"

namespace murmelo::core {

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

}  // namespace

std::shared_ptr<LinkState> link_state(const std::shared_ptr<EngineSlot>& slot) {
  // Check and creation happen under one lock, so two callers arriving together get the same state.
  std::lock_guard lock(slot->link_mutex);
  if (!slot->link) slot->link = std::make_shared<LinkState>();
  return slot->link;
}

void remember_link_session(LinkState& state, std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(state.progress_mutex);
  state.progress = {done, total};
}

LinkProgress link_progress(LinkState& state) {
  std::lock_guard lock(state.progress_mutex);
  return state.progress;
}

void history_deadline(LinkState& state, bool on) {
  std::lock_guard lock(state.deadline_mutex);
  // Each call with on starts the 60 s again: set at 10 s and once more at 50 s, the deadline is
  // 110 s.
  if (on) state.history_deadline = state.clock() + kDeadline;
  else state.history_deadline.reset();
}

std::optional<Clock::time_point> history_deadline_until(LinkState& state) {
  std::lock_guard lock(state.deadline_mutex);
  return state.history_deadline;
}

int history_move_step(const LinkState& state, Clock::time_point last_progress) {
  return history_stalled_check(last_progress, state.clock()) == HistoryWait::stalled ? 6 : 4;
}

std::string_view step_word(int number) {
  switch (number) {
    case 1: return "confirmed";
    case 2: return "joining";
    case 3: return "joined";
    case 4: return "moving";
    case 5: return "done";
    case 6: return "partial";
    case 7: return "wrong_code";
    case 8: return "ended";
    default: return "waiting";
  }
}

bool same_frame(const std::optional<e2e::crypto::SecretBytes>& last, const json::Base64Bytes& blob) {
  return last && last->size() == blob.bytes.size() && e2e::crypto::constant_time_equal(last->view(), blob.bytes);
}

bool has_server_code(const ClientError& e, std::string_view code) {
  const auto* s = e.get<ClientError::Server>();
  return s && s->code == code;
}

// A 404 gives true; 429 and 503 give false, as does an error with no Server part.
bool is_client_refusal(const ClientError& e) {
  const auto* s = e.get<ClientError::Server>();
  return s && s->status >= 400 && s->status <= 499 && s->status != 429;
}

Task<Result<bool>> flush_link_frames(const ApiContext& api, std::string_view token, const Uuid& link,
                                     FrameQueue& queue) {
  bool posted = false;
  while (!queue.empty()) {
    auto frame = queue.front().view();
    // The view borrows the front frame's bytes, so the pop has to come after this await.
    auto sent = co_await post_link_frame(api, token, link, frame);
    if (!sent) {
      // The refused frame stays at the front for the next call. With three frames and the second
      // one refused as busy, one is gone, two remain and the result is true.
      if (has_server_code(sent.error(), codes::e2e_link_busy)) co_return posted;
      co_return std::unexpected(std::move(sent.error()));
    }
    queue.pop_front();
    posted = true;
  }
  co_return posted;
}

}  // namespace murmelo::core
