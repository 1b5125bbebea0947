// Ordering and abandonment of the async mutex, the notify-one signal and the watch
// channel, on a real multi-threaded runtime.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/async_mutex.h"
#include "runtime/notify.h"
#include "runtime/runtime.h"
#include "runtime/timer.h"
#include "runtime/watch.h"

namespace murmelo::core {
namespace {
using namespace std::chrono_literals;
namespace net = boost::asio;

// Polls from the test thread until `cond` holds (or fails the test after 5 s).
template <class F>
void eventually(F cond) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile.
  auto until = std::chrono::steady_clock::now() + 5s;
  while (!cond()) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "condition never held";
    std::this_thread::sleep_for(1ms);
  }
}

class SyncTest : public ::testing::Test {
 protected:
  Runtime runtime{RuntimeOptions{.workers = 4, .blocking_threads = 2}};
};

TEST_F(SyncTest, MutexGrantsWaitersInArrivalOrder) {
  AsyncMutex mutex;
  // Taken first, so that all six tasks have to queue.
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 6; ++i) {
    // The lambda captures nothing and gets its data as arguments. Captures of a coroutine lambda
    // live in the closure, which is gone after this statement, while parameters live in the
    // coroutine frame. The objects referred to must outlive the tasks, hence the waits below.
    tasks.push_back(runtime.spawn([](AsyncMutex& m, std::mutex& om, std::vector<int>& out, int id) -> Task<void> {
      auto guard = co_await m.lock();
      std::lock_guard lock(om);
      out.push_back(id);
    }(mutex, order_mutex, order, i)));
    // The next task starts only once this one is queued. Otherwise four workers could bring them
    // to lock() in any order and the expected sequence would mean nothing.
    eventually([&] { return mutex.waiters() == static_cast<std::size_t>(i + 1); });
  }
  held->unlock();
  for (auto& t : tasks) runtime.block_on(t.wait());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(mutex.is_locked());
}

TEST_F(SyncTest, MutexExcludesUnderContention) {
  AsyncMutex mutex;
  int counter = 0;  // guarded by `mutex` only
  std::vector<TaskHandle> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.push_back(runtime.spawn([](AsyncMutex& m, int& c) -> Task<void> {
      for (int i = 0; i < 100; ++i) {
        // The guard is held across the sleep below, after which the task may go on on another
        // thread. A std::mutex would not allow that, as the thread that locked it must unlock it.
        auto guard = co_await m.lock();
        // Reading and writing are split on purpose: if two tasks got in together, both would see
        // the same number, one step would be lost and the total would fall short of 8 * 100.
        int seen = c;
        if (i % 10 == 0) co_await sleep_for(0ms);  // give other workers a chance to interleave
        c = seen + 1;
      }
    }(mutex, counter)));
  }
  for (auto& t : tasks) runtime.block_on(t.wait());
  EXPECT_EQ(counter, 800);
}

TEST_F(SyncTest, CancelledWaiterLeavesTheQueueAndTheNextOneGetsTheLock) {
  AsyncMutex mutex;
  auto held = mutex.try_lock();
  auto timed_out = runtime.block_on([](AsyncMutex& m) -> Task<bool> {
    // The test itself holds the lock, so the wait can end only by the timeout.
    auto got = co_await with_timeout(20ms, m.lock());
    co_return !got.has_value();
  }(mutex));
  EXPECT_TRUE(timed_out);
  // A waiter left behind would be handed the lock at the unlock below, and the later task would
  // never get it.
  EXPECT_EQ(mutex.waiters(), 0u);

  auto later = runtime.spawn([](AsyncMutex& m) -> Task<void> { auto g = co_await m.lock(); }(mutex));
  eventually([&] { return mutex.waiters() == 1; });
  held->unlock();
  runtime.block_on(later.wait());
  EXPECT_FALSE(later.failure());
  EXPECT_FALSE(mutex.is_locked());
}

TEST_F(SyncTest, CancelledHolderReleasesTheLock) {
  AsyncMutex mutex;
  auto holder = runtime.spawn([](AsyncMutex& m) -> Task<void> {
    auto guard = co_await m.lock();
    co_await sleep_for(1h);
  }(mutex));
  eventually([&] { return mutex.is_locked(); });
  // Nothing but this ends the hour's sleep in time. Unwinding the coroutine then destroys its
  // guard, which frees the lock.
  holder.cancel();
  runtime.block_on(holder.wait());
  EXPECT_FALSE(holder.failure());
  EXPECT_FALSE(mutex.is_locked());
}

