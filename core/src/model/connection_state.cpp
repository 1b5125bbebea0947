/*
 * Turns each connection state into its lowercase name; a value outside the enumeration comes out
 * as "connecting".
 */
#include "model/connection_state.h"

namespace murmelo::core {

const char* connection_state_name(ConnectionState state) {
  switch (state) {
    case ConnectionState::connecting: return "connecting";
    case ConnectionState::online: return "online";
    case ConnectionState::offline: return "offline";
  }
  return "connecting";
}

}  // namespace murmelo::core
