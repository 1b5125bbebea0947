/*
 * Carries the files of one pending message to the service and then moves that message on.
 * start_upload_task spawns run_upload_task, which lets upload_loop work through the batch's slots
 * in order and turns the outcome into a pending state, events, kept copies and a call to the
 * follow-up. Batch and message live in ChatState and can vanish while its lock is free, so the
 * coroutines take the lock briefly, give it up before a request or a sleep, and look the batch up
 * again afterwards. Targets and done flags stay in the slots, which lets a later run resume.
 */
#include "chat/files/upload_task.h"

#include <fstream>

#include "chat/forget/forget.h"
#include "chat/files/download.h"
#include "chat/files/file_cache.h"
#include "chat/pending/pending.h"
#include "file_crypto/encrypted_file.h"
#include "logging/log.h"
#include "runtime/timer.h"
#include "session/session_end.h"
#include "chat/files/tus.h"
#include "chat/files/limits.h"

namespace murmelo::core {

namespace {

auto files_log() { return logging::logger("murmelo_core::chat::files"); }

UploadBatch* find_batch(ChatState& state, const Uuid& id) {
  auto it = state.upload_batches.find(id);
  return it == state.upload_batches.end() ? nullptr : &it->second;
}

void record_offset(ChatState& state, const Uuid& id, std::size_t index, std::uint64_t offset) {
  auto* p = find_pending(state, id);
  if (!p) return;
  if (index == 0 && p->attachment) p->attachment->sent_bytes = offset;
  if (index < p->attachments.size()) p->attachments[index].sent_bytes = offset;
}

// The SHA-256 of the bytes the service accepted, while they went out in order from 0.
struct UploadDigest {
  bool valid = true;
  std::uint64_t hashed = 0;
  file_crypto::Sha256 sha;
  void add(std::uint64_t at, std::span<const std::uint8_t> bytes) {
    // One gap spoils the digest for good. A run resumed at 8 MiB calls add(8388608) while hashed
    // is still 0, so the first 8 MiB were not seen here. A chunk accepted only in part does no
    // harm, as the next one starts where hashing stopped.
    if (!valid || at != hashed) {
      valid = false;
      return;
    }
    valid = sha.update(bytes);
    hashed += bytes.size();
  }
  std::optional<file_crypto::Digest> finish(std::uint64_t size) {
    // Also catches an upload the service already held in full: nothing was hashed, so 0 differs
    // from the size. An empty file passes and gets the digest of no bytes.
    if (!valid || hashed != size) return std::nullopt;
    file_crypto::Digest d{};
    if (!sha.finish(d)) return std::nullopt;
    return d;
  }
};

std::optional<file_crypto::Digest> digest_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  file_crypto::Sha256 sha;
  std::vector<std::uint8_t> buffer(1 << 16);
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // The last read hits the end and fails the stream yet can still deliver bytes, so gcount
    // decides what is hashed, not the stream's state.
    if (in.gcount() > 0 && !sha.update(std::span(buffer.data(), static_cast<std::size_t>(in.gcount()))))
      return std::nullopt;
  }
  file_crypto::Digest d{};
  if (in.bad() || !sha.finish(d)) return std::nullopt;
  return d;
}

bool is_transient(const ClientError& e) {
  if (e.is<ClientError::Offline>() || e.is<ClientError::Timeout>()) return true;
  const auto* s = std::get_if<ClientError::Server>(&e.value());
  if (!s) return false;
  // Tested before the status, so slow mode is not retried even if it arrives as a 429.
  if (s->code == codes::conversation_slow_mode) return false;
  return s->status == 429 || s->status >= 500;
}

bool ends_session(const ClientError& e) {
  const auto* s = std::get_if<ClientError::Server>(&e.value());
  return s && s->status == 401 && (s->code == codes::auth_session_revoked || s->code == codes::auth_unauthenticated);
}

struct Run {
  ChatParts chat;
  Uuid id;
  std::vector<std::optional<file_crypto::Digest>> digests;
};

UploadOutcome stopped() { return {UploadOutcome::Kind::stopped, {}}; }
UploadOutcome failed(ClientError e) { return {UploadOutcome::Kind::failed, std::move(e)}; }

