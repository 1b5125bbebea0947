#pragma once
// The UI events of the chat state, generated from the contract (chatEvents): each is
// written as one compact JSON object, "kind" first, then the kind's keys in the
// contract's order (absent values as null, empty lists as []). Three kinds carry
// fields for the desktop sink that are never written.

#include <string>

#include "events/chat_event.gen.h"

namespace murmelo::core {

// The kind name of an event ("connection", ..., "cached").
const char* chat_event_kind(const ChatEvent& event);

// Appends the event's JSON object to `out`.
void write_chat_event_json(const ChatEvent& event, std::string& out);

// Where the core hands its UI events; the desktop implements it.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void handle_chat_event(ChatEvent event) = 0;
};

}  // namespace murmelo::core
