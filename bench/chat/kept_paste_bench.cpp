// A pasted file's kept copy against a picked file sent right after it: a 100 MiB paste
// is kept (before it shows), then it is dropped (its send went out) while a picked
// file's send is kept, which is what that send waits on before it shows (goal 50 ms);
// the drop itself against a `sha256sum` of the same bytes in the same run, alternated
// round by round (goal 0.2 x), and the picked file kept alone as its anchor. Real SQLCipher files in a temporary folder. Medians of
// several rounds; it prints, never fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "chat/sending/no_encryption.h"
#include "chat/pending/unsent_sends.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"

namespace {

using namespace murmelo;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr std::size_t kPasteBytes = 100u << 20;

class QuietSink : public core::EventSink {
 public:
  void handle_chat_event(core::ChatEvent) override {}
};

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

core::Uuid uuid(std::uint8_t a, std::uint8_t b) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = a;
  bytes[15] = b;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return core::Uuid(bytes);
}

struct Parts {
  core::SessionCore session;
  core::ChatStateCell cell;
  QuietSink sink;
  core::EventBookkeeping bookkeeping;
  std::atomic<bool> read_receipts{true};
  core::DirtyFlag dirty;
  core::AttachmentIndex index;
  core::NoEncryption no_encryption;
  core::ChatParts parts() {
    return core::ChatParts{session, cell,
                           core::ChatOutlet{.sink = &sink, .bookkeeping = bookkeeping, .local_copy_dirty = dirty,
                                            .attachment_index = index, .local_history = nullptr},
                           no_encryption, &read_receipts, std::nullopt, {}};
  }
};

core::OutgoingFile file_of(core::StagedSource source, std::uint64_t size) {
  core::OutgoingFile f;
  f.meta.name = "pasted.png";
  f.meta.content_type = "image/png";
  f.meta.size = size;
  f.source = std::move(source);
  return f;
}

// Marks the send as gone from the pending list, so that the next settling drops it.
core::Task<void> mark_gone(core::ChatParts chat, core::Uuid id) {
  auto state = co_await chat.state.lock();
  state->unsent_sends.insert(id);
}

core::Task<void> timed_drop(core::ChatParts chat, double* ms) {
  const auto start = Clock::now();
  co_await core::settle_unsent_sends(chat);
  *ms = ms_since(start);
}

core::Task<bool> keep(core::ChatParts chat, core::UnsentFileSend send) { co_return co_await core::store_unsent_send(chat, send); }

}  // namespace

int main() {
  core::Runtime runtime{core::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  vy::testing::TempDir dir;
  Parts p;
  p.session.local_store = core::LocalFiles{dir / "data", std::make_shared<core::LocalStore>()};
  p.session.blocking = &runtime.blocking_pool();
  const core::Uuid me = uuid(1, 1), chat = uuid(2, 1);
  p.session.account_keys.account = core::SessionAccount{me, core::KeyBytes(std::array<std::uint8_t, 32>{7, 7, 7})};

  std::vector<std::uint8_t> bytes(kPasteBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  const auto paste_copy = dir / "paste.bin";
  std::ofstream(paste_copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
  const auto picked = dir / "picked.pdf";
  std::ofstream(picked, std::ios::binary) << std::string(300'000, 'p');
  const auto pasted = core::StagedSource::bytes(std::move(bytes));
  const std::string hash = "sha256sum '" + paste_copy.string() + "' > /dev/null";

  std::vector<double> keeps, shown, alone, drops, sums;
  for (int r = 0; r < kRounds; ++r) {
    const core::Uuid paste_id = uuid(3, static_cast<std::uint8_t>(r)), picked_id = uuid(4, static_cast<std::uint8_t>(r));
    auto start = Clock::now();
    if (!runtime.block_on(keep(p.parts(), core::UnsentFileSend{paste_id, chat, "", {}, {file_of(pasted, kPasteBytes)}}))) {
      std::printf("kept paste: the paste was not kept\n");
      return 0;
    }
    keeps.push_back(ms_since(start));

    // The paste's send went out: its drop runs while the picked file's send is kept.
    runtime.block_on(mark_gone(p.parts(), paste_id));
    double drop_ms = 0;
    auto drop = runtime.spawn(timed_drop(p.parts(), &drop_ms));
    start = Clock::now();
    if (!runtime.block_on(keep(p.parts(), core::UnsentFileSend{picked_id, chat, "", {},
                                                             {file_of(core::StagedSource::path(picked), 300'000)}}))) {
      std::printf("kept paste: the picked file was not kept\n");
      return 0;
    }
    shown.push_back(ms_since(start));
    runtime.block_on(drop.wait());
    drops.push_back(drop_ms);
    runtime.block_on(mark_gone(p.parts(), picked_id));
    runtime.block_on(core::settle_unsent_sends(p.parts()));

    // The anchor: the same picked file kept with nothing else going on.
    const core::Uuid alone_id = uuid(5, static_cast<std::uint8_t>(r));
    start = Clock::now();
    (void)runtime.block_on(
        keep(p.parts(), core::UnsentFileSend{alone_id, chat, "", {}, {file_of(core::StagedSource::path(picked), 300'000)}}));
    alone.push_back(ms_since(start));
    runtime.block_on(mark_gone(p.parts(), alone_id));
    runtime.block_on(core::settle_unsent_sends(p.parts()));

    start = Clock::now();
    if (std::system(hash.c_str()) != 0) std::printf("kept paste: sha256sum failed\n");
    sums.push_back(ms_since(start));
  }
  const double sum = median_ms(sums), drop = median_ms(drops);
  std::printf("kept paste of 100 MiB (before it shows): %.1f ms\n", median_ms(keeps));
  std::printf("a picked file kept while the paste is dropped (before it shows): %.1f ms (goal 50 ms; kept alone: %.1f ms)\n",
              median_ms(shown), median_ms(alone));
  std::printf("the paste's drop: %.1f ms; sha256sum of the same bytes: %.1f ms; %.3f x (goal 0.2 x; medians of %d, "
              "alternated)\n",
              drop, sum, drop / sum, kRounds);
  runtime.shutdown();
}
