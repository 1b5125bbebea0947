// One session under a steady stream of events: 2,000 a second for 30 seconds, every
// one applied, in one connection, with the process's memory flat. Run on its own with
// `ctest -L soak`.

#include <fstream>
#include <unistd.h>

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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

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

  std::size_t rss_early = 0;
  const auto begin = std::chrono::steady_clock::now();
  const int batches = kSeconds * kPerSecond / kBatch;
  for (int i = 0; i < batches; ++i) {
    std::this_thread::sleep_until(begin + std::chrono::microseconds(5000) * i);
    for (int k = 0; k < kBatch; ++k) service->send_raw_frame(ann, frame);
    if (i == batches / 6) rss_early = resident_bytes();
  }
  const std::size_t total = static_cast<std::size_t>(kSeconds) * kPerSecond;
  // Generous: a loaded machine may fall behind, but nothing may be lost.
  ASSERT_TRUE(eventually([&] { return counting->typing.load() >= total; }, std::chrono::milliseconds(120000)))
      << counting->typing.load() << " of " << total;
  EXPECT_EQ(counting->typing.load(), total);
  EXPECT_EQ(counting->online.load(), 1u);  // one session throughout
  const std::size_t rss_late = resident_bytes();
  // AddressSanitizer keeps freed blocks in quarantine, so the resident size grows
  // there without a leak; the sanitized run checks only that nothing is lost.
  if (!kSanitizedAllocator) {
    EXPECT_LT(rss_late, rss_early + 64u * 1024 * 1024) << rss_early << " -> " << rss_late;
  }
}

}  // namespace
}  // namespace murmelo::core::test
