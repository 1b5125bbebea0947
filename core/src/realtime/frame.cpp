#include "realtime/frame.h"

#include <array>
#include <cstddef>
#include <optional>

#include <boost/json/monotonic_resource.hpp>

#include <fmt/format.h>

namespace murmelo::core {

namespace {

using Data = boost::json::value;
using Reader = Result<RealtimeEvent> (*)(std::string_view name, const Data& data);

// The frame's text as the reader of its data, for reading data straight into its
// record. A value the record skips is parsed and dropped, as the general path parses
// all of data, so that the depth limit holds for it too.
class DataText {
 public:
  explicit DataText(json::TextReader& src) : src_(src) {}
  DataText(const DataText&) = delete;
  DataText& operator=(const DataText&) = delete;

  [[nodiscard]] json::Rules rules() const { return src_.rules(); }
  static constexpr bool keys_unique_by_construction = json::TextReader::keys_unique_by_construction;

  [[gnu::always_inline]] json::Result<json::Kind> peek() { return src_.peek(); }
  [[gnu::always_inline]] json::Result<void> read_null() { return src_.read_null(); }
  [[gnu::always_inline]] json::Result<bool> read_bool() { return src_.read_bool(); }
  [[gnu::always_inline]] json::Result<json::Number> read_number() { return src_.read_number(); }
  [[gnu::always_inline]] json::Result<std::string> read_string() { return src_.read_string(); }
  [[gnu::always_inline]] json::Result<std::string_view> read_string_view() { return src_.read_string_view(); }
  [[gnu::always_inline]] json::Result<void> begin_object() { return src_.begin_object(); }
  [[gnu::always_inline]] json::Result<std::optional<std::string_view>> next_key() { return src_.next_key(); }
  [[gnu::always_inline]] json::Result<void> begin_array() { return src_.begin_array(); }
  [[gnu::always_inline]] json::Result<bool> next_element() { return src_.next_element(); }
  json::Result<boost::json::value> read_any() { return src_.read_any(); }
  json::Result<void> skip() {
    if (!skipped_) skipped_.emplace();
    src_.use_storage(&*skipped_);
    auto v = src_.read_any();
    src_.use_storage({});
    if (!v) return std::unexpected(std::move(v.error()));
    return {};
  }
  [[nodiscard]] json::Error fail(json::ErrorKind kind, std::string reason) const {
    return src_.fail(kind, std::move(reason));
  }

