/*
 * Gets the file behind an attachment id onto the disk and hands back where it lies, for serving it
 * or saving it elsewhere. A request tries the encrypted-chat copy first; an id without one goes on
 * to the plain cache and, on a miss, to a download shared by the callers waiting for that id. The
 * download hashes the body while a partial file is written, and renames that file only once its
 * length, and its digest if one is recorded, agree. Running downloads sit in one map under
 * downloads_mutex; waiters follow a watch channel instead.
 */
#include "chat/files/download.h"

#include <openssl/evp.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chat/files/fetch_lookups.h"
#include "chat/files/transfer.h"
#include "files/user_umask.h"
#include "session/session_end.h"
#include "text/ascii.h"

namespace murmelo::core {

namespace fs = std::filesystem;

namespace {

ClientError bad_request(std::string code) { return ClientError::server(std::move(code), std::nullopt, 400); }

// Callers await this at once, so a lambda may capture their locals by reference: the calling
// coroutine stays suspended, with its frame alive, until the job has ended.
template <class F>
auto blocking(const ChatParts& chat, F fn) -> Task<std::invoke_result_t<F&>> {
  return run_blocking(chat.session.blocking, std::move(fn));
}

// Lets a unique_ptr own the OpenSSL digest context, so each early return of the download frees it.
struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// A partial file written on the blocking pool, in order, from the bytes the HTTP
// client's thread hands over: that thread only copies them. Past kMaxQueued bytes not
// yet on disk the handing thread writes them itself, so a slow disk bounds the memory.
class PartWriter {
 public:
  PartWriter(int fd, boost::asio::thread_pool* pool) : fd_(fd), pool_(pool) {}
  // Closes the descriptor only when finish() has not: finish() leaves fd_ at -1. A download that
  // ends early relies on this.
  ~PartWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // From the sink; false once a write failed.
  bool push(std::string_view chunk, const std::shared_ptr<PartWriter>& self) {
    // Both decisions are made under the queue lock but acted on after it is released, because
    // drain() takes write_mutex_ first and queue_mutex_ second; calling it with the queue locked
    // would turn that order round and could deadlock.
    bool over = false, post = false;
    {
      std::lock_guard lock(queue_mutex_);
      if (failed_) return false;
      filling_.append(chunk.data(), chunk.size());
      if (filling_.size() >= kBufferBytes) {
        // Only full buffers are counted. With buffers of exactly 256 KiB, 32 waiting ones make 8
        // MiB and still go to the pool; the 33rd makes the caller write.
        queued_ += filling_.size();
        queue_.push_back(std::move(filling_));
        // A moved-from string has an unspecified value, so it is emptied before the next chunk is
        // appended.
        filling_.clear();
        // Without a pool each full buffer is written by the caller.
        over = queued_ > kMaxQueued || !pool_;
        // One job at a time is enough, since it runs until the queue is empty; while it is
        // scheduled, further buffers are just queued.
        post = !over && !scheduled_;
        if (post) scheduled_ = true;
      }
    }
    // The job holds a shared pointer to the writer, so the writer and its descriptor outlive a
    // download that has already gone away.
    if (post) boost::asio::post(*pool_, [self] { self->drain(true); });
    if (over) drain(false);
    // Read again after the possible write, so a failure of this thread's own drain is told at
    // once; a failure on the pool is told by this or a later push.
    std::lock_guard lock(queue_mutex_);
    return !failed_;
  }

  // On the blocking pool at the end: the rest written, flushed to the disk and closed.
  bool finish() {
    {
      std::lock_guard lock(queue_mutex_);
      // The last buffer is seldom full, so push() has not queued it; without this step the end of
      // the file would be lost.
      if (!filling_.empty()) {
        queued_ += filling_.size();
        queue_.push_back(std::move(filling_));
        filling_.clear();
      }
    }
    drain(false);
    // Taking both locks waits for a write in progress. A job that starts later finds fd_ at -1 and
    // returns without touching the closed descriptor.
    std::lock_guard write(write_mutex_);
    std::lock_guard lock(queue_mutex_);
    const bool synced = !failed_ && ::fsync(fd_) == 0;
    // The descriptor is closed even after a failed write, and a failing close counts as a failure
    // too. A second call would return false.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return synced && closed;
  }

