/*
 * Forwards auth states from a watch channel to the pages until the channel closes.
 */
#include "lib/desktop_sink.h"

#include "shell/app.h"

namespace vy::desktop {

murmelo::core::Task<void> auth_state_emitter(shell::App* app,
                                             murmelo::core::WatchReceiver<murmelo::core::AuthState> receiver,
                                             std::shared_ptr<DesktopSink> sink) {
  while (co_await receiver.changed()) {
    auto state = receiver.borrow_and_update();
    // A state without an account keeps the previous language; an account without a locale clears
    // the flag.
    if (state.has_account()) sink->arabic.store(state.locale && *state.locale == "ar");
    app->emit("vy://auth", murmelo::core::write_auth_state_json(state));
  }
}

}  // namespace vy::desktop