// Retry bookkeeping for one file within one run. An empty `known` means the service must be asked
// for its offset before anything is sent. Progress does not clear the counters, so they limit the
// whole file and not a single chunk.
struct FileRun {
  std::optional<std::uint64_t> known;
  bool recreated = false;
  int transient = 0;
  int conflicts = 0;
};

// Holds the owner only for the moment of sending, and touches realtime only while it is held.
// There is no exit inside: the loop lasts until run_upload_task lets go of its ScopedTask.
Task<void> uploading_signal_loop(std::weak_ptr<void> weak, RealtimeParts* realtime, Uuid conversation_id) {
  for (;;) {
    if (auto owner = weak.lock(); owner && realtime)
      send_typing_frame(*realtime, conversation_id, events::TypingAction::uploading);
    co_await sleep_for(std::chrono::seconds(4));
  }
}

// Gives done once the slots are finished, stopped when the batch, the token or the session has
// gone, waiting after repeated transient errors, and otherwise failed with its error. After
// waiting, the targets are still in the slots, so a later run goes on from there.
Task<UploadOutcome> upload_loop(Run& run) {
  const ChatParts& chat = run.chat;
  const TransferContext& ctx = chat.session.api.transfer;
  std::size_t count = 0;
  Uuid conversation_id;
  {
    auto state = co_await chat.state.lock();
    auto* batch = find_batch(*state, run.id);
    if (!batch) co_return stopped();
    count = batch->slots.size();
    if (auto* p = find_pending(*state, run.id)) conversation_id = p->conversation_id;
  }
  run.digests.assign(count, std::nullopt);
  for (std::size_t i = 0; i < count; ++i) {
    auto token = co_await current_token(chat.session);
    if (!token) co_return stopped();
    UploadMeta meta;
    StagedSource source;
    std::optional<UploadTarget> target;
    std::uint64_t base = 0;
    {
      auto state = co_await chat.state.lock();
      auto* batch = find_batch(*state, run.id);
      if (!batch || i >= batch->slots.size()) co_return stopped();
      const auto& slot = batch->slots[i];
      if (slot.done) continue;
      meta = slot.file.meta;
      source = slot.file.source;
      target = slot.target;
      // Progress is counted over all files of the message. With files of 3 and 20 MiB, the second
      // chunk of the second file has base 3 and start 8, so `at` is 11 MiB and its last frame
      // reports 19 MiB.
      for (std::size_t j = 0; j < i; ++j) base += batch->slots[j].file.meta.size;
    }
    FileRun file;
    UploadDigest digest;
    const std::uint64_t size = meta.size;
    for (;;) {
      std::optional<TransferError> error;
      // A target left by an earlier run skips the creation, but its offset is unknown and gets
      // queried below; a fresh one starts at 0 without asking.
      if (!target) {
        auto created = co_await create_upload(ctx, meta, token->view());
        co_await after_session_answer(chat.session, token->view(), created ? nullptr : created.error().api());
        if (!created) {
          error = std::move(created.error());
        } else {
          bool gone = false;
          {
            auto state = co_await chat.state.lock();
            auto* batch = find_batch(*state, run.id);
            if (!batch || i >= batch->slots.size()) gone = true;
            else batch->slots[i].target = *created;
          }
          // The batch was dropped while the request was under way. No slot knows this upload, so
          // it has to be cancelled from here.
          if (gone) {
            (void)co_await delete_upload(ctx, *created, token->view());
            co_return stopped();
          }
          target = *created;
          file.known = 0;
        }
      }
      if (!error && !file.known) {
        auto offset = co_await query_upload_offset(ctx, *target, token->view());
        co_await after_session_answer(chat.session, token->view(), offset ? nullptr : offset.error().api());
        if (!offset) error = std::move(offset.error());
        // An offset past the file's end cannot be trusted to mean done.
        else if (*offset > size) error = TransferError{TransferError::OffsetConflict{}};
        else file.known = *offset;
      }
      if (!error) {
        {
          auto state = co_await chat.state.lock();
          record_offset(*state, run.id, i, *file.known);
        }
        while (*file.known < size) {
          const std::uint64_t start = *file.known;
          const std::uint64_t length = std::min(size - start, kUploadChunkBytes);
          auto chunk = read_staged_chunk(source, start, length);
          if (!chunk) co_return failed(std::move(chunk.error()));
          auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*chunk));
          auto throttle = std::make_shared<ProgressThrottle>();
          auto out = chat.out;
          const std::uint64_t at = base + start;
          const Uuid id = run.id;
          auto on_frame = [throttle, out, at, id, length, conversation_id](std::uint64_t end) {
            if (progress_tick_due(*throttle, end == length))
              emit_event(out, events::UploadProgress{conversation_id, id, at + end});
          };
          auto next = co_await send_upload_chunk(ctx, *target, start, bytes, on_frame, token->view());
          co_await after_session_answer(chat.session, token->view(), next ? nullptr : next.error().api());
          if (!next) {
            error = std::move(next.error());
            break;
          }
          // An offset that does not move on, or passes the end, is out of step with
          // what was sent: resynchronise instead of looping or calling it done.
          if (*next <= start || *next > size) {
            error = TransferError{TransferError::OffsetConflict{}};
            break;
          }
          digest.add(start, std::span(bytes->data(), static_cast<std::size_t>(*next - start)));
          file.known = *next;
          auto state = co_await chat.state.lock();
          record_offset(*state, run.id, i, *next);
        }
        if (!error) break;
      }

      const TransferError& e = *error;
      if (e.is<TransferError::OffsetConflict>()) {
        // Three conflicts are answered by asking for the offset again; the fourth gives up.
        if (++file.conflicts > 3) co_return failed(ClientError::protocol("upload offset kept changing"));
        file.known.reset();
        continue;
      }
      if (e.is<TransferError::UploadGone>()) {
        // A vanished upload is created anew once and sent from 0; a second loss fails the message.
        // The slot's target is cleared too, or a later run would ask after the dead one.
        if (file.recreated) co_return failed(ClientError::server(codes::file_not_found, std::nullopt, 400));
        file.recreated = true;
        {
          auto state = co_await chat.state.lock();
          auto* batch = find_batch(*state, run.id);
          if (!batch || i >= batch->slots.size()) co_return stopped();
          batch->slots[i].target.reset();
        }
        target.reset();
        file.known.reset();
        continue;
      }
      // `known` is kept here, so a refused chunk goes out again from the same offset after the
      // wait. These waits do not count as transient errors.
      if (const auto* wait = std::get_if<TransferError::RetryAfter>(&e.value)) {
        co_await sleep_for(std::chrono::seconds(wait->seconds));
        continue;
      }
      // Not null: the three other alternatives have been dealt with above.
      const ClientError& api = *e.api();
      if (ends_session(api)) co_return stopped();
      if (!is_transient(api)) co_return failed(api);
      // The first two errors wait upload_retry_delay and twice that; the third ends the run as
      // waiting. The offset is asked for again because part of the failed chunk may have been
      // stored.
      if (++file.transient >= 3) co_return UploadOutcome{UploadOutcome::Kind::waiting, {}};
      co_await sleep_for(chat.upload_retry_delay * (1 << (file.transient - 1)));
      file.known.reset();
    }
    run.digests[i] = digest.finish(size);
    auto state = co_await chat.state.lock();
    auto* batch = find_batch(*state, run.id);
    if (!batch || i >= batch->slots.size()) co_return stopped();
    batch->slots[i].done = true;
  }
  co_return UploadOutcome{UploadOutcome::Kind::done, {}};
}