 private:
  json::TextReader& src_;
  std::optional<boost::json::monotonic_resource> skipped_;  // at the first value skipped
};

// Reads an event's data straight from the frame's text into `out`; false on any fault,
// which the general path then finds again and names.
using TextRead = bool (*)(DataText& src, RealtimeEvent& out);

// The event whose one member `data` is read as its record.
template <class Event>
Result<RealtimeEvent> with_record(std::string_view name, const Data& data) {
  auto r = read_event_record<decltype(Event::data)>(name, data);
  if (!r) return std::unexpected(std::move(r.error()));
  return RealtimeEvent{Event{std::move(*r)}};
}

// Also serves the lenient events: data that reads is their record either way.
// The record is read in its place in the event: a message is large to move.
template <class Event>
bool record_from_text(DataText& src, RealtimeEvent& out) {
  return json::read(src, out.emplace<Event>().data).has_value();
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

RealtimeEvent group_call_event(GroupCallData&& d) {
  return RealtimeEvent{GroupCallUpdated{std::move(d.call), d.ring, d.joined_count,
                                        d.reason.value_or(GroupCallReason::other), d.user_id, d.device_id, d.by,
                                        call_sources_from_names(d.sources)}};
}

Result<RealtimeEvent> group_call_updated(std::string_view name, const Data& data) {
  auto r = read_event_record<GroupCallData>(name, data);
  if (!r) return std::unexpected(std::move(r.error()));
  return group_call_event(std::move(*r));
}

bool group_call_updated_from_text(DataText& src, RealtimeEvent& out) {
  GroupCallData data{};
  if (!json::read(src, data)) return false;
  out = group_call_event(std::move(data));
  return true;
}

struct Entry {
  std::string_view name;
  Reader read;
  TextRead read_text = nullptr;  // none: the event takes the general path
};

constexpr std::array<Entry, 35> kCatalogue = {{
    {"hello", with_record<SessionHello>, record_from_text<SessionHello>},
    {"message.created", with_record<MessageCreated>, record_from_text<MessageCreated>},
    {"message.updated", with_record<MessageUpdated>, record_from_text<MessageUpdated>},
    {"conversation.updated", with_record<ConversationUpdated>, record_from_text<ConversationUpdated>},
    {"conversation.read", with_record<ConversationRead>, record_from_text<ConversationRead>},
    {"typing", with_record<Typing>, record_from_text<Typing>},
    {"presence", with_record<Presence>, record_from_text<Presence>},
    {"attachment.updated", with_record<AttachmentUpdated>, record_from_text<AttachmentUpdated>},
    {"conversation.settings", with_record<ConversationSettings>, record_from_text<ConversationSettings>},
    {"draft.updated", with_record<DraftUpdated>, record_from_text<DraftUpdated>},
    {"thread.read", with_record<ThreadRead>, record_from_text<ThreadRead>},
    {"thread.follow", with_record<ThreadFollow>, record_from_text<ThreadFollow>},
    {"policy.updated", with_record<PolicyUpdated>, record_from_text<PolicyUpdated>},
    {"limits.updated", with_record<LimitsUpdated>, record_from_text<LimitsUpdated>},
    {"user.updated", with_record<UserUpdated>, record_from_text<UserUpdated>},
    {"username.changed", with_record<UsernameChanged>, record_from_text<UsernameChanged>},
    {"scheduled.updated", with_record<ScheduledUpdated>, record_from_text<ScheduledUpdated>},
    {"folders.updated", with_record<FoldersUpdated>, record_from_text<FoldersUpdated>},
    {"messages.hidden", with_record<MessagesHidden>, record_from_text<MessagesHidden>},
    {"conversation.cleared", with_record<ConversationCleared>, record_from_text<ConversationCleared>},
    {"stickers.changed", bare<StickersChanged>},
    {"contacts.updated", bare<ContactsUpdated>},
    {"blocks.updated", bare<BlocksUpdated>},
    {"space.updated", with_record<SpaceUpdated>, record_from_text<SpaceUpdated>},
    {"e2e.item", lenient<E2eItem>, record_from_text<E2eItem>},
    {"e2e.welcome", e2e_welcome},
    {"e2e.keypackages.low", bare<E2eKeyPackagesLow>},
    {"e2e.device.removed", bare<E2eDeviceRemoved>},
    {"e2e.device.added", lenient<E2eDeviceAdded>, record_from_text<E2eDeviceAdded>},
    {"call.incoming", with_record<CallIncoming>, record_from_text<CallIncoming>},
    {"call.updated", with_record<CallUpdated>, record_from_text<CallUpdated>},
    {"call.ended", with_record<CallEnded>, record_from_text<CallEnded>},
    {"call.group_started", with_record<GroupCallStarted>, record_from_text<GroupCallStarted>},
    {"call.group_updated", group_call_updated, group_call_updated_from_text},
    {"call.group_ended", with_record<GroupCallEnded>, record_from_text<GroupCallEnded>},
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

json::Limits frame_limits() { return {kMaxRealtimeFrameDepth, kMaxRealtimeFrameBytes}; }

// The common frame, {"type":..., "data":...} with `type` first, read in one pass: the
// data goes straight from the text into its record. None whenever the general path
// must decide: another form or order, a name without a text reader, a frame past the
// size a parsed value may have, and every fault, so that what is accepted and every
// failure's text stay the general path's (a duplicate key fails the typed read).
bool decode_in_one_pass(std::string_view text, RealtimeEvent& event) {
  const json::Limits limits = frame_limits();
  if (text.size() > limits.max_tree_bytes) return false;
  json::TextReader src(text, json::Rules::stored, limits);
  if (auto k = src.peek(); !k || *k != json::Kind::object || !src.begin_object()) return false;
  const Entry* entry = nullptr;
  bool read = false;
  for (;;) {
    auto key = src.next_key();
    if (!key) return false;
    if (!*key) break;
    if (**key == "type") {
      if (entry != nullptr) return false;
      auto type = src.read_string_view();
      if (!type) return false;
      entry = find_entry(*type);
      if (entry == nullptr || entry->read_text == nullptr) return false;
    } else if (**key == "data") {
      if (entry == nullptr || read) return false;
      DataText data(src);
      if (!entry->read_text(data, event)) return false;
      read = true;
    } else if (!src.skip()) {
      return false;
    }
  }
  return read && src.finish();
}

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

namespace {

Result<RealtimeEvent> decode_in_two_passes(std::string_view text) {
  if (text.size() > kMaxRealtimeFrameBytes)
    return std::unexpected(frame_error(
        fmt::format("a frame of {} bytes is over the limit of {} bytes", text.size(), kMaxRealtimeFrameBytes)));
  // The parsed data lives only until its record is read: one arena for all of it.
  alignas(std::max_align_t) unsigned char arena[8192];
  boost::json::monotonic_resource resource(arena, sizeof arena);
  json::TextReader src(text, json::Rules::stored, frame_limits());
  src.use_storage(&resource);
  Frame frame{{}, boost::json::value(&resource)};  // the same resource: data moves in, not copied
  if (auto r = json::read(src, frame); !r) return std::unexpected(frame_error(describe_frame_fault(r.error())));
  if (auto r = src.finish(); !r) return std::unexpected(frame_error(describe_frame_fault(r.error())));
  const Entry* entry = find_entry(frame.type);
  if (entry == nullptr) return RealtimeEvent{UnknownEvent{std::move(frame.type)}};
  return entry->read(entry->name, frame.data);
}

}  // namespace

Result<RealtimeEvent> decode_realtime_frame(std::string_view text) {
  // One object returned on every path, so that the event read in place is not moved.
  Result<RealtimeEvent> event;
  if (!decode_in_one_pass(text, *event)) event = decode_in_two_passes(text);
  return event;
}

}  // namespace murmelo::core
