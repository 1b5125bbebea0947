#include "chat/state/event_queue.h"

#include "json/json.h"

namespace murmelo::core {
namespace {

std::vector<events::RecordJson> views_of(std::vector<SharedMessageView>& items) {
  std::vector<events::RecordJson> views;
  views.reserve(items.size());
  for (auto& m : items) {
    // A view no other event carries gives its JSON away.
    if (m.use_count() == 1)
      views.push_back({m->take_json()});
    else
      views.push_back({m->json()});
  }
  return views;
}

std::vector<events::RecordJson> views_of(const std::vector<Message>& items) {
  std::vector<events::RecordJson> views;
  views.reserve(items.size());
  for (const auto& m : items) views.push_back({message_view_json(m)});
  return views;
}

// A delivery's own thread: an event the sink emits in turn joins the running
// delivery rather than waiting for it.
thread_local const EventQueue* delivering = nullptr;

}  // namespace

const std::string& MessageView::json() {
  if (!json_) json_ = message_view_json(message_);
  return *json_;
}

std::string MessageView::take_json() {
  if (!json_) return message_view_json(message_);
  std::string taken = std::move(*json_);
  json_.reset();
  return taken;
}

std::string message_view_json(const Message& message) {
  // Messages are alike in size: the last one's saves the buffer's regrowth.
  thread_local std::size_t last_size = 1024;
  json::Writer w;
  w.reserve(last_size + last_size / 4);
  write_message_json(message, w);
  last_size = w.text().size();
  return w.take();
}

namespace {

// Entries, like messages, are alike in size: the last one's saves the buffer's regrowth.
// `room` is kept for the view written in place of the last message.
template <class Write>
std::string written_summary(std::size_t room, Write write) {
  thread_local std::size_t last_size = 512;
  json::Writer w;
  w.reserve(last_size + last_size / 4 + room);
  write(w);
  last_size = w.text().size() - room;
  return w.take();
}

}  // namespace

std::string summary_json(const ConversationSummary& summary) {
  return written_summary(0, [&](json::Writer& w) { json::Codec<ConversationSummary>::write(w, summary); });
}

std::string summary_json(const ConversationSummary& summary, const std::string& last_message_view) {
  // The entry's own last message is not written: the view takes its place.
  return written_summary(last_message_view.size(), [&](json::Writer& w) {
    json::write_swapped<&ConversationSummary::last_message>(w, summary, last_message_view);
  });
}

ChatEvent written_event(QueuedEvent&& event) {
  struct Write {
    ChatEvent operator()(ChatEvent& e) const { return std::move(e); }
    ChatEvent operator()(MessagesToWrite& e) const {
      return events::Messages{e.conversation_id, views_of(e.items), e.reset, e.has_more_before, e.has_more_after};
    }
    ChatEvent operator()(ConversationToWrite& e) const {
      if (!e.last_message) return events::ConversationEvent{{summary_json(e.item)}};
      return events::ConversationEvent{{summary_json(e.item, e.last_message->json())}};
    }
    ChatEvent operator()(ConversationsToWrite& e) const {
      std::vector<events::RecordJson> views;
      views.reserve(e.items.size());
      for (const auto& s : e.items) views.push_back({summary_json(s)});
      return events::Conversations{std::move(views)};
    }
    ChatEvent operator()(PinsToWrite& e) const { return events::Pins{e.conversation_id, views_of(e.items)}; }
    ChatEvent operator()(ThreadToWrite& e) const {
      ThreadUpdate& u = e.update;
      return events::Thread{u.conversation_id,      {message_view_json(u.root)}, views_of(u.messages), u.reset,
                            u.has_more_before,      u.has_more_after,            u.following,          u.last_read_seq};
    }
  };
  return std::visit(Write{}, event);
}

void EventQueue::push(EventSink* sink, QueuedEvent&& event) {
  {
    std::lock_guard lock(queue_mutex_);
    queued_.emplace_back(sink, std::move(event));
  }
  // A pass that holds the lock delivers when it ends; one that ended after this
  // check finds the event queued, since the event was queued before the check.
  if (holds_.load() == 0) deliver();
}

void EventQueue::release() noexcept {
  holds_.fetch_sub(1);
  deliver();
}

void EventQueue::write_ahead(std::size_t at) {
  const auto* messages = std::get_if<MessagesToWrite>(&batch_[at].event);
  if (!messages) return;
  for (const auto& view : messages->items) {
    if (view.use_count() == 1) continue;
    for (std::size_t j = at + 1; j < batch_.size(); ++j) {
      auto* entry = std::get_if<ConversationToWrite>(&batch_[j].event);
      if (entry && entry->last_message == view) {
        batch_[j].event = written_event(std::move(batch_[j].event));
        break;
      }
    }
  }
}

void EventQueue::deliver() {
  if (delivering == this) return;  // the running delivery takes it
  std::lock_guard delivery(delivery_mutex_);
  struct Mark {
    explicit Mark(const EventQueue* q) { delivering = q; }
    ~Mark() { delivering = nullptr; }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
  } mark(this);
  for (;;) {
    {
      std::lock_guard lock(queue_mutex_);
      if (queued_.empty()) break;
      batch_.swap(queued_);
    }
    struct Clear {
      std::vector<Queued>& batch;
      ~Clear() { batch.clear(); }  // also when a sink throws
    } clear{batch_};
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      auto& [sink, event] = batch_[i];
      if (!sink) continue;
      write_ahead(i);
      sink->handle_chat_event(written_event(std::move(event)));
    }
  }
}

}  // namespace murmelo::core
