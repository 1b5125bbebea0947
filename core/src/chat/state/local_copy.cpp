/*
 * Copies the chat state into a Snapshot and stores it in the account's local database.
 * run_snapshot_saver waits for the dirty flag and calls save_local_copy, which takes the snapshot
 * under the chat-state lock and writes it after that lock is released. The generation number drawn
 * under the lock ties the two halves together: writes may finish in another order than their
 * snapshots were taken, and the number lets an older one be left out.
 */
#include "chat/state/local_copy.h"

#include <algorithm>
#include <string_view>

#include <boost/system/system_error.hpp>

#include "json/unix_time.h"
#include "logging/log.h"
#include "runtime/timer.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::session";

// Chats by their last message's instant, newest first; those whose time does not
// parse come next (newest text first), those without one last.
struct ChatOrder {
  // Starts as 2, which the constructor keeps when there is no time at all.
  int rank = 2;  // 0 a parsed time, 1 a time that does not parse, 2 none
  json::Instant at{};
  // Points into the summary's own string, so an order must not outlive the summary it was made
  // from.
  const std::string* text = nullptr;

  explicit ChatOrder(const std::optional<std::string>& last_message_at) {
    if (!last_message_at) return;
    text = &*last_message_at;
    if (auto parsed = json::parse_rfc3339(*last_message_at)) {
      rank = 0;
      at = *parsed;
    } else {
      rank = 1;
    }
  }
  // A strict order, as the sort needs. Rank 2 has to return before the last line, since its text
  // is null. Times of 10:00Z and 12:00+02:00 on one day are the same instant, so their text
  // decides and the second comes first.
  friend bool newer(const ChatOrder& a, const ChatOrder& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0 && a.at != b.at) return a.at > b.at;
    if (a.rank == 2) return false;
    return *a.text > *b.text;  // the same instant: a fixed order all the same
  }
};

}  // namespace

Task<std::optional<Snapshot>> take_snapshot(LocalCopySources sources) {
  auto me = co_await current_me(sources.session);
  if (!me) co_return std::nullopt;

  Snapshot snapshot;
  snapshot.me = std::move(*me);
  auto chat = co_await sources.chat.lock();
  // Taken under the chat-state lock, so later generations hold later states.
  snapshot.local_generation = sources.session.local_generation->next();

  // Sorts pointers rather than whole summaries. They stay valid because the chat-state lock is
  // held to the end of the function.
  struct Entry {
    ChatOrder order;
    const ConversationSummary* summary;
  };
  std::vector<Entry> entries;
  entries.reserve(chat->summaries.size());
  for (const auto& [id, summary] : chat->summaries) entries.push_back({ChatOrder(summary.last_message_at), &summary});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return newer(a.order, b.order); });

  snapshot.conversations.reserve(entries.size());
  for (const auto& e : entries) {
    snapshot.conversations.push_back(*e.summary);
    snapshot.conversations.back().draft.reset();  // drafts never reach the local copy
  }

  // Every chat keeps its list entry, but only the first kKeptChats in this order keep details and
  // messages.
  const std::size_t kept = std::min(entries.size(), kKeptChats);
  for (std::size_t i = 0; i < kept; ++i) {
    const Uuid& id = entries[i].summary->id;
    if (auto d = chat->details.find(id); d != chat->details.end()) snapshot.details.push_back(d->second);
  }
  for (std::size_t i = 0; i < kept; ++i) {
    const Uuid& id = entries[i].summary->id;
    auto w = chat->windows.find(id);
    // A window with newer messages still to load does not reach the chat's end; stored, it would
    // show old messages as the latest.
    if (w == chat->windows.end() || w->second.has_more_after) continue;
    const HistoryWindow& window = w->second;
    CachedTimeline timeline;
    timeline.conversation_id = id;
    auto from = window.messages.begin();
    if (window.messages.size() > kKeptMessages)
      from = std::prev(window.messages.end(), static_cast<std::ptrdiff_t>(kKeptMessages));
    timeline.messages.reserve(std::min(window.messages.size(), kKeptMessages));
    for (auto it = from; it != window.messages.end(); ++it) timeline.messages.push_back(it->second);
    // Messages cut off here count as more before: a window of kKeptMessages + 20 loses its oldest
    // 20 and says so, even if it had reached the chat's start.
    timeline.has_more_before = window.messages.size() > kKeptMessages || window.has_more_before;
    snapshot.timelines.push_back(std::move(timeline));
  }

  snapshot.checked_at = json::unix_now_seconds();
  snapshot.read_receipts = sources.read_receipts.load();
  co_return std::move(snapshot);
}

Task<void> write_local_copy(SessionCore& session, Snapshot snapshot) {
  if (!session.local_store) co_return;
  std::optional<KeyBytes> key;
  {
    auto guard = co_await lock_session(session);
    const SessionState& s = *guard;
    // The account may have changed since the snapshot was taken. One account's chats must not be
    // written under another's key, so all the ids have to agree.
    const bool same_account = s.state.kind == AuthKind::signed_in && s.state.me && s.account &&
                              s.account->user == s.state.me->id && s.state.me->id == snapshot.me.id;
    if (!same_account) co_return;
    key = s.account->key.clone();
  }
  snapshot.checked_at = static_cast<std::int64_t>(session.checked_at.load());
  snapshot.max_offline_secs = session.max_offline_secs.load();

  // The job owns what it uses, by value, so it does not depend on this coroutine's locals or on
  // the session lock, released above.
  auto work = [files_dir = session.local_store->files_dir, store = session.local_store->store,
               generation = session.local_generation, snapshot = std::move(snapshot),
               key = std::move(*key)]() -> std::optional<LocalDbResult<void>> {
    return generation->write_if_newer(snapshot.local_generation, [&] {
      return store_snapshot_row(files_dir, *store, std::as_bytes(std::span(key.bytes())), snapshot);
    });
  };
  auto log = logging::logger(kTarget);
  std::optional<LocalDbResult<void>> result;
  auto& pool = required_pool(session.blocking);
  try {
    result = co_await run_blocking(pool, std::move(work));
  } catch (const boost::system::system_error& e) {
    log->info("writing the local copy stopped");
    // Cancellation is passed on so that the calling task ends too; other failures are logged and
    // the saver carries on.
    if (e.code() == boost::asio::error::operation_aborted) throw;
    co_return;
  } catch (...) {
    log->info("writing the local copy stopped");
    co_return;
  }
  if (result && !*result) log->info("could not write the local copy error={}", result->error().text());
}

Task<void> save_local_copy(LocalCopySources sources) {
  std::size_t count = 0;
  {
    auto chat = co_await sources.chat.lock();
    count = chat->summaries.size();
  }
  // Nothing loaded yet, or no chats: the copy already on disk is left alone rather than replaced
  // by an empty one.
  if (count == 0) co_return;
  auto snapshot = co_await take_snapshot(sources);
  if (!snapshot) co_return;
  co_await write_local_copy(sources.session, std::move(*snapshot));
}

Task<void> run_snapshot_saver(LocalCopySources sources, DirtyFlag& dirty,
                              std::chrono::steady_clock::duration interval) {
  for (;;) {
    co_await dirty.raised();
    // Changes made during the wait are gathered into one save.
    co_await sleep_for(interval);
    // Cleared before the save, not after it, so a change made while saving raises the flag again
    // and gets a save of its own.
    if (dirty.exchange(false)) co_await save_local_copy(sources);
  }
}

}  // namespace murmelo::core
