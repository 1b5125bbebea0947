#pragma once
// The realtime connection's state as the UI is told it. It sits below the chat state
// and the events so that neither has to include the core's records.

namespace murmelo::core {

enum class ConnectionState { connecting, online, offline };
const char* connection_state_name(ConnectionState state);

}  // namespace murmelo::core