struct Kept {
  StagedSource source;
  Uuid attachment_id;
  std::optional<file_crypto::Digest> digest;
};

// Puts copies of the sent files into the file cache, so that opening one needs no download. A file
// that cannot be kept is logged and passed over, as its upload has already succeeded.
void keep_sent_files(const ChatParts& chat, FileStore* store, const std::optional<Uuid>& account,
                     const Uuid& conversation_id, const std::vector<Kept>& files) {
  if (!account || files.empty() || !store || !store->cache) return;
  const FileCache& cache = *store->cache;
  if (ensure_cache_dir_now(cache, *account)) return;
  std::vector<Uuid> kept;
  for (const auto& f : files) {
    auto destination = cached_file_path(cache.dir, *account, f.attachment_id);
    std::string why;
    if (!f.digest) {
      why = "the upload was resumed, so its bytes were not all read here";
    } else if (auto ec = keep_file(f.source, destination)) {
      why = ec.message();
    } else if (digest_of_file(destination) != f.digest) {
      // The file changed after it was read for the upload: the copy is not what was sent.
      std::error_code ignored;
      std::filesystem::remove(destination, ignored);
      why = "the copy differs from what was uploaded";
    }
    if (!why.empty()) {
      files_log()->info("a sent file was not kept; it downloads when opened error={}", why);
      continue;
    }
    write_cached_chat_file_now(cache, *account, f.attachment_id, conversation_id);
    kept.push_back(f.attachment_id);
  }
  if (kept.empty()) return;
  emit_event(chat.out, events::Cached{kept, true});
  // A kept copy counts against the cache's budget as a download does.
  std::vector<Uuid> removed;
  for (const auto& id : kept) {
    auto gone = prune_cached_files_live(cache, *account, id, [store](const Uuid& running) {
      std::lock_guard lock(store->downloads_mutex);
      return store->downloads.count(running) > 0;
    });
    removed.insert(removed.end(), gone.begin(), gone.end());
  }
  // Sent after the event for the kept ids, so an id pruned straight away ends up as not cached.
  if (!removed.empty()) emit_event(chat.out, events::Cached{std::move(removed), false});
}

