#pragma once
// Builds the running core from what the program knows (server address, user agent,
// credential store, device record, files folder, the one UI-event sink) and starts
// its long-lived tasks. The program calls it once, from its setup hook.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "api/address.h"
#include "chat/core/core.h"
#include "device/device_file.h"
#include "e2e_engine/port.h"
#include "runtime/runtime.h"
#include "session/credential_store.h"

namespace murmelo::core {

struct StartOptions {
  Url api_base;
  std::string user_agent;
  CredentialEntry credential_entry;
  std::shared_ptr<CredentialStore> credentials;
  DeviceInfo device;
  // The folder with one folder per account; none: nothing is kept on this computer.
  std::optional<std::filesystem::path> files_dir;
  std::shared_ptr<EventSink> sink;
  // Makes the encryption engine's port the chat core is given, from its session and
  // its calls; empty: no engine.
  std::function<std::shared_ptr<EncryptionPort>(SessionCore&, CallState&)> make_encryption = make_engine_port;
};

struct StartedCore {
  std::shared_ptr<CoreClient> client;
  std::shared_ptr<ChatCore> chat_core;
};

// The core with its session core and chat core; the realtime supervisor (with the
// local-copy saver) runs on `runtime` and holds its share of the core while it runs.
StartedCore start(Runtime& runtime, StartOptions options);

// Gives a chat core the engine: `port`, or the engine's own (core::start's default).
void use_engine(ChatCore& core, std::shared_ptr<EnginePort> port = nullptr);

}  // namespace murmelo::core
