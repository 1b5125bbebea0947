/*
 * Assembles the running core in a fixed order: folders, service address, notification sink, client
 * start, then two tasks that follow the sign-in state. A missing configuration folder or a refused
 * address returns a Core holding the error, before the sink is registered or a task spawned.
 */
#include "program/build_core.h"

#include <unistd.h>

#include <vector>

#include "client/start.h"
#include "platform/media_server.h"
#include "platform/secret_service_store.h"
#include "notify/desktop_sink.h"
#include "commands/calls/call_window.h"
#include "commands/files_send/voice_capture.h"
#include "prefs/prefs.h"
#include "prefs/server_file.h"
#include "shell/app.h"
#include "vy/build_settings.h"

namespace vy::desktop {

namespace {
std::string host_name() {
  std::vector<char> buffer(256, '\0');
  // One byte less than the buffer is offered, so the last one stays zero and even a name cut short
  // ends inside the buffer.
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return std::string(buffer.data());
}
}  // namespace

Core build_core(shell::App& app, murmelo::core::Runtime& runtime) {
  using namespace murmelo::core;
  std::filesystem::path config_dir = app.config_dir();
  std::filesystem::path data_dir = app.config_dir();  // config and data files share it
  std::filesystem::path local_dir = app.data_dir();
  if (config_dir.empty()) return Core{ClientError::config("no app folders")};

  auto base = load_api_base(config_dir, build_settings::kDefaultApiUrl);
  if (!base) return Core{base.error()};

  std::optional<std::filesystem::path> files_dir;
  // Without a local data folder files_dir stays unset and the start goes on; only the
  // configuration folder is required.
  if (!local_dir.empty()) files_dir = local_dir / "files";

  auto sink = std::make_shared<DesktopSink>(&app, data_dir / "notifications.json",
                                            read_notify_prefs(data_dir / "notifications.json"));
  sink->open_call_window = open_incoming_call_window;
  // One sink object is registered under two types, so a lookup by either reaches the same state.
  app.manage(sink);
  app.manage(std::shared_ptr<NotifyPrefsStore>(sink));

  auto started = murmelo::core::start(runtime, StartOptions{
                                    .api_base = std::move(*base),
                                    .user_agent = "Vy-Desktop/" + app.config().version,
                                    .credential_entry = CredentialEntry{app.identifier(), "session"},
                                    .credentials = make_secret_service_store(),
                                    .device = DeviceInfo{data_dir / "device.json", device_name_from(host_name()),
                                                         app.config().version},
                                    .files_dir = std::move(files_dir),
                                    .sink = sink,
                                });
  runtime.spawn(auth_state_emitter(&app, started.client->session.auth_channel.subscribe(), sink),
                "auth_state_emitter");
  // The media address serves one signed-in account: it goes at sign-out, and so does a
  // voice note the account was recording.
  runtime.spawn(
      [](murmelo::core::WatchReceiver<AuthState> receiver, std::shared_ptr<platform::MediaServer> media,
         std::shared_ptr<commands::VoiceCaptures> voice) -> murmelo::core::Task<void> {
        // The receiver and both pointers come in as parameters, which live in the coroutine's
        // frame; captures would die with the temporary lambda once spawn returns. The media server
        // and voice captures are looked up once, at the spawn, so they must be managed before
        // build_core runs, as `run` does on the builder.
        while (co_await receiver.changed()) {
          if (receiver.borrow_and_update().kind != AuthKind::signed_out) continue;
          if (media) media->stop();
          if (voice) voice->end_all();
        }
      }(started.client->session.auth_channel.subscribe(), app.state().try_get<platform::MediaServer>(),
        app.state().try_get<commands::VoiceCaptures>()),
      "media_address_guard");
  // The client is moved out last, since both subscriptions above still go through started.client.
  return Core{Core::Running{std::move(started.client), std::move(started.chat_core)}};
}

}  // namespace vy::desktop