// `owner` keeps the core, and with it everything `chat` points at, alive while this runs.
Task<void> run_upload_task(std::shared_ptr<void> owner, ChatParts chat, Uuid id, AfterUploads then) {
  std::optional<Uuid> conversation_id;
  {
    auto state = co_await chat.state.lock();
    if (auto* p = find_pending(*state, id)) conversation_id = p->conversation_id;
  }
  ScopedTask signal;
  if (conversation_id)
    signal = ScopedTask(spawn(co_await boost::asio::this_coro::executor,
                              uploading_signal_loop(owner, chat.realtime, *conversation_id), "uploading signal"));
  Run run{chat, id, {}};
  UploadOutcome outcome = co_await upload_loop(run);
  signal = ScopedTask();

  std::vector<Kept> kept;
  std::optional<Uuid> account;
  {
    auto state = co_await chat.state.lock();
    auto* batch = find_batch(*state, id);
    if (!batch) co_return;
    batch->task = TaskHandle();
    if (outcome.kind == UploadOutcome::Kind::done) {
      batch->uploaded = true;
      for (std::size_t i = 0; i < batch->slots.size(); ++i)
        if (batch->slots[i].target)
          kept.push_back({batch->slots[i].file.source, batch->slots[i].target->attachment_id,
                          i < run.digests.size() ? run.digests[i] : std::nullopt});
    } else if (outcome.kind == UploadOutcome::Kind::failed) {
      // Only unfinished uploads are cancelled; finished ones keep their target and done flag, so a
      // new attempt need not send them again.
      for (auto& target : take_finished_uploads(batch->slots, true)) spawn_cancel_upload(chat, std::move(target));
    }
    auto* p = find_pending(*state, id);
    if (!p) co_return;
    // A stopped run leaves the message in the state it had and does not call `then`.
    if (outcome.kind == UploadOutcome::Kind::stopped) co_return;
    conversation_id = p->conversation_id;
    switch (outcome.kind) {
      case UploadOutcome::Kind::done:
        p->state = PendingState{PendingState::Kind::sending, {}};
        if (p->attachment) p->attachment->sent_bytes = p->attachment->size_bytes;
        for (auto& a : p->attachments) a.sent_bytes = a.size_bytes;
        break;
      case UploadOutcome::Kind::waiting: p->state = PendingState{PendingState::Kind::waiting, {}}; break;
      // Only failed gets here, since stopped has returned above, and failed() sets the error that
      // is read.
      default: p->state = PendingState{PendingState::Kind::failed, client_error_code(*outcome.error)}; break;
    }
    emit_pending_messages(chat.out, state->pending, *conversation_id);
    account = state->own_user_id;
  }
  if (outcome.kind == UploadOutcome::Kind::failed) {
    files_log()->info("upload failed code={}", client_error_code(*outcome.error));
    if (client_error_code(*outcome.error) == codes::file_too_large) {
      if (chat.upload_limits) co_await refresh_upload_limits(chat.session, *chat.upload_limits);
      std::optional<std::int64_t> window;
      {
        auto state = co_await chat.state.lock();
        window = state->edit_window_seconds;
      }
      emit_event(chat.out, events::Limits{window});
    }
  }
  if (outcome.kind == UploadOutcome::Kind::done) keep_sent_files(chat, chat.file_store, account, *conversation_id, kept);
  // Waiting ends without calling `then`; done and failed both reach it.
  if (outcome.kind == UploadOutcome::Kind::waiting) {
    files_log()->debug("upload stopped conv={}", conversation_id->to_string());
    co_return;
  }
  co_await then(chat, *conversation_id);
}

}  // namespace

