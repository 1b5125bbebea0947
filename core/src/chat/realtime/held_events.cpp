// Encrypted messages and items held aside from the connected loop while they wait for
// their pass.

#include <deque>
#include <type_traits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "chat/realtime/session.h"
#include "runtime/notify.h"

namespace murmelo::core {
namespace {

// The chat whose state an event changes in order with that chat's messages, as the
// event's `by_chat` says; none for the others.
std::optional<Uuid> ordered_chat(const RealtimeEvent& event) {
  return std::visit(
      [](const auto& e) -> std::optional<Uuid> {
        if constexpr (std::decay_t<decltype(e)>::by_chat)
          return e.data.conversation_id;
        else
          return std::nullopt;
      },
      event);
}

}  // namespace

struct HeldEvents {
  std::mutex mutex;
  // In arrival order, each with its ordered chat.
  std::deque<std::pair<std::optional<Uuid>, RealtimeEvent>> queue;
  // Per chat, its events queued or being applied.
  std::unordered_map<Uuid, std::size_t> chats;
  bool draining = false;  // a task applies the queue
  Notify drained;
};

namespace {

Task<void> apply_held(std::shared_ptr<ChatCore> core, std::shared_ptr<HeldEvents> held) {
  // However the task ends, the next held event starts another and a session end that
  // waits wakes.
  struct Ending {
    HeldEvents& h;
    bool stopped = false;  // draining cleared with the queue seen empty
    ~Ending() {
      if (!stopped) {
        std::lock_guard lock(h.mutex);
        h.draining = false;
      }
      h.drained.notify_one();
    }
  } ending{*held};
  for (;;) {
    std::optional<Uuid> chat;
    std::optional<RealtimeEvent> event;
    {
      std::lock_guard lock(held->mutex);
      if (held->queue.empty()) {
        held->draining = false;
        ending.stopped = true;
        co_return;
      }
      chat = held->queue.front().first;
      event = std::move(held->queue.front().second);
      held->queue.pop_front();
    }
    co_await apply_realtime_event(*core, std::move(*event));
    // Only now may the chat's later events pass the queue.
    std::lock_guard lock(held->mutex);
    if (chat) {
      if (auto it = held->chats.find(*chat); it != held->chats.end() && --it->second == 0) held->chats.erase(it);
    }
  }
}

}  // namespace

std::shared_ptr<HeldEvents> make_held_events() { return std::make_shared<HeldEvents>(); }

bool hold_event(const std::shared_ptr<ChatCore>& core, const std::shared_ptr<HeldEvents>& held,
                RealtimeEvent& event) {
  const auto* created = std::get_if<MessageCreated>(&event);
  const auto chat = ordered_chat(event);
  // An item of a chat (a commit among them) waits for its pass as an encrypted message
  // does: what the chat does next (a change of members) finds it applied.
  const bool encrypted = (created && created->data.kind == MessageKind::encrypted) ||
                         (chat && std::holds_alternative<E2eItem>(event));
  bool start = false;
  {
    std::lock_guard lock(held->mutex);
    // A file's new status reaches every message that carries it, held ones too.
    const bool waits = encrypted || (chat && held->chats.contains(*chat)) ||
                       (held->draining && std::holds_alternative<AttachmentUpdated>(event));
    if (!waits) return false;
    if (chat) ++held->chats[*chat];
    held->queue.emplace_back(chat, std::move(event));
    start = !std::exchange(held->draining, true);
  }
  if (start) spawn(core->client->session.api.http->executor(), apply_held(core, held), "held realtime events");
  return true;
}

Task<void> held_events_applied(std::shared_ptr<HeldEvents> held) {
  for (;;) {
    {
      std::lock_guard lock(held->mutex);
      if (!held->draining) co_return;
    }
    co_await held->drained.notified();
  }
}

}  // namespace murmelo::core
