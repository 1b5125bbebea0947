/*
 * Hands the core the engine's encrypted road, then its membership, realtime, outbox and
 * file-sending parts, and lastly the worker's reset, wake and inbox-pass functions.
 */
#include "e2e_engine/install.h"

#include "e2e_engine/inbox_pass.h"
#include "e2e_engine/road.h"
#include "e2e_engine/worker.h"

namespace murmelo::core {

void install_e2e_engine() {
  install_encrypted_road(engine_encrypted_road());
  install_membership_engine();
  install_realtime_engine();
  install_outbox_engine();
  install_file_send_engine();
  install_worker_reset();
  install_e2e_worker(wake_e2e_worker_task);
  install_inbox_pass(run_inbox_pass);
}

}  // namespace murmelo::core
