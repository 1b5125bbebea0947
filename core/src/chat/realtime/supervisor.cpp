/*
 * Turns the sign-in state and the realtime switch into a row of sessions, and clears memory and
 * folders between accounts. realtime_supervisor awaits each session and picks the next step from
 * its outcome: SignedOut and SwitchedOff go straight back to reading both watches, while Lost and
 * Failed wait out a backoff first. reset_client_state must finish before another account's session
 * begins, as both use the same ChatCore. Folder removal runs on the blocking pool, away from the
 * coroutines.
 */
#include "chat/realtime/supervisor.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <cmath>

#include "api/address.h"
#include "chat/realtime/session.h"
#include "chat/state/local_copy.h"
#include "logging/log.h"
#include "realtime/connection.h"
#include "session/credential_record.h"

namespace murmelo::core {

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

namespace {
constexpr auto kTarget = "murmelo_core::chat";

Task<void> steady_sleep(std::chrono::nanoseconds d) {
  net::steady_timer timer(co_await net::this_coro::executor, d);
  co_await timer.async_wait(net::use_awaitable);
}

// A sleep function set in the core's clocks takes the place of the real timer.
Task<void> sleep_for(ChatCore& core, std::chrono::nanoseconds d) {
  if (core.realtime.clocks.sleep) co_await core.realtime.clocks.sleep(d);
  else co_await steady_sleep(d);
}

// Runs blocking file work on the session's pool, which it must have.
template <class F>
Task<void> on_blocking(SessionCore& session, F f) {
  co_await run_blocking(session.blocking, std::move(f));
}
}  // namespace

double backoff_factor(std::chrono::system_clock::time_point now) {
  auto since = now.time_since_epoch();
  // The remainder of a negative count would be negative and pull the factor below 0.75.
  if (since.count() < 0) return 0.75;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
  // The factor runs from 0.75 to 1.249. A nanosecond part of 123,456,789 leaves 289 after the
  // modulo and gives 1.039.
  return 0.75 + static_cast<double>(ns % 500) / 1000.0;
}

// A backoff of 2 s with factor 1.039 gives 2.078 s. The factor is applied after the ceiling, so a
// backoff capped at 30 s can still wait up to 37.47 s.
std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds backoff, std::chrono::system_clock::time_point now) {
  double seconds = static_cast<double>(backoff.count()) / 1e9 * backoff_factor(now);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

Task<void> set_realtime_connected(ChatCore& core, bool connected) {
  core.realtime.connected.store(connected);
  if (!connected) {
    // Declared outside the locked block, so that if this is the last reference the queue is
    // destroyed after the mutex is released.
    std::shared_ptr<TypingQueue> dropped;
    {
      std::lock_guard lock(core.realtime.slot_mutex);
      dropped = std::move(core.realtime.typing_slot);
    }
  }
  co_return;
}

bool store_lasts_this_run_only(SessionCore& session) {
  return session.credentials && session.credentials->lasts_this_run_only();
}

std::vector<Uuid> read_kept_ids(SessionCore& session, bool* ok) {
  if (ok) *ok = true;
  // No store and no record both return an empty list with ok left true; only a failed read clears
  // it. Callers that delete by this list must check ok.
  if (!session.credentials) return {};
  auto stored = session.credentials->read(session.credential_entry);
  if (!stored) {
    if (ok) *ok = false;
    return {};
  }
  if (!*stored) return {};
  V2 record = parse_credential_record(std::move(**stored));
  std::vector<Uuid> out;
  for (const auto& kept : record.p) out.push_back(kept.u);
  return out;
}

static bool holds_local_database(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // A folder that cannot be read may hold one.
  if (ec) return true;
  for (; it != end; it.increment(ec)) {
    if (ec) return true;
    const auto name = it->path().filename().string();
    // A prefix match, so a companion file such as state.db-wal is enough to keep the folder even
    // without the main file.
    if (name.starts_with("state.db") || name.starts_with("e2e.db")) return true;
  }
  return false;
}

Task<void> prune_account_folders(SessionCore& session, std::filesystem::path folder, std::vector<Uuid> keep) {
  co_await on_blocking(session, [folder = std::move(folder), keep = std::move(keep)] {
    std::vector<std::string> names;
    for (const auto& id : keep) names.push_back(id.to_string());
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A listing error ends the loop and leaves the remaining entries in place. Errors on single
    // entries go to e, so one that cannot be removed does not stop the rest.
    for (; !ec && it != end; it.increment(ec)) {
      const auto name = it->path().filename().string();
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      std::error_code e;
      // Looks at the entry itself, not at a link's target: a link to a folder is no directory here
      // and falls to the plain remove, which takes only the link.
      auto status = it->symlink_status(e);
      if (!e && std::filesystem::is_directory(status)) {
        // A record that does not name an account is no word that its history is gone:
        // its key may sit in another keyring, or in this one again later.
        if (holds_local_database(it->path())) continue;
        std::filesystem::remove_all(it->path(), e);
      } else {
        std::filesystem::remove(it->path(), e);
      }
    }
  });
}

Task<void> reset_client_state(ChatCore& core) {
  // The next account's queued sends, worker, outbox and encrypted chats are its own:
  // a device revoked for the last one stops nothing for it.
  core.e2e->forget_account(core.chat_parts());
  core.attachment_index.clear();
  std::optional<Uuid> previous;
  {
    auto state = co_await core.chat_state.lock();
    // The uploads are cancelled and the previous id is read before the state is replaced, since
    // both live in it. One lock covers all three steps, so nobody sees a half-cleared state.
    for (auto& [id, batch] : state->upload_batches) batch.task.cancel();
    previous = state->own_user_id;
    *state = ChatState{};
  }
  if (core.files) cancel_all_downloads(*core.files);
  core.upload_limits.reset();
  SessionCore& session = core.client->session;
  if (core.files_dir) {
    bool kept_ok = true;
    auto kept = read_kept_ids(session, &kept_ok);
    auto me = co_await current_me(session);
    // A record that cannot be read may still name the previous account as kept.
    if (kept_ok && previous && std::find(kept.begin(), kept.end(), *previous) == kept.end() &&
        (!me || me->id != *previous)) {
      // Removed whole, local databases included: holds_local_database is asked only when pruning.
      auto path = path_with_id(*core.files_dir, previous->to_string());
      if (path) {
        co_await on_blocking(session, [p = *path] {
          std::error_code ec;
          std::filesystem::remove_all(p, ec);
        });
      }
    }
    // Pruned only when the store answers and holds no session token; a store without a
    // keyring knows nothing of the keys a keyring absent now keeps.
    if (session.credentials && !session.credentials->lasts_this_run_only()) {
      auto stored = session.credentials->read(session.credential_entry);
      if (stored && (!*stored || parse_credential_record(std::move(**stored)).t.view().empty()))
        co_await prune_account_folders(session, *core.files_dir, kept);
    }
  }
  // The last account's bytes are never served to the next one.
  if (core.files) clear_memory_caches(*core.files);
  co_await set_realtime_connected(core, false);
  emit_event(core.outlet(), events::Online{});
}

Task<void> realtime_supervisor(std::shared_ptr<ChatCore> core) {
  SessionCore& session = core->client->session;
  // The core is passed as a parameter, not captured: a coroutine's parameters live in its frame,
  // while captures would go with the temporary lambda. Started before the TLS check, so the saver
  // runs even when realtime is disabled.
  spawn(co_await net::this_coro::executor,
        [](std::shared_ptr<ChatCore> c) -> Task<void> {
          co_await run_snapshot_saver(LocalCopySources{c->client->session, c->chat_state, c->read_receipts},
                                      c->snapshot_dirty, c->config.snapshot_interval);
        }(core),
        "snapshot_saver");

  auto auth = session.auth_channel.subscribe();
  auto realtime_switch = core->realtime.realtime_switch.subscribe();
  auto tls = make_realtime_tls();
  if (!tls) {
    logging::logger(kTarget)->error("realtime disabled: no TLS configuration code={}", client_error_code(tls.error()));
    co_return;
  }
  const std::chrono::nanoseconds initial = core->config.reconnect_delay_min;
  const std::chrono::nanoseconds ceiling = core->config.reconnect_delay_max;
  // The account the chat state last held a session for; another one resets it first.
  std::optional<Uuid> last_account;

  for (;;) {
    // Set in the outer loop, so each restart begins again from the shortest wait.
    std::chrono::nanoseconds backoff = initial;
    bool restart = false;
    while (!restart) {
      // Marks the value as seen, so the changed() calls below wake only for something newer.
      AuthState state = auth.borrow_and_update();
      if (state.kind != AuthKind::signed_in) {
        co_await reset_client_state(*core);
        last_account.reset();
        // False means the sender is gone and no sign-in can follow, so the supervisor ends.
        if (!co_await auth.changed()) co_return;
        restart = true;
        break;
      }
      // A watch holds only its latest value, so a sign-out followed quickly by another sign-in may
      // appear here as a direct change of account.
      if (last_account && state.me && state.me->id != *last_account) co_await reset_client_state(*core);
      if (state.me) last_account = state.me->id;
      if (!realtime_switch.borrow_and_update()) {
        auto changed = co_await (auth.changed() || realtime_switch.changed());
        // Whichever watch woke, its bool says whether the sender still exists.
        if (!std::visit([](bool open) { return open; }, changed)) co_return;
        restart = true;
        break;
      }

      SessionOutcome outcome = co_await run_realtime_session(core, auth, realtime_switch, *tls);
      if (outcome == SessionOutcome::SignedOut || outcome == SessionOutcome::SwitchedOff) {
        restart = true;
        break;
      }
      // Lost means the session had been fully up, so the waits start over. After Failed they grow:
      // with a minimum of 1 s and a maximum of 30 s they are 1, 2, 4, 8, 16 and 30 s before the
      // factor.
      if (outcome == SessionOutcome::Lost) backoff = initial;
      // A session that returns Lost has left the flag and the typing slot set; both are cleared
      // before offline is reported.
      co_await set_realtime_connected(*core, false);
      emit_event(core->outlet(), events::Connection{ConnectionState::offline});

      auto delay = backoff_delay(backoff, core->realtime.clocks.wall_now());
      backoff = std::min(backoff * 2, ceiling);
      auto woke = co_await (sleep_for(*core, delay) || core->reconnect_nudge.notified() || auth.changed());
      // Index 1 is the nudge, which also resets the backoff. After the sleep or an auth change the
      // inner loop goes round with the doubled value and reads the auth state again.
      if (woke.index() == 1) restart = true;
      if (woke.index() == 2 && !std::get<2>(woke)) co_return;
    }
  }
}

}  // namespace murmelo::core