TEST(SyncAbandon, DestroyedFramesReleaseGuardsInHandAndInTransit) {
  AsyncMutex mutex;
  {
    // A holder suspended on a timer, destroyed with its context.
    net::io_context io;
    net::co_spawn(io, [](AsyncMutex& m) -> Task<void> {
      auto guard = co_await m.lock();
      co_await sleep_for(1h);
    }(mutex), net::detached);
    // Runs what is ready and returns without waiting for the timer, so the coroutine stays
    // suspended with the guard in its frame. Destroying the context at the end of the block
    // destroys that frame.
    io.poll();
    EXPECT_TRUE(mutex.is_locked());
  }
  EXPECT_FALSE(mutex.is_locked());

  auto held = mutex.try_lock();
  {
    // A waiter woken (the lock handed to it) but never resumed.
    net::io_context io;
    net::co_spawn(io, [](AsyncMutex& m) -> Task<void> { auto guard = co_await m.lock(); }(mutex), net::detached);
    io.poll();
    EXPECT_EQ(mutex.waiters(), 1u);
    held->unlock();
    EXPECT_TRUE(mutex.is_locked());  // now owned by the completion in transit
  }
  // The handover was never delivered, so destroying it has to free the lock; otherwise the mutex
  // would stay locked with no owner.
  EXPECT_FALSE(mutex.is_locked());
}

TEST_F(SyncTest, NotifyKeepsOnePermitAndWakesOneWaiterAtATime) {
  Notify notify;
  notify.notify_one();
  notify.notify_one();  // still one permit
  // Takes the stored permit. The next wait finds none, although notify_one was called twice, and
  // times out.
  EXPECT_TRUE(runtime.block_on(with_timeout(1s, notify.notified())));
  EXPECT_FALSE(runtime.block_on(with_timeout(20ms, notify.notified())));
  EXPECT_EQ(notify.waiters(), 0u);  // the timed-out waiter left

  std::atomic<int> woken{0};
  auto waiter = [](Notify& n, std::atomic<int>& w) -> Task<void> {
    co_await n.notified();
    ++w;
  };
  auto a = runtime.spawn(waiter(notify, woken));
  auto b = runtime.spawn(waiter(notify, woken));
  // Both have to be waiting before the signal, or it would not be shown that one of two is left
  // asleep.
  eventually([&] { return notify.waiters() == 2; });
  notify.notify_one();
  eventually([&] { return woken.load() == 1; });
  // Gives a second task, woken by mistake, time to count itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken.load(), 1);
  notify.notify_one();
  runtime.block_on(a.wait());
  runtime.block_on(b.wait());
  EXPECT_EQ(woken.load(), 2);
}

TEST(SyncAbandon, AWakeUpLostWithItsWaiterPassesOn) {
  Notify notify;
  {
    net::io_context io;
    net::co_spawn(io, notify.notified(), net::detached);
    io.poll();
    ASSERT_EQ(notify.waiters(), 1u);
    notify.notify_one();  // handed to a waiter that will never run
  }
  Runtime runtime{RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  // The signal died with its waiter's context and must have gone back to the Notify, so that a new
  // waiter on another runtime gets it without a further notify_one.
  EXPECT_TRUE(runtime.block_on(with_timeout(1s, notify.notified())));
}

TEST_F(SyncTest, WatchWakesOnlyOnChangeAndReportsTheLatestValue) {
  WatchSender<int> sender(1);
  auto receiver = sender.subscribe();
  // send() tells whether the value changed: 1 over 1 is no change and wakes nobody.
  EXPECT_FALSE(sender.send(1));
  EXPECT_FALSE(receiver.has_changed());
  EXPECT_FALSE(runtime.block_on(with_timeout(20ms, receiver.changed())));
  EXPECT_EQ(sender.receivers_waiting(), 0u);

  EXPECT_TRUE(sender.send(2));
  EXPECT_TRUE(sender.send(3));
  EXPECT_TRUE(runtime.block_on(receiver.changed()));
  // Two sends before the first look give one change with the value 3. Reading it this way also
  // marks it as seen, so has_changed() turns false.
  EXPECT_EQ(receiver.borrow_and_update(), 3);  // latest, not a queue
  EXPECT_FALSE(receiver.has_changed());

  std::atomic<int> woken{0};
  std::vector<TaskHandle> waiting;
  for (int i = 0; i < 3; ++i) {
    // The receiver is taken by value, so each task owns its own in its frame.
    waiting.push_back(runtime.spawn([](WatchReceiver<int> r, std::atomic<int>& w) -> Task<void> {
      if (co_await r.changed()) ++w;
    }(sender.subscribe(), woken)));
  }
  eventually([&] { return sender.receivers_waiting() == 3; });
  // The value is 3 already, so all three must sleep on; the 4 below then wakes them all, unlike
  // notify_one.
  sender.send(3);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woken.load(), 0);
  sender.send(4);
  for (auto& t : waiting) runtime.block_on(t.wait());
  EXPECT_EQ(woken.load(), 3);
}