// After a report at 0 ms, one at 99 ms is dropped and one at 100 ms passes. `force` overrides
// this, and a tick that is let through, forced or not, starts a new interval.
bool progress_tick_due(ProgressThrottle& throttle, bool force, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(throttle.mutex);
  bool due = force || !throttle.last || (now >= *throttle.last && now - *throttle.last >= std::chrono::milliseconds(100));
  if (due) throttle.last = now;
  return due;
}

// Runs the loop alone, without the uploading signal, the change of pending state or the kept
// copies, so the caller has to act on the outcome. `run` lives in this coroutine's frame because
// upload_loop takes it by reference.
Task<UploadOutcome> upload_message_files(ChatParts chat, Uuid client_msg_id) {
  Run run{std::move(chat), client_msg_id, {}};
  co_return co_await upload_loop(run);
}

// Takes the target of a slot whether or not its upload is finished; skip_done leaves the done ones
// alone. Given a done slot, a half-sent one and one without a target, true yields the second's
// target and false yields the first two. Taken targets are cleared, so none is cancelled twice.
std::vector<UploadTarget> take_finished_uploads(std::vector<UploadSlot>& slots, bool skip_done) {
  std::vector<UploadTarget> out;
  for (auto& slot : slots) {
    if (!slot.target || (skip_done && slot.done)) continue;
    out.push_back(std::move(*slot.target));
    slot.target.reset();
  }
  return out;
}

void spawn_cancel_upload(const ChatParts& chat, UploadTarget target) {
  auto owner = chat.owner.lock();
  if (!owner) return;
  // The lambda captures nothing and takes parameters instead: captures would die with the lambda
  // object, while parameters are kept in the coroutine's frame.
  spawn(
      chat.session.api.transfer.http->executor(),
      // The core's owner keeps the session alive while the request runs.
      []([[maybe_unused]] std::shared_ptr<void> keep_alive, SessionCore& session, UploadTarget upload) -> Task<void> {
        auto token = co_await current_token(session);
        if (!token) co_return;
        auto r = co_await delete_upload(session.api.transfer, upload, token->view());
        if (!r && r.error().api())
          files_log()->info("could not cancel an upload; the server drops it within a day code={}",
                            client_error_code(*r.error().api()));
      }(std::move(owner), chat.session, std::move(target)),
      "cancel upload");
}

// The caller should hold the state lock. run_upload_task begins by waiting for that lock, so the
// uploading state set at the end here cannot overwrite a later one.
void start_upload_task(const ChatParts& chat, ChatState& state, const Uuid& client_msg_id, AfterUploads then) {
  auto owner = chat.owner.lock();
  if (!owner) return;
  auto* batch = find_batch(state, client_msg_id);
  if (!batch) return;
  // The earlier run is cancelled before its handle is replaced, so that two loops do not send the
  // same slots.
  batch->task.cancel();
  batch->cancel_on_service = [chat](UploadTarget target) { spawn_cancel_upload(chat, std::move(target)); };
  batch->task = spawn(chat.session.api.transfer.http->executor(), run_upload_task(std::move(owner), chat, client_msg_id, then),
                      "upload");
  if (auto* p = find_pending(state, client_msg_id)) p->state = PendingState{PendingState::Kind::uploading, {}};
}

}  // namespace murmelo::core
