#pragma once
// What the chat features' tests build their records with: ids by kind and number, a
// sink that keeps every event, and the outlet the features emit through.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "chat/state/emit.h"
#include "local_db/sample_chats.h"

namespace murmelo::core::test {

// A UUID whose first byte tells what it names and whose last four bytes count.
inline Uuid id_of(std::uint8_t kind, std::uint32_t n) { return testing::uuid_n(kind, n); }

class RecordingSink : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<ChatEvent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  std::vector<ChatEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    std::lock_guard lock(mutex_);
    for (const auto& e : events_) out.push_back(chat_event_kind(e));
    return out;
  }
  template <class T>
  std::vector<T> of() {
    std::vector<T> out;
    std::lock_guard lock(mutex_);
    for (const auto& e : events_)
      if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
  void clear() { take(); }

 private:
  std::mutex mutex_;
  std::vector<ChatEvent> events_;
};

// The outlet's parts, kept together.
struct OutletParts {
  RecordingSink sink;
  EventBookkeeping bookkeeping;
  DirtyFlag dirty;
  AttachmentIndex attachments;
  LocalHistory* local_history = nullptr;
  // As the core hands events over: in change order, after the locked pass.
  EventQueue queue;

  ChatOutlet outlet() {
    return ChatOutlet{.sink = &sink,
                      .bookkeeping = bookkeeping,
                      .local_copy_dirty = dirty,
                      .attachment_index = attachments,
                      .local_history = local_history,
                      .queue = &queue};
  }
};

inline ThreadSummary thread_summary(std::uint32_t replies, std::optional<bool> following = std::nullopt,
                                    std::optional<std::int64_t> last_read_seq = std::nullopt) {
  ThreadSummary t;
  t.reply_count = replies;
  t.following = following;
  t.last_read_seq = last_read_seq;
  return t;
}

inline Attachment attachment(const Uuid& id) {
  Attachment a;
  a.id = id;
  return a;
}

}  // namespace murmelo::core::test