TEST_F(SyncTest, WatchReceiverLearnsThatTheSenderIsGone) {
  // Held in an optional so that the sender can be destroyed while the receiver lives on.
  std::optional<WatchSender<std::string>> sender(std::in_place, "a");
  auto receiver = sender->subscribe();
  // Starts as true so that the false checked later can only come from changed().
  bool changed = true;
  auto waiting = runtime.spawn([](WatchReceiver<std::string>& r, bool& out) -> Task<void> {
    out = co_await r.changed();
  }(receiver, changed));
  eventually([&] { return sender->receivers_waiting() == 1; });
  sender.reset();
  runtime.block_on(waiting.wait());
  EXPECT_FALSE(changed);
  // With the sender gone a new wait ends with false instead of hanging, and the last value can
  // still be read.
  EXPECT_FALSE(runtime.block_on(receiver.changed()));
  EXPECT_EQ(receiver.borrow(), "a");
}

TEST_F(SyncTest, BlockingWorkRunsOffTheWorkersAndComesBack) {
  auto result = runtime.block_on([](Runtime& rt) -> Task<std::pair<bool, bool>> {
    bool inside = co_await rt.blocking([] { return on_runtime_worker(); });
    // Asked again after the co_await: the work ran on another thread, but the coroutine has to be
    // back on a worker.
    co_return std::pair{inside, on_runtime_worker()};
  }(runtime));
  EXPECT_FALSE(result.first);
  EXPECT_TRUE(result.second);

  // The exception is thrown on a blocking thread and has to travel through the task to the caller
  // of block_on.
  EXPECT_THROW(runtime.block_on(runtime.blocking([]() -> int { throw std::runtime_error("boom"); })),
               std::runtime_error);
  int side = 0;
  runtime.block_on(runtime.blocking([&] { side = 7; }));
  EXPECT_EQ(side, 7);
}

// A part holds its pool by pointer; without one the work is a program fault, never
// run on the worker that asked.
TEST_F(SyncTest, BlockingWorkOnAHeldPoolNeedsThePool) {
  boost::asio::thread_pool* held = &runtime.blocking_pool();
  EXPECT_FALSE(runtime.block_on(run_blocking(held, [] { return on_runtime_worker(); })));

  bool ran = false;
  boost::asio::thread_pool* none = nullptr;
  EXPECT_THROW(runtime.block_on(run_blocking(none, [&ran] { ran = true; })), std::logic_error);
  // The refusal must come before the work, not after running it somewhere else.
  EXPECT_FALSE(ran);
  EXPECT_THROW(required_pool(nullptr), std::logic_error);
}

// What the blocking work captured is gone by the time the waiter resumes: a session
// guard captured there must be released (and its state published) before the caller
// goes on.
TEST_F(SyncTest, BlockingWorkReleasesWhatItCapturedBeforeTheWaiterResumes) {
  struct SlowToRelease {
    std::atomic<bool>* released;
    ~SlowToRelease() {
      // The delay widens the gap: a waiter resumed before the captures are destroyed would read
      // the flag while it is still false.
      std::this_thread::sleep_for(50ms);
      released->store(true);
    }
  };
  std::atomic<bool> released{false};
  bool seen = runtime.block_on([](Runtime& rt, std::atomic<bool>& flag) -> Task<bool> {
    auto held = std::make_shared<SlowToRelease>(&flag);
    // Moved in, so the closure is the sole owner. A copy left in this coroutine would put the
    // release off until after the flag is read.
    co_await rt.blocking([held = std::move(held)] { return held ? 1 : 0; });
    co_return flag.load();
  }(runtime, released));
  EXPECT_TRUE(seen);
}

// A lambda written inside the co_await expression, with a capture that owns
// something: its captures are released exactly once. (GCC 12 releases them twice,
// which is why the program is built with clang.)
TEST_F(SyncTest, ALambdaWrittenInTheAwaitReleasesItsCapturesOnce) {
  auto counts = runtime.block_on([](Runtime& rt) -> Task<std::pair<long, int>> {
    auto held = std::make_shared<int>(7);
    int seen = 0;
    for (int i = 0; i < 3; ++i) seen += co_await rt.blocking([held] { return *held; });
    // Only the local pointer may remain: a leaked capture would leave the count above 1. The three
    // rounds add up to 3 * 7 = 21.
    co_return std::pair{held.use_count(), seen};
  }(runtime));
  EXPECT_EQ(counts.first, 1);
  EXPECT_EQ(counts.second, 21);
}

TEST_F(SyncTest, TaskFailureIsKeptAndCancellationIsNotAFailure) {
  auto failing = runtime.spawn([]() -> Task<void> {
    // Suspends first, so the exception comes from a resumed task and not from its start.
    co_await sleep_for(0ms);
    throw std::runtime_error("broken");
  }(), "failing");
  // The wait itself does not throw; the error is kept in the handle for failure().
  runtime.block_on(failing.wait());
  EXPECT_TRUE(failing.done());
  EXPECT_TRUE(failing.failure());

  TaskHandle sleeper;
  {
    // Leaving the block cancels the task, which would otherwise sleep for an hour. The handle
    // copied out lets the test wait for its end afterwards.
    ScopedTask scoped(runtime.spawn(sleep_for(1h)));
    sleeper = scoped.handle();
  }
  runtime.block_on(sleeper.wait());
  EXPECT_FALSE(sleeper.failure());
}

}  // namespace
}  // namespace murmelo::core
