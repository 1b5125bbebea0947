#include "realtime/frame.h"

#include <array>
#include <cstddef>

#include <boost/json/monotonic_resource.hpp>

#include <fmt/format.h>

namespace murmelo::core {

namespace {

using Data = boost::json::value;
using Reader = Result<RealtimeEvent> (*)(std::string_view name, const Data& data);

// The event whose one member `data` is read as its record.
template <class Event>
Result<RealtimeEvent> with_record(std::string_view name, const Data& data) {
  auto r = read_event_record<decltype(Event::data)>(name, data);
  if (!r) return std::unexpected(std::move(r.error()));
  return RealtimeEvent{Event{std::move(*r)}};
}

// Notices whose data is never looked at.
template <class Event>
Result<RealtimeEvent> bare(std::string_view, const Data&) {
  return RealtimeEvent{Event{}};
}

// Encryption notices only hint that there is work; data that does not read gives the
// empty record rather than losing the hint.
template <class Event>
Result<RealtimeEvent> lenient(std::string_view, const Data& data) {
  auto r = json::read_value<decltype(Event::data)>(data, json::Rules::stored);
  return RealtimeEvent{Event{r ? std::move(*r) : decltype(Event::data){}}};
}

Result<RealtimeEvent> e2e_welcome(std::string_view, const Data&) { return RealtimeEvent{E2eItem{}}; }

Result<RealtimeEvent> group_call_updated(std::string_view name, const Data& data) {
  auto r = read_event_record<GroupCallData>(name, data);
  if (!r) return std::unexpected(std::move(r.error()));
  GroupCallData& d = *r;
  return RealtimeEvent{GroupCallUpdated{std::move(d.call), d.ring, d.joined_count,
                                        d.reason.value_or(GroupCallReason::other), d.user_id, d.device_id, d.by,
                                        call_sources_from_names(d.sources)}};
}

struct Entry {
  std::string_view name;
  Reader read;
};

constexpr std::array<Entry, 35> kCatalogue = {{
    {"hello", with_record<SessionHello>},
    {"message.created", with_record<MessageCreated>},
    {"message.updated", with_record<MessageUpdated>},
    {"conversation.updated", with_record<ConversationUpdated>},
    {"conversation.read", with_record<ConversationRead>},
    {"typing", with_record<Typing>},
    {"presence", with_record<Presence>},
    {"attachment.updated", with_record<AttachmentUpdated>},
    {"conversation.settings", with_record<ConversationSettings>},
    {"draft.updated", with_record<DraftUpdated>},
    {"thread.read", with_record<ThreadRead>},
    {"thread.follow", with_record<ThreadFollow>},
    {"policy.updated", with_record<PolicyUpdated>},
    {"limits.updated", with_record<LimitsUpdated>},
    {"user.updated", with_record<UserUpdated>},
    {"username.changed", with_record<UsernameChanged>},
    {"scheduled.updated", with_record<ScheduledUpdated>},
    {"folders.updated", with_record<FoldersUpdated>},
    {"messages.hidden", with_record<MessagesHidden>},
    {"conversation.cleared", with_record<ConversationCleared>},
    {"stickers.changed", bare<StickersChanged>},
    {"contacts.updated", bare<ContactsUpdated>},
    {"blocks.updated", bare<BlocksUpdated>},
    {"space.updated", with_record<SpaceUpdated>},
    {"e2e.item", lenient<E2eItem>},
    {"e2e.welcome", e2e_welcome},
    {"e2e.keypackages.low", bare<E2eKeyPackagesLow>},
    {"e2e.device.removed", bare<E2eDeviceRemoved>},
    {"e2e.device.added", lenient<E2eDeviceAdded>},
    {"call.incoming", with_record<CallIncoming>},
    {"call.updated", with_record<CallUpdated>},
    {"call.ended", with_record<CallEnded>},
    {"call.group_started", with_record<GroupCallStarted>},
    {"call.group_updated", group_call_updated},
    {"call.group_ended", with_record<GroupCallEnded>},
}};

const Entry* find_entry(std::string_view name) {
  for (const Entry& e : kCatalogue) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// The frame's own keys and positions may be named; anything else in the path is a
// key of the sender's and stays out of the message.
std::string describe_frame_fault(const json::Error& error) {
  const std::string_view path = error.path;
  if (path == "type" || path == "data" || path == "[0]" || path == "[1]")
    return fmt::format("{}: {}", path, error.reason);
  return error.reason;
}

ClientError frame_error(std::string_view what) { return ClientError::protocol(fmt::format("realtime frame: {}", what)); }

}  // namespace

std::string describe_data_fault(const json::Error& error) {
  std::string reason = error.reason;
  if (error.kind == json::ErrorKind::unknown_variant) {
    // "unknown variant `<text>`, expected one of ...": the text is the sender's.
    constexpr std::string_view tail = "`, expected one of ";
    const std::size_t at = reason.rfind(tail);
    reason = at == std::string::npos ? "unknown variant"
                                     : fmt::format("unknown variant, expected one of {}", reason.substr(at + tail.size()));
  }
  if (error.path.empty()) return reason;
  return fmt::format("{}: {}", error.path, reason);
}

ClientError event_data_error(std::string_view event, const json::Error& error) {
  return ClientError::protocol(fmt::format("realtime {}: {}", event, describe_data_fault(error)));
}

Result<RealtimeEvent> decode_realtime_frame(std::string_view text) {
  if (text.size() > kMaxRealtimeFrameBytes)
    return std::unexpected(frame_error(
        fmt::format("a frame of {} bytes is over the limit of {} bytes", text.size(), kMaxRealtimeFrameBytes)));
  // The parsed data lives only until its record is read: one arena for all of it.
  alignas(std::max_align_t) unsigned char arena[8192];
  boost::json::monotonic_resource resource(arena, sizeof arena);
  json::TextReader src(text, json::Rules::stored, {kMaxRealtimeFrameDepth, kMaxRealtimeFrameBytes});
  src.use_storage(&resource);
  Frame frame{{}, boost::json::value(&resource)};  // the same resource: data moves in, not copied
  if (auto r = json::read(src, frame); !r) return std::unexpected(frame_error(describe_frame_fault(r.error())));
  if (auto r = src.finish(); !r) return std::unexpected(frame_error(describe_frame_fault(r.error())));
  const Entry* entry = find_entry(frame.type);
  if (entry == nullptr) return RealtimeEvent{UnknownEvent{std::move(frame.type)}};
  return entry->read(entry->name, frame.data);
}

}  // namespace murmelo::core