 private:
  static constexpr std::size_t kBufferBytes = 256 * 1024;
  static constexpr std::size_t kMaxQueued = 8 * 1024 * 1024;

  // Writes queued buffers until none is left. The write lock is held for the whole loop, so
  // buffers reach the file in the order they were queued, whichever thread drains; the queue lock
  // is held only to take one, so pushes go on during a slow write.
  void drain(bool job) {
    std::lock_guard write(write_mutex_);
    for (;;) {
      std::string buffer;
      {
        std::lock_guard lock(queue_mutex_);
        if (queue_.empty() || failed_ || fd_ < 0) {
          // Cleared under the same lock that saw the queue empty, so a buffer queued afterwards
          // posts a new job and is not left lying. An inline drain leaves the flag alone, because
          // the posted job is still to come.
          if (job) scheduled_ = false;
          return;
        }
        buffer = std::move(queue_.front());
        queue_.pop_front();
        // Taken off before the write, so the buffer being written does not count towards the
        // limit.
        queued_ -= buffer.size();
      }
      if (!write_all(buffer)) {
        std::lock_guard lock(queue_mutex_);
        failed_ = true;
      }
    }
  }
  bool write_all(std::string_view b) {
    while (!b.empty()) {
      // A short write is no failure: the loop goes on with the rest. An interrupted call is
      // repeated, and a result of 0 ends it as a failure instead of looping for ever.
      const ssize_t n = ::write(fd_, b.data(), b.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      b.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Set to -1 by finish(), under both mutexes.
  int fd_;
  boost::asio::thread_pool* pool_;
  std::mutex write_mutex_;  // held while a buffer is written: one writer at a time, in order
  // Guards the queue, the buffer being filled, the byte count and both flags. When both mutexes
  // are needed, write_mutex_ is taken first.
  std::mutex queue_mutex_;
  std::deque<std::string> queue_;
  std::string filling_;
  std::size_t queued_ = 0;
  bool scheduled_ = false;
  // Never reset: after one failed write the file has a gap, so later buffers are neither accepted
  // nor written.
  bool failed_ = false;
};

// The download's state while the body streams; shared with the transfer's sink, which
// runs on the HTTP client's strand.
struct Streaming {
  std::shared_ptr<PartWriter> file;
  std::unique_ptr<EVP_MD_CTX, DigestFree> digest{EVP_MD_CTX_new()};
  // Never above the record's size, which keeps the subtraction in the sink from wrapping.
  std::uint64_t received = 0;
  bool write_failed = false;
  bool too_long = false;
  std::optional<std::chrono::steady_clock::time_point> last_tick;
};

// Flushes a file or a folder to the disk; false when it could not be.
bool sync_path(const fs::path& path, bool folder) {
  // Syncing a folder is what puts a rename inside it on the disk. O_DIRECTORY makes the open fail
  // when the path is something else.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The plaintext of a sealed copy into `path` (replaced), synced.
std::expected<void, std::string> write_plain_copy(const KeptCopy& copy, const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::string(codes::file_disk_full_or_locked));
  // A file of the user's where they chose it: the mode their umask gives, not the
  // program's private one.
  (void)::fchmod(fd, 0644 & ~murmelo::files::user_umask());
  file_crypto::FdSink sink(fd);
  auto done = decrypt_kept_copy(copy, sink);
  // Sync and close come before the result is looked at, so the descriptor is closed on the failure
  // path as well.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!done) {
    const std::string code = client_error_code(done.error());
    // Only damage to the copy keeps its own code, since choosing another destination would not
    // help there; other failures are reported as the destination's.
    return std::unexpected(code == codes::e2e_file_damaged ? code : std::string(codes::file_disk_full_or_locked));
  }
  if (!synced || !closed) return std::unexpected(std::string(codes::file_disk_full_or_locked));
  return {};
}

void emit_cached(const ChatOutlet& out, std::vector<Uuid> ids, bool cached) {
  emit_event(out, events::Cached{std::move(ids), cached});
}

// Runs as its own task, apart from the callers who wait for it. The inner coroutine gathers each
// failure into one result, so leaving the map, removing the partial file and telling the waiters
// are written once. core_alive is held only for its lifetime.
Task<void> download_to_cache(FileParts files, FileCache cache, Attachment attachment,
                             std::shared_ptr<void> core_alive, WatchSender<DownloadOutcome> outcome, Uuid account,
                             Uuid attachment_id) {
  (void)core_alive;
  const ChatParts& chat = files.chat;
  // A negative size counts as 0, and then any byte received is already too long.
  const std::uint64_t size = attachment.size_bytes > 0 ? static_cast<std::uint64_t>(attachment.size_bytes) : 0;
  const fs::path part = cached_file_part_path(cache.dir, account, attachment_id);
  const fs::path final_path = cached_file_path(cache.dir, account, attachment_id);
  auto result = co_await [&]() -> Task<Result<void>> {
    if (co_await blocking(chat, [&] { return ensure_cache_dir_now(cache, account); })) {
      co_return std::unexpected(bad_request(codes::file_disk_full_or_locked));
    }
    auto s = std::make_shared<Streaming>();
    // Only this user reads the account's cache.
    const int fd = co_await blocking(chat, [&] { return ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); });
    if (fd >= 0) s->file = std::make_shared<PartWriter>(fd, chat.session.blocking);
    if (!s->file || !s->digest || EVP_DigestInit_ex(s->digest.get(), EVP_sha256(), nullptr) != 1) {
      co_return std::unexpected(bad_request(codes::file_disk_full_or_locked));
    }
    const auto interval = files.store->progress_interval;
    const ChatOutlet out = chat.out;
    auto sink = [s, interval, out, attachment_id, size](std::string_view chunk) {
      // Never more than the record's size on disk: a longer answer is not the file.
      if (chunk.size() > size - s->received) {
        s->too_long = true;
        return false;
      }
      // Hashed in the order of arrival, on this thread; the file's own writes may lag behind
      // without changing the digest.
      EVP_DigestUpdate(s->digest.get(), chunk.data(), chunk.size());
      if (!s->file->push(chunk, s->file)) {
        s->write_failed = true;
        return false;
      }
      s->received += chunk.size();
      const auto now = std::chrono::steady_clock::now();
      const bool force = s->received == size;
      // Progress goes out for the first chunk, for the one that completes the file and otherwise
      // at most once per interval, so the last event shows the full size.
      if (!s->last_tick || force || now - *s->last_tick >= interval) {
        s->last_tick = now;
        emit_event(out, events::DownloadProgress{attachment_id, s->received,
                                                 size > 0 ? std::optional<std::uint64_t>(size) : std::nullopt});
      }
      return true;
    };
    auto answer = co_await with_session_token(
        chat.session, [&](std::string_view token) { return request_file(chat.session.api, token, attachment_id, sink); });
    // The sink's own reasons are read before the answer, so a chunk it refused is reported as a
    // disk or length failure and not as whatever the transfer made of the stop.
    if (s->write_failed) co_return std::unexpected(bad_request(codes::file_disk_full_or_locked));
    if (s->too_long) co_return std::unexpected(bad_request(codes::file_corrupt));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    // A body that does not match its announced length is taken as a broken connection. This has to
    // come before the comparison with the record, which would call the same body corrupt.
    if (answer->content_length && *answer->content_length != s->received) co_return std::unexpected(ClientError::offline());
    // A complete answer of another length than the record's is not the attachment.
    if (s->received != size) co_return std::unexpected(bad_request(codes::file_corrupt));
    unsigned char digest[32];
    unsigned dlen = 0;
    EVP_DigestFinal_ex(s->digest.get(), digest, &dlen);
    // Hex digits are compared without regard to case. A record without a digest is checked by its
    // length alone.
    if (attachment.sha256 && !text::ascii_iequals(text::hex_encode(std::span(digest, dlen)), *attachment.sha256)) {
      co_return std::unexpected(bad_request(codes::file_corrupt));
    }
    // A file short on disk (full, quota, I/O error) never takes the cached file's name.
    auto writer = s->file;
    // Finishing and renaming are one job, in this order: the bytes are synced and the descriptor
    // closed before the final name appears.
    const bool renamed = co_await blocking(chat, [&] {
      if (!writer->finish()) return false;
      std::error_code ec;
      fs::rename(part, final_path, ec);
      return !ec;
    });
    if (!renamed) co_return std::unexpected(bad_request(codes::file_disk_full_or_locked));
    co_return Result<void>{};
  }();
  {
    // The entry goes before the outcome is sent, so a caller arriving after a failure starts a new
    // download instead of joining the ended one.
    std::lock_guard lock(files.store->downloads_mutex);
    files.store->downloads.erase(attachment_id);
  }
  if (!result) {
    std::error_code ec;
    fs::remove(part, ec);
    outcome.send(DownloadOutcome{DownloadOutcome::Kind::failed, client_error_code(result.error())});
    co_return;
  }
  emit_cached(chat.out, {attachment_id}, true);
  auto store = files.store;
  auto removed = co_await blocking(chat, [&] {
    // The callback tells whether an id is being downloaded at that moment, taking the mutex anew
    // for each question, so the mutex is not held across the whole pruning.
    return prune_cached_files_live(cache, account, attachment_id, [&store](const Uuid& id) {
      std::lock_guard lock(store->downloads_mutex);
      return store->downloads.count(id) > 0;
    });
  });
  if (!removed.empty()) emit_cached(chat.out, std::move(removed), false);
  outcome.send(DownloadOutcome{DownloadOutcome::Kind::done, {}});
}

}  // namespace

// Works on a copy of the account's keys; with no account signed in there is nothing to derive from
// and the answer is wrong_state.
Result<FileKey> kept_copy_key(SessionCore& session, const Uuid& upload) {
  auto account = session.account_keys.copy();
  if (!account) return std::unexpected(ClientError::wrong_state());
  return derive_at_rest_key(account->key.bytes(), upload);
}

// Three outcomes: an empty optional when the id is not in the attachment index, which sends the
// caller on to the plain cache; an error when it is but cannot be had; otherwise the copy. The
// blocked-extension check comes before the fetch, so a refused type is not downloaded.
Task<Result<std::optional<KeptCopy>>> e2e_attachment_path(const FileParts& files, const Uuid& attachment_id) {
  auto place = files.chat.out.attachment_index.find(attachment_id);
  if (!place) co_return std::optional<KeptCopy>{};
  auto ref = co_await encrypted_file_ref(files, *place);
  if (!ref) co_return std::unexpected(std::move(ref.error()));
  if (has_blocked_extension(files, ref->name)) co_return std::unexpected(ClientError::code(codes::file_type_blocked));
  auto account = co_await current_account_id(files.chat);
  if (!account) co_return std::unexpected(ClientError::wrong_state());
  auto dir = e2e_files_dir(files, *account);
  if (!dir) co_return std::unexpected(ClientError::wrong_state());
  auto key = kept_copy_key(files.chat.session, ref->upload);
  if (!key) co_return std::unexpected(std::move(key.error()));
  auto path = e2e_file_cache_path(*dir, ref->name, ref->upload);
  auto fetched = co_await fetch_encrypted_attachment(files.chat, std::move(*ref), std::move(path), *key);
  // Wiped before the result is examined, so failure and success alike leave no key in this frame's
  // variable.
  file_crypto::wipe(*key);
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  co_return std::optional<KeptCopy>(std::move(*fetched));
}

namespace {

bool in_messages(const Message& m, const Uuid& id) {
  for (const Attachment* a : message_files(m))
    if (a->id == id) return true;
  return false;
}

}  // namespace

std::vector<Uuid> FileStore::active_downloads() {
  std::lock_guard lock(downloads_mutex);
  std::vector<Uuid> ids;
  ids.reserve(downloads.size());
  for (const auto& [id, entry] : downloads) ids.push_back(id);
  return ids;
}

std::shared_ptr<FileStore> make_file_store(const std::optional<fs::path>& files_dir) {
  auto store = std::make_shared<FileStore>();
  if (files_dir) store->cache = FileCache{*files_dir};
  return store;
}

// The chat state's lock is released before the session's is asked for, so the two are never held
// together here.
Task<std::optional<Uuid>> current_account_id(const ChatParts& chat) {
  {
    auto state = co_await chat.state.lock();
    if (state->own_user_id) co_return *state->own_user_id;
  }
  auto guard = co_await chat.session.session_mutex.lock();
  if (chat.session.session.account) co_return chat.session.session.account->user;
  co_return std::nullopt;
}

// Searches loaded messages first: the windows, the pins, then the open thread, whose replies count
// as part of the root's conversation. The remembered map is asked last, for attachments in no
// loaded message. The caller must hold the state's lock.
std::optional<Uuid> find_attachment_conversation(const ChatState& state, const Uuid& attachment_id) {
  for (const auto& [chat, window] : state.windows)
    for (const auto& [seq, m] : window.messages)
      if (in_messages(m, attachment_id)) return chat;
  for (const auto& [chat, list] : state.pins)
    for (const auto& m : list)
      if (in_messages(m, attachment_id)) return chat;
  if (state.open_thread) {
    const auto& t = *state.open_thread;
    if (in_messages(t.root, attachment_id)) return t.root.conversation_id;
    for (const auto& [seq, m] : t.replies)
      if (in_messages(m, attachment_id)) return t.root.conversation_id;
  }
  if (auto it = state.attachment_conversations.find(attachment_id); it != state.attachment_conversations.end()) {
    return it->second;
  }
  return std::nullopt;
}

// Keeps only the path. For a sealed copy that path names encrypted bytes, so a reader who needs
// the plaintext wants fetch_attachment_source, which also gives the key.
Task<Result<fs::path>> fetch_attachment_file(FileParts files, Uuid attachment_id) {
  auto source = co_await fetch_attachment_source(std::move(files), attachment_id);
  if (!source) co_return std::unexpected(std::move(source.error()));
  co_return std::move(source->path);
}

// The record is fetched even when the file is cached: its status can refuse the file, and its size
// is what the cached copy is looked up with. A copy returned from the plain path has no key, which
// tells readers to take its bytes as they are.
Task<Result<KeptCopy>> fetch_attachment_source(FileParts files, Uuid attachment_id) {
  const ChatParts& chat = files.chat;
  auto e2e = co_await e2e_attachment_path(files, attachment_id);
  if (!e2e) co_return std::unexpected(std::move(e2e.error()));
  if (*e2e) {
    emit_cached(chat.out, {attachment_id}, true);
    co_return std::move(**e2e);
  }
  if (!files.store->cache) co_return std::unexpected(bad_request(codes::file_no_cache));
  const FileCache cache = *files.store->cache;
  auto account = co_await current_account_id(chat);
  if (!account) co_return std::unexpected(ClientError::wrong_state());
  auto record = co_await with_session_token(
      chat.session, [&](std::string_view token) { return fetch_attachment(chat.session.api, token, attachment_id); });
  if (!record) co_return std::unexpected(std::move(record.error()));
  switch (record->status) {
    case AttachmentStatus::ready:
      break;
    case AttachmentStatus::infected:
      co_return std::unexpected(bad_request(codes::file_blocked));
    case AttachmentStatus::rejected:
      co_return std::unexpected(bad_request(codes::file_rejected));
    case AttachmentStatus::deleted:
      co_return std::unexpected(bad_request(codes::file_not_found));
    case AttachmentStatus::uploading:
    case AttachmentStatus::scanning:
      co_return std::unexpected(bad_request(codes::file_not_ready));
  }
  const std::uint64_t expected = record->size_bytes > 0 ? static_cast<std::uint64_t>(record->size_bytes) : 0;
  std::optional<Uuid> conversation;
  {
    auto state = co_await chat.state.lock();
    conversation = find_attachment_conversation(*state, attachment_id);
  }
  const Uuid account_id = *account;
  // Done before the cache lookup, so a file that is already cached is noted under its conversation
  // as well.
  if (conversation) {
    co_await blocking(chat, [&] { write_cached_chat_file_now(cache, account_id, attachment_id, *conversation); });
  }
  auto plain_copy = [expected](fs::path path) {
    KeptCopy copy;
    copy.path = std::move(path);
    copy.size = expected;
    return copy;
  };
  auto hit = co_await blocking(chat, [&] { return find_cached_file_now(cache, account_id, attachment_id, expected); });
  if (hit) {
    emit_cached(chat.out, {attachment_id}, true);
    co_return plain_copy(std::move(*hit));
  }
  const Uuid key = record->id;
  std::optional<WatchReceiver<DownloadOutcome>> waiter;
  const Executor executor = co_await boost::asio::this_coro::executor;
  {
    // Lookup and insertion share one lock, so two callers asking at the same time cannot both
    // start a download into the same partial file.
    std::lock_guard lock(files.store->downloads_mutex);
    if (auto it = files.store->downloads.find(key); it != files.store->downloads.end()) {
      waiter = it->second.outcome;
    } else {
      // The task carries this strong reference, so the owner stays alive until the download is
      // over; an owner already gone means nothing is started.
      std::shared_ptr<void> alive = chat.owner.lock();
      if (!alive) co_return std::unexpected(ClientError::wrong_state());
      WatchSender<DownloadOutcome> sender(DownloadOutcome{});
      auto receiver = sender.subscribe();
      // The entry goes in before the task can run, so the task's own removal finds it.
      auto& entry = files.store->downloads.emplace(key, DownloadEntry{TaskHandle{}, receiver}).first->second;
      entry.task = spawn(executor,
                         download_to_cache(files, cache, std::move(*record), std::move(alive), std::move(sender),
                                           account_id, key),
                         "download");
      waiter = receiver;
    }
  }
  for (;;) {
    // The state is read before waiting, so an outcome sent before this caller got here is not
    // missed.
    const DownloadOutcome seen = waiter->borrow_and_update();
    if (seen.kind == DownloadOutcome::Kind::done) co_return plain_copy(cached_file_path(cache.dir, account_id, attachment_id));
    if (seen.kind == DownloadOutcome::Kind::failed) co_return std::unexpected(bad_request(seen.code));
    if (!co_await waiter->changed()) {
      const DownloadOutcome last = waiter->borrow();
      // No further change can come. If the last state is still running, the task went away without
      // an outcome, as after a cancel; if it is done or failed, the next turn of the loop returns
      // it.
      if (last.kind == DownloadOutcome::Kind::running) co_return std::unexpected(bad_request(codes::download_cancelled));
    }
  }
}

void cancel_download(FileStore& store, const Uuid& attachment_id) {
  std::lock_guard lock(store.downloads_mutex);
  auto it = store.downloads.find(attachment_id);
  if (it == store.downloads.end()) return;
  it->second.task.cancel();
  store.downloads.erase(it);
}

// The map is swapped out under the lock and the tasks are cancelled after it, so a task reaching
// its own removal does not have to wait for the whole loop.
void cancel_all_downloads(FileStore& store) {
  std::unordered_map<Uuid, DownloadEntry> taken;
  {
    std::lock_guard lock(store.downloads_mutex);
    taken.swap(store.downloads);
  }
  for (auto& [id, entry] : taken) entry.task.cancel();
}

void clear_memory_caches(FileStore& store) {
  // Each cache is emptied under its own mutex, one after the other, and its owner is reset in the
  // same step so the two never disagree.
  for (LockedMemoryCache* m : {&store.file_memory, &store.media_memory}) {
    std::lock_guard lock(m->mutex);
    m->cache.memory_cache_clear();
    m->owner.reset();
  }
  std::lock_guard lock(store.video_mutex);
  store.video_details.clear();
}

// Looks only at names on the disk: nothing is downloaded, opened or verified. Ids whose files are
// not found are left out, and the result need not follow the order asked for.
Task<std::vector<Uuid>> files_cached(FileParts files, std::vector<Uuid> attachment_ids) {
  std::vector<Uuid> found;
  std::vector<Uuid> encrypted;
  for (const auto& id : attachment_ids)
    if (files.chat.out.attachment_index.find(id)) encrypted.push_back(id);
  auto account = co_await current_account_id(files.chat);
  if (!encrypted.empty() && account) {
    if (auto dir = e2e_files_dir(files, *account)) {
      auto copies = co_await blocking(files.chat, [&] {
        std::vector<Uuid> out;
        for (const auto& id : encrypted) {
          const std::string name = id.to_string();
          std::error_code ec;
          for (fs::directory_iterator it(*dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            // Matches the bare id or the id with an extension: "<id>.pdf" counts, "<id>." with
            // nothing after the dot does not.
            if (entry == name || (entry.size() > name.size() + 1 && entry.starts_with(name + "."))) {
              out.push_back(id);
              break;
            }
          }
        }
        return out;
      });
      found.insert(found.end(), copies.begin(), copies.end());
    }
  }
  if (files.store->cache && account) {
    const FileCache cache = *files.store->cache;
    const Uuid account_id = *account;
    auto plain = co_await blocking(files.chat, [&] {
      std::vector<Uuid> out;
      for (const auto& id : attachment_ids) {
        std::error_code ec;
        // symlink_status does not follow links, so a link under the cached name is not taken for
        // the file.
        if (fs::is_regular_file(fs::symlink_status(cached_file_path(cache.dir, account_id, id), ec)) && !ec) {
          out.push_back(id);
        }
      }
      return out;
    });
    found.insert(found.end(), plain.begin(), plain.end());
  }
  co_return found;
}

// Fetches the file if need be, writes it under a hidden name and renames it into place, so a
// failure midway leaves an existing file at the destination as it was.
Task<Result<void>> save_attachment_file(FileParts files, Uuid attachment_id, fs::path destination) {
  auto source = co_await fetch_attachment_source(files, attachment_id);
  if (!source) co_return std::unexpected(std::move(source.error()));
  if (!destination.has_filename()) co_return std::unexpected(bad_request(codes::file_no_access));
  // The temporary lies in the destination's own folder because a rename cannot cross file systems:
  // "out/a.pdf" is written as "out/.a.pdf.vy-download".
  const fs::path temporary = destination.parent_path() / ("." + destination.filename().string() + ".vy-download");
  // The job answers none on success and otherwise the error code to report.
  auto copied = co_await blocking(files.chat, [&]() -> std::optional<std::string> {
    std::error_code ec;
    if (source->key) {
      // A damaged copy answers its own code; everything else here is the destination's.
      auto written = write_plain_copy(*source, temporary);
      if (!written) {
        fs::remove(temporary, ec);
        return written.error();
      }
    } else {
      fs::copy_file(source->path, temporary, fs::copy_options::overwrite_existing, ec);
      // The saved file takes the mode a new file of the user's gets (as the decrypted
      // copy does), not the private one of the cached copy.
      if (!ec) fs::permissions(temporary, fs::perms(0644 & ~murmelo::files::user_umask()), ec);
      // On the disk before it takes the name: a crash must not leave an empty saved file.
      if (!ec && !sync_path(temporary, false)) ec = std::make_error_code(std::errc::io_error);
    }
    if (ec) {
      fs::remove(temporary, ec);
      return codes::file_disk_full_or_locked;
    }
    // An existing file of that name is replaced in one step.
    fs::rename(temporary, destination, ec);
    if (ec) {
      fs::remove(temporary, ec);
      return codes::file_no_access;
    }
    (void)sync_path(destination.parent_path().empty() ? fs::path(".") : destination.parent_path(), true);
    return std::nullopt;
  });
  if (copied) co_return std::unexpected(bad_request(*copied));
  co_return Result<void>{};
}

}  // namespace murmelo::core
