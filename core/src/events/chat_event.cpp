#include "events/chat_event.h"

#include "events/json_out.h"

namespace murmelo::core {

const char* chat_event_kind(const ChatEvent& event) { return events::kind_name(event.index()); }

void write_chat_event_json(const ChatEvent& event, std::string& out) {
  out += "{\"kind\":\"";
  out += chat_event_kind(event);
  out += '"';
  events::write_fields(event, out);
  out += '}';
}

}  // namespace murmelo::core
