#pragma once
// What the session needs of the per-account encryption engine: sign-out and the
// removal of an account's files go through it, so e2e.db is closed before its files
// go. The engine (above the session) implements it; the session holds one, none when
// there is no files folder.

#include <functional>

#include "json/uuid.h"
#include "local_db/local_db.h"
#include "runtime/runtime.h"

namespace murmelo::core {

class E2eEngine {
 public:
  virtual ~E2eEngine() = default;
  // Stops what the engine holds for an account (its key, link state, open engine)
  // without waiting.
  virtual void stop_for(const Uuid& user) = 0;
  // Stops the account's engine and holds it closed until the returned release runs.
  virtual std::function<void()> hold_closed(const UserIdBytes& user) = 0;
  // Waits, without blocking a thread, until no command holds the engine, then closes it
  // and holds it closed until the returned release runs. Never called by a holder of
  // the engine (it would wait on itself).
  virtual Task<std::function<void()>> drain_and_hold() = 0;
};

}  // namespace murmelo::core
