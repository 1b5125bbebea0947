/*
 * Wires the session, the chat core, the optional engine and the optional history together, then
 * spawns the supervisor last, so that it finds them all in place.
 */
#include "client/start.h"

#include "chat/realtime/supervisor.h"
#include "chat/local_history/encrypted_history.h"
#include "session/one_run_files.h"

namespace murmelo::core {

StartedCore start(Runtime& runtime, StartOptions options) {
  auto client = std::make_shared<CoreClient>();
  SessionCore& session = client->session;
  session.api = make_api_context(runtime.executor(), std::move(options.api_base),
                                 ApiClientSettings{.user_agent = std::move(options.user_agent)});
  session.credential_entry = std::move(options.credential_entry);
  session.credentials = std::move(options.credentials);
  session.device = std::move(options.device);
  session.blocking = &runtime.blocking_pool();
  CoreConfig config;
  // Without a folder, local_store stays unset, and the check further down then creates no
  // encrypted history either.
  if (options.files_dir) {
    config.files_dir = options.files_dir;
    session.local_store = LocalFiles{*options.files_dir, std::make_shared<LocalStore>()};
  }

  // Before anything of an account opens.
  forget_files_of_ended_runs(session);

  auto chat_core = ChatCore::create(client, std::move(options.sink), std::move(config));
  // The engine needs the session and the chat core's calls, so both exist by now. An empty
  // function leaves e2e as the chat core made it.
  if (options.make_encryption) chat_core->e2e = options.make_encryption(session, chat_core->calls);
  if (session.local_store) chat_core->local_history = std::make_shared<EncryptedHistory>(client->session);
  // The supervisor starts the local-copy saver and keeps the realtime connection.
  runtime.spawn(realtime_supervisor(chat_core), "realtime_supervisor");
  return StartedCore{std::move(client), std::move(chat_core)};
}

// A null port selects make_engine_port, built on this core's own session and calls.
void use_engine(ChatCore& core, std::shared_ptr<EnginePort> port) {
  SessionCore& session = core.client->session;
  core.e2e = port ? std::shared_ptr<EncryptionPort>(std::move(port)) : make_engine_port(session, core.calls);
}

}  // namespace murmelo::core
