// Encrypted sends per second through the whole path (journal, MLS, request, answer)
// against the fake service over TLS with a real e2e.db, beside the bare MLS protect
// rate of the same group.

#include <benchmark/benchmark.h>

#include "chat/chat_list/refresh.h"
#include "chat/core/core.h"
#include "e2e_engine/groups/groups.h"
#include "e2e_engine/worker/encrypted_send.h"
#include "local_db/local_db.h"
#include "runtime/runtime.h"
#include "two_computers.h"

namespace {

using namespace murmelo::core;
namespace fake = vy::testing::fake;
namespace e2e = murmelo::e2e;

// Signs both users in, creates their chat and starts its encryption, so that the benchmarks find a
// group ready. The accounts come first because the conversation is created from their ids.
struct World : vy::bench::TwoComputers {
  World() {
    const std::string ann_id = add("ann");
    const std::string bob_id = add("bob");
    sign_in(ann, ann_id, "ann", 1);
    sign_in(bob, bob_id, "bob", 2);
    dm = *Uuid::parse(service->add_conversation({.kind = "dm", .title = std::nullopt, .created_by = ann_id,
                                                 .member_ids = {bob_id}, .channel = {}}));
    (void)runtime.block_on(refresh_chat_list(ann.chat->chat_parts()));
    auto started = runtime.block_on(start_chat_encryption(ann.chat->chat_parts(), dm));
    if (!started) throw std::runtime_error("start: " + client_error_code(started.error()));
  }
};

// Built on the first call and shared by both benchmarks. The library may call a benchmark function
// several times to settle its iteration count, and the costly set-up must not repeat with it.
World& world() {
  static World w;
  return w;
}

const std::string kText(200, 'x');

// Opening the engine, taking its lock and finding the group are inside the timed part, as each
// send does them anew.
void BM_EncryptedSend(benchmark::State& state) {
  World& w = world();
  e2e::payload::Body body;
  body.value = e2e::payload::Body::Text{kText, std::nullopt, {}};
  const GroupBytes plaintext(kText.begin(), kText.end());
  for (auto _ : state) {
    // The coroutine reaches its captures through the lambda object, which lives until the end of
    // this full expression. block_on has to stay in the same expression, or the captures would
    // dangle.
    auto r = w.runtime.block_on([&]() -> Task<Result<std::optional<Uuid>>> {
      auto slot = co_await open_engine(*w.ann.client);
      auto guard = co_await lock_engine(*slot);
      auto group = e2e::groups::group_for_chat(guard.engine()->store, w.dm.to_string());
      co_return co_await send_encrypted_message(w.ann.client->session, **slot, guard, w.ann.token, w.dm, w.next_id(),
                                                group->value_or(GroupBytes{}), plaintext, body);
    }());
    if (!r) state.SkipWithError(client_error_code(r.error()).c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall time, because this thread mostly waits in block_on for the send.
BENCHMARK(BM_EncryptedSend)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loads the group once and moves it out of the coroutine, so the engine lock is released before
// the loop and only protect is timed.
void BM_MlsProtect(benchmark::State& state) {
  World& w = world();
  auto group = w.runtime.block_on([&]() -> Task<std::optional<e2e::mls::Group>> {
    auto slot = co_await open_engine(*w.ann.client);
    auto guard = co_await lock_engine(*slot);
    auto id = e2e::groups::group_for_chat(guard.engine()->store, w.dm.to_string());
    auto g = e2e::identity::load_group(guard.engine()->store, id->value_or(GroupBytes{}));
    if (!g) co_return std::nullopt;
    co_return std::move(*g);
  }());
  // Returns before the loop, since dereferencing the empty optional would be undefined.
  if (!group) {
    state.SkipWithError("no group");
    return;
  }
  const GroupBytes plaintext(kText.begin(), kText.end());
  for (auto _ : state) benchmark::DoNotOptimize(group->protect(plaintext));
  state.SetItemsProcessed(state.iterations());
}
// No UseRealTime here, so this rate rests on CPU time while the one for sends rests on wall time.
BENCHMARK(BM_MlsProtect)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
