// One session under a steady stream of events: 2,000 a second for 30 seconds, every
// one applied, in one connection. Run on its own with `ctest -L soak`; its memory
// figure is bench/realtime's realtime_soak_bench.

#include "realtime_fixture.h"

namespace murmelo::core::test {
namespace {

class CountingSink : public EventSink {
 public:
  void handle_chat_event(ChatEvent event) override {
    if (std::holds_alternative<events::Typing>(event)) ++typing;
    if (const auto* c = std::get_if<events::Connection>(&event); c && c->status == ConnectionState::online) ++online;
  }
  std::atomic<std::size_t> typing{0};
  std::atomic<std::size_t> online{0};
};

class SoakTest : public RealtimeFixture {
 protected:
  SoakTest() : RealtimeFixture(std::chrono::seconds(60)) { core->sink = counting; }
  std::shared_ptr<CountingSink> counting = std::make_shared<CountingSink>();
};

TEST_F(SoakTest, TwoThousandEventsASecondForThirtySeconds) {
  constexpr int kSeconds = 30;
  constexpr int kPerSecond = 2000;
  constexpr int kBatch = 10;  // every 5 ms
  auto chat = chat_of({ann, bob}, bob);
  sign_in(ann, "ann");
  start();
  ASSERT_TRUE(eventually([&] { return counting->online.load() == 1; }));
  const std::string frame = fake::typing_frame(chat, bob, "typing");

  const auto begin = std::chrono::steady_clock::now();
  const int batches = kSeconds * kPerSecond / kBatch;
  for (int i = 0; i < batches; ++i) {
    std::this_thread::sleep_until(begin + std::chrono::microseconds(5000) * i);
    for (int k = 0; k < kBatch; ++k) service->send_raw_frame(ann, frame);
  }
  const std::size_t total = static_cast<std::size_t>(kSeconds) * kPerSecond;
  // Generous: a loaded machine may fall behind, but nothing may be lost.
  ASSERT_TRUE(eventually([&] { return counting->typing.load() >= total; }, std::chrono::milliseconds(120000)))
      << counting->typing.load() << " of " << total;
  EXPECT_EQ(counting->typing.load(), total);
  EXPECT_EQ(counting->online.load(), 1u);  // one session throughout
}

}  // namespace
}  // namespace murmelo::core::test
