#include "session/session_end.h"

#include "api/send.h"
#include "local_db/account_files.h"
#include "logging/log.h"

namespace murmelo::core {

namespace {
constexpr std::string_view kTarget = "murmelo_core::session";
}

Task<Result<void>> post_logout(const ApiContext& api, std::string_view token) {
  co_return co_await send_expect_success(build_api_request(api, HttpMethod::post, "v1/auth/logout", token));
}

Task<Result<void>> delete_e2e_device(const ApiContext& api, std::string_view token, const Uuid& device) {
  const std::string path = "v1/e2e/devices/" + device.to_string();
  co_return co_await send_expect_success(build_api_request(api, HttpMethod::del, path, token));
}

namespace {

// Removes the accounts' local data once no command holds the encryption engine, the
// engine held closed meanwhile. The session lock is not held while the engine drains
// (the session has ended already); once it is let go, an account signed in again
// meanwhile keeps its files.
void spawn_wipe_when_released(SessionCore& core, std::vector<Uuid> users) {
  if (!core.local_store) return;
  spawn(
      core.api.http->executor(),
      [](SessionCore* session_core, std::shared_ptr<E2eEngine> engine, LocalFiles files, boost::asio::thread_pool* pool,
         std::vector<Uuid> ended) -> Task<void> {
        std::function<void()> release;
        if (engine) release = co_await engine->drain_and_hold();
        struct Release {
          std::function<void()> release;
          ~Release() {
            if (release) release();
          }
        } on_exit{std::move(release)};
        {
          // Let go before the removal: the frame may outlive the core at shutdown, and a
          // guard it still held would publish into a core that is gone.
          auto session = co_await lock_session(*session_core);
          if (session->account) std::erase(ended, session->account->user);
        }
        if (ended.empty()) co_return;
        std::function<std::function<void()>(const UserIdBytes&)> hold;
        if (engine) hold = [engine](const UserIdBytes& user) { return engine->hold_closed(user); };
        auto wipe = [&] {
          for (const auto& user : ended) wipe_account_local_data(LocalData{files.files_dir, files.store.get(), hold}, user.bytes());
        };
        try {
          co_await run_blocking(pool, std::move(wipe));
        } catch (const std::exception& e) {
          logging::logger(kTarget)->warn("could not delete an ended session's local files error={}", e.what());
        }
      }(&core, core.e2e_engine, *core.local_store, core.blocking, std::move(users)),
      "wipe ended session");
}

}  // namespace

Task<Result<void>> end_local_session_held(std::shared_ptr<SessionGuard> held, std::optional<SignOutReason> reason,
                                          Revoked revoked, bool erase, std::vector<Uuid>* wipe_later) {
  auto work = [held, reason, revoked, erase, wipe_later]() -> Result<void> {
    return end_local_session(held->core(), **held, reason, revoked, erase, wipe_later);
  };
  co_return co_await run_blocking(held->core().blocking, std::move(work));
}

Task<Result<AuthState>> sign_out(SessionCore& core, bool erase) {
  // The engine's holders finish first, before the session is locked: a holder may need
  // the session, and the engine's files must not go while one still uses them.
  std::shared_ptr<E2eEngine> engine;
  {
    std::lock_guard lock(core.local_session_lock);
    engine = core.e2e_engine;
  }
  std::function<void()> release_engine;
  if (engine) release_engine = co_await engine->drain_and_hold();
  struct Release {
    std::shared_ptr<E2eEngine> engine;
    std::function<void()> release;
    ~Release() {
      if (release) release();
    }
  } release_on_exit{std::move(engine), std::move(release_engine)};
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  if (guard->token) {
    SecretText token = guard->token->copy();
    if (erase && guard->account) {
      const DeviceFile devices = parse_device_file(core.device.path);
      if (auto it = devices.by_user.find(guard->account->user); it != devices.by_user.end()) {
        auto removed = co_await delete_e2e_device(core.api, token.view(), it->second);
        if (!removed)
          logging::logger(kTarget)->info("this computer was not taken out of encryption code={}",
                                         client_error_code(removed.error()));
      }
    }
    auto logged_out = co_await post_logout(core.api, token.view());
    if (!logged_out)
      logging::logger(kTarget)->info("server sign-out failed; removing the local session anyway code={}",
                                     client_error_code(logged_out.error()));
  }
  auto ended = co_await end_local_session_held(held, std::nullopt, Revoked::other, erase);
  AuthState state = guard->state;
  guard.release();
  if (!ended) co_return std::unexpected(std::move(ended.error()));
  co_return state;
}

Task<void> end_session(SessionCore& core, std::string_view failed_token, Revoked revoked) {
  auto held = std::make_shared<SessionGuard>(co_await lock_session(core));
  SessionGuard& guard = *held;
  std::vector<Uuid> wipe_later;
  if (guard->token && guard->token->same_bytes(failed_token)) {
    auto ended = co_await end_local_session_held(held, SignOutReason::session_ended, revoked, false, &wipe_later);
    if (!ended)
      logging::logger(kTarget)->warn("could not remove the ended session from the keychain code={}",
                                     client_error_code(ended.error()));
  }
  guard.release();
  // The caller may be a command that still holds the engine: the files go later.
  if (!wipe_later.empty()) spawn_wipe_when_released(core, std::move(wipe_later));
}

Task<void> after_session_answer(SessionCore& core, std::string_view token, const ClientError* error) {
  if (!error) {
    core.checked_at.store(unix_now_seconds());
    co_return;
  }
  if (is_session_gone_error(*error)) {
    const auto* server = error->get<ClientError::Server>();
    const Revoked why = server->code == codes::auth_session_revoked ? Revoked::revoked : Revoked::unauthenticated;
    co_await end_session(core, token, why);
    co_return;
  }
  if (error->is<ClientError::Server>()) core.checked_at.store(unix_now_seconds());
}

Task<void> refresh_me(SessionCore& core) {
  auto token = co_await current_token(core);
  if (!token) co_return;
  const ApiContext api = clone_api_context(core.api);
  auto me = co_await fetch_me(api, token->view());
  co_await after_session_answer(core, token->view(), me ? nullptr : &me.error());
  if (!me) co_return;
  auto guard = co_await lock_session(core);
  // Only into the session the account was read for: a sign-out and another sign-in
  // may have come in between.
  if (guard->state.kind == AuthKind::signed_in && guard->token && guard->token->same_bytes(token->view()))
    guard->state.me = std::move(*me);
}

}  // namespace murmelo::core
