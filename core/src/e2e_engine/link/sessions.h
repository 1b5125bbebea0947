#pragma once
// What a device link keeps between the polls of its screens, in memory only: the new
// computer's session and the old computer's served link, each in its own slot behind
// its own async lock, and the history-move counters both roles publish.
//
// Lock order: a slot lock, then the engine lock; the progress and deadline locks are
// innermost; the chat-state lock is never taken while a slot lock is held.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "e2e_engine/link/moved.h"
#include "e2e_engine/link/relay.h"
#include "e2e_engine/identity/engine_slot.h"
#include "link/frames.h"
#include "link/handshake.h"
#include "runtime/async_mutex.h"

namespace murmelo::core {

using Clock = std::chrono::steady_clock;
namespace link = e2e::link;

// Frame bytes that hold sealed history: zeroed when they go.
using FrameQueue = std::deque<e2e::crypto::SecretBytes>;

struct NewLinkSession {
  std::optional<link::LinkStart> handshake;
  std::optional<link::LinkChannel> channel;
  FrameQueue queue;
  Uuid link_id;
  Uuid user_id;
  Uuid device_id;
  std::int64_t after = 0;
  std::optional<e2e::crypto::SecretBytes> last_frame;
  Clock::time_point last_progress{};
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool registered = false;
  bool announced = false;
};

enum class ServePhase { exchanging, join_wait, sending, finished };

struct ServedLink {
  Uuid link_id;
  Uuid new_device_id;
  std::string context_link, context_user, context_device;
  std::optional<e2e::crypto::SecretBytes> answering;  // the offer's code
  std::optional<link::LinkAnswer> pending_confirmation;
  std::optional<link::LinkChannel> keys;
  std::int64_t after = 0;
  std::optional<e2e::crypto::SecretBytes> last_frame;
  ServePhase phase = ServePhase::exchanging;
  Clock::time_point join_since{};
  std::vector<Uuid> chats;
  std::optional<std::int64_t> history_cursor;
  bool exhausted = false;
  std::deque<MovedMessage> rows;
  FrameQueue queue;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  Clock::time_point last_progress{};
};

struct LinkProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

// The linking state of one account's engine.
struct LinkState {
  AsyncMutex new_slot_lock;
  std::optional<NewLinkSession> new_slot;
  AsyncMutex served_lock;
  std::optional<ServedLink> served_slot;

  std::mutex progress_mutex;
  LinkProgress progress;

  std::mutex deadline_mutex;
  std::optional<Clock::time_point> history_deadline;

  // What the link's waits, stall limit and history deadline read as now; a test moves it
  // before the link starts.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };
};

// The engine handle's linking state, made on first use and gone with the handle.
std::shared_ptr<LinkState> link_state(const std::shared_ptr<EngineSlot>& slot);

// Both history-move counters at once.
void remember_link_session(LinkState& state, std::uint64_t done, std::uint64_t total);
LinkProgress link_progress(LinkState& state);
// On: 60 s from now; off: cleared. The e2e inbox pass reads it.
void history_deadline(LinkState& state, bool on);
std::optional<Clock::time_point> history_deadline_until(LinkState& state);
// 4 ("moving") while at most 180 s passed since the last progress, else 6 ("partial").
int history_move_step(const LinkState& state, Clock::time_point last_progress);

// The step words of both step commands; a number outside 1 to 8 is "waiting".
std::string_view step_word(int number);

// Posts the queue oldest first, each frame removed only once posted; "e2e.link_busy"
// stops without failing. Whether at least one frame was posted.
Task<Result<bool>> flush_link_frames(const ApiContext& api, std::string_view token, const Uuid& link,
                                     FrameQueue& queue);

// Whether the relay repeated the frame taken in last.
bool same_frame(const std::optional<e2e::crypto::SecretBytes>& last, const json::Base64Bytes& blob);

bool has_server_code(const ClientError& e, std::string_view code);
// 400..499 except 429.
bool is_client_refusal(const ClientError& e);

}  // namespace murmelo::core
