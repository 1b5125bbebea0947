#pragma once
// The managed state the program registers with the shell and the commands take by
// argument name. Staging, CallWindow and SignupPending belong to the file, call and
// sign-up features; they are registered empty at start-up and grow with those features.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "account/signup.h"
#include "api/client_error.h"
#include "chat/core/core.h"
#include "bridge/staging.h"

namespace vy::desktop {

// The staged files and where each attachment was last saved (file_reveal).
struct Staging : StagingStore {};

struct CallWindow {
  std::mutex mutex;
  // The payload's JSON for a call window being created, until its page takes it.
  std::optional<std::string> pending;
};

// The sign-up token between verification and completion ("pending").
struct SignupPending : murmelo::core::SignupTokenSlot {};

// The contact link waiting for the UI ("pending" for links_take).
struct PendingLink {
  std::mutex mutex;
  std::optional<std::string> link;
};

// The desktop shell state ("shell").
struct Shell {
  std::filesystem::path general_path;
  // Held by a save of the general preferences from the login item's query to the new
  // values in memory, so two saves never interleave; prefs_mutex only guards the copy.
  std::mutex save_mutex;
  std::mutex prefs_mutex;
  bool start_hidden = false;
  bool tray = true;
  bool started_at_login = false;
  std::atomic<bool> unread{false};
};

// The managed core ("core"): the running core, or the error that stopped its
// construction (commands that take "core" answer its code).
struct Core {
  struct Running {
    std::shared_ptr<murmelo::core::CoreClient> client;
    std::shared_ptr<murmelo::core::ChatCore> chat_core;
  };
  std::variant<Running, murmelo::core::ClientError> value;

  const Running* running() const { return std::get_if<Running>(&value); }
  const murmelo::core::ClientError* failure() const { return std::get_if<murmelo::core::ClientError>(&value); }
};

}  // namespace vy::desktop
