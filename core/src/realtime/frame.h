#pragma once
// Realtime frames: the text of one WebSocket text message, {"type": name, "data":
// value} or [name, value], turned into one RealtimeEvent. Pure: no state, no I/O
// beyond a log line for an unknown policy word; any thread may call it.
//
// Failures are "client.protocol" errors whose message is "realtime frame: ..." for a
// text that is no readable frame, or "realtime <event>: <field>: ..." for data that
// does not read as its event's record. Neither ever quotes the frame's content.

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "api/client_error.h"
#include "json/json.h"
#include "realtime/event.h"

namespace murmelo::core {

// A larger frame is refused before it is parsed.
inline constexpr std::size_t kMaxRealtimeFrameBytes = 16 * 1024 * 1024;
// Arrays and objects, the frame itself counted as the first level.
inline constexpr std::size_t kMaxRealtimeFrameDepth = 127;

struct Frame {
  std::string type;
  boost::json::value data;  // null when absent
};
constexpr auto json_record(json::Tag<Frame>) {
  return json::record("Frame", json::required("type", &Frame::type), json::defaulted("data", &Frame::data));
}

Result<RealtimeEvent> decode_realtime_frame(std::string_view text);

// Reads the record of `event` from its data by the realtime rules; a failure is the
// frame's ("realtime <event>: ...").
template <class T>
Result<T> read_event_record(std::string_view event, const boost::json::value& data);

// The reader's fault as a message part: where it is and what is wrong, without the
// offending text.
std::string describe_data_fault(const json::Error& error);
ClientError event_data_error(std::string_view event, const json::Error& error);

template <class T>
Result<T> read_event_record(std::string_view event, const boost::json::value& data) {
  auto r = json::read_value<T>(data, json::Rules::stored);
  if (!r) return std::unexpected(event_data_error(event, r.error()));
  return std::move(*r);
}

}  // namespace murmelo::core
