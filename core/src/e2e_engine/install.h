#pragma once
// Puts the e2e engine into the core: the encrypted road of sending, the membership
// follow-ups and the worker. The engine sits above those libraries, so they reach it
// through what is installed here. Call once, before the core starts.

#include "client/core_client.h"

namespace murmelo::core {

// Tops up this device's key packages on the service when they run low. Never fails.
Task<void> replenish_key_packages(ChatCore& core);

void install_e2e_engine();
void install_membership_engine();
void install_realtime_engine();
void install_outbox_engine();
// The encrypted upload's road and the encrypted file messages of sending.
void install_file_send_engine();
void install_worker_reset();

// Shows the journaled texts of the engine's outbox as waiting pending messages, once
// per core (`outbox_shown`); a run that cannot read the outbox to its end shows nothing.
Task<void> show_outbox_pending(ChatParts chat, std::atomic<bool>& outbox_shown);

}  // namespace murmelo::core
