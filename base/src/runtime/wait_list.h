#pragma once
// The queue of suspended waiters that the async mutex, the notify-one signal and the
// watch channel share. Each waiter owns its completion handler; a waiter whose
// operation is cancelled leaves the queue at once and completes with
// operation_aborted. Completions are always posted to the waiter's own executor,
// never run inside the caller that woke it.
//
// Threading: push, remove and pop run under the owner's std::mutex; complete runs
// after that mutex is released.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace murmelo::core::detail {

template <class... Args>
struct Waiter {
  virtual ~Waiter() = default;
  virtual void complete(boost::system::error_code ec, Args... args) = 0;
};

template <class Handler, class... Args>
struct WaiterFor final : Waiter<Args...> {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  void complete(boost::system::error_code ec, Args... args) override {
    auto ex = boost::asio::get_associated_executor(handler);
    // The values travel with the posted call: if it is destroyed unrun (the context
    // shuts down), their destructors still give back what they hold.
    boost::asio::post(ex, [h = std::move(handler), ec, ... values = std::move(args)]() mutable {
      std::move(h)(ec, std::move(values)...);
    });
  }
  Handler handler;
};

template <class... Args>
class WaitList {
 public:
  using Node = std::shared_ptr<Waiter<Args...>>;

  void push(Node node) { nodes_.push_back(std::move(node)); }
  bool remove(const Node& node) {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it == nodes_.end()) return false;
    nodes_.erase(it);
    return true;
  }
  Node pop() {
    if (nodes_.empty()) return nullptr;
    Node n = std::move(nodes_.front());
    nodes_.pop_front();
    return n;
  }
  std::deque<Node> take_all() { return std::exchange(nodes_, {}); }
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }

 private:
  std::deque<Node> nodes_;
};

// Queues `handler` on `(state.*list)`, to be called with the state's mutex held. A
// cancellation through the handler's slot removes it and completes it with
// operation_aborted and default values.
template <class State, class Handler, class... Args>
void enqueue_waiter(const std::shared_ptr<State>& state, WaitList<Args...> State::*list, Handler handler) {
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  auto node = std::make_shared<WaiterFor<Handler, Args...>>(std::move(handler));
  (state.get()->*list).push(node);
  if (slot.is_connected()) {
    slot.assign([weak_state = std::weak_ptr<State>(state),
                 weak_node = std::weak_ptr<Waiter<Args...>>(node), list](boost::asio::cancellation_type) {
      auto s = weak_state.lock();
      auto n = weak_node.lock();
      if (!s || !n) return;
      {
        std::lock_guard lock(s->mutex);
        if (!(s.get()->*list).remove(n)) return;  // already woken
      }
      n->complete(boost::asio::error::operation_aborted, Args{}...);
    });
  }
}

}  // namespace murmelo::core::detail
