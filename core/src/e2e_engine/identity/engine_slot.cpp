/*
 * Opens, shares, locks and closes the encryption state of the signed-in account. open_engine fills
 * the slot's one shared engine, and lock_engine hands it out under two locks, first lock_, on
 * which coroutines of this process queue, then a flock on engine.lock against other processes.
 * Closing only drops the slot's pointer: a guard keeps its object alive, yet its engine() answers
 * null from then on. While holds_ is above zero no newly opened engine is installed. mutex_ covers
 * just the pointer and that count, and is not kept across a wait.
 */
#include "e2e_engine/identity/engine_slot.h"
#include "files/private_dirs.h"

#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "device/device_file.h"
#include "e2e_engine/identity/api_e2e.h"
#include "groups/group_store.h"
#include "identity/device_identity.h"
#include "identity/directory_trust.h"
#include "local_db/local_db.h"
#include "local_db/set_aside_folder.h"
#include "logging/log.h"
#include "mls/credential.h"
#include "mls/mls_message.h"
#include "mls_storage/storage.h"
#include "session/session_end.h"

namespace murmelo::core {
namespace {

namespace id = e2e::identity;
namespace fs = std::filesystem;

constexpr std::string_view kTarget = "murmelo_core::e2e";
// 20 characters: names the e2e state and its version.
constexpr std::string_view kStateKeyLabel = "vy-chat e2e state v1";
static_assert(kStateKeyLabel.size() == 20);

// Each user has a folder of their own, and with it a separate lock file and database.
fs::path account_folder(const fs::path& files_dir, const Uuid& user) {
  return files_dir / user_folder_name(user.bytes());
}

// One try at engine.lock; -1 while another holder has it.
int try_file_lock(const fs::path& folder) {
  // The code is not looked at: without the folder the open below fails, and that gives -2.
  std::error_code ec;
  files::create_private_directories(folder, ec);
  // With O_CLOEXEC a program started from this process does not inherit the descriptor; an
  // inherited one would keep the flock held after it was closed here.
  const int fd = ::open((folder / "engine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -2;
  // A flock belongs to the open file description, and each try opens its own, so two holders
  // within one process exclude each other as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  ::close(fd);
  return -1;
}

// Waits for engine.lock without blocking a worker; -2 when it cannot be opened.
Task<int> wait_file_lock(fs::path folder) {
  auto executor = co_await boost::asio::this_coro::executor;
  for (;;) {
    const int fd = try_file_lock(folder);
    // Only -1 is worth another try. A descriptor ends the wait with the lock held, -2 ends it
    // without one, and callers must test for a negative result.
    if (fd != -1) co_return fd;
    boost::asio::steady_timer timer(executor, std::chrono::milliseconds(20));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

// The lambdas given to this capture the caller's locals by reference, which holds because the
// caller awaits the task at once and its frame stays alive meanwhile.
template <class F>
auto blocking(SessionCore& core, F fn) -> Task<std::invoke_result_t<F&>> {
  return run_blocking(core.blocking, std::move(fn));
}

struct Account {
  Uuid user;
  KeyBytes key;
};

// Copies the user and key out under the session lock, so that lock is free again during the
// requests and file work that follow.
Task<std::optional<Account>> signed_in_account(SessionCore& core) {
  auto guard = co_await lock_session(core);
  if (!guard->token || !guard->account) co_return std::nullopt;
  co_return Account{guard->account->user, guard->account->key.clone()};
}

std::shared_ptr<EngineSlot> slot_of(SessionCore& core) { return engine_slot(core); }

// The stored identity's suite, when there is an identity.
std::optional<std::int64_t> stored_suite(id::E2eStore& store) {
  auto st = store.conn.prepare("SELECT suite FROM e2e_identity WHERE id = 1");
  if (!st) return std::nullopt;
  auto row = st->step();
  // A failed step and an empty table look alike to open_engine: the suite then comes from the
  // service's configuration, or stays unknown.
  if (!row || !*row) return std::nullopt;
  return st->column_int64(0);
}

}  // namespace

// Four kinds of error keep a code of their own that a caller can act on. All others become
// e2e_local, and their detail goes to the log alone.
ClientError app_error_from_e2e(const e2e::E2eError& error) {
  if (error.is<e2e::E2eError::AccountKeyChanged>()) return ClientError::code(codes::e2e_key_changed);
  if (error.is<e2e::E2eError::NeedKeys>()) return ClientError::code(codes::e2e_need_keys);
  if (error.is<e2e::E2eError::GroupMismatch>()) {
    logging::logger(kTarget)->warn("the server offered a group that is not this chat's");
    return ClientError::code(codes::e2e_group_mismatch);
  }
  if (error.is<e2e::E2eError::OwnAccountKeyMismatch>()) {
    logging::logger(kTarget)->warn("the server lists an account key for me that is not mine");
    return ClientError::code(codes::e2e_own_key_mismatch);
  }
  logging::logger(kTarget)->warn("e2e error={}", error.message());
  return ClientError::code(codes::e2e_local);
}

e2e::crypto::SecretBytes e2e_state_key(const KeyBytes& account_key, const Uuid& user) {
  // SHA-256 of the label, a zero byte, the local key and the user id: one account's
  // state key is never another's, even under one local key.
  std::vector<std::uint8_t> input(kStateKeyLabel.begin(), kStateKeyLabel.end());
  // The zero ends the label: 20 bytes of label, this one at offset 20, and the local key from
  // offset 21 on.
  input.push_back(0);
  const auto key = account_key.bytes();
  input.insert(input.end(), key.begin(), key.end());
  const auto id = user.bytes();
  input.insert(input.end(), id.begin(), id.end());
  auto digest = e2e::crypto::sha256(input);
  auto out = e2e::crypto::SecretBytes::copy_of(digest);
  e2e::crypto::secure_zero(input);
  e2e::crypto::secure_zero(digest);
  return out;
}

// Answers a shared copy, so the engine lives on for its holder even if close() runs right after.
std::shared_ptr<OpenEngine> EngineSlot::current() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void EngineSlot::close() {
  std::lock_guard lock(mutex_);
  open_.reset();
}

void EngineSlot::stop_for(const Uuid& user) {
  {
    std::lock_guard lock(mutex_);
    // The user is compared under the same lock as the reset, so another account's engine stays
    // open.
    if (open_ && open_->user == user) open_.reset();
  }
  e2e_config_read = false;
  e2e_mode_all = false;
}

std::function<void()> EngineSlot::hold_closed(const UserIdBytes& user) {
  {
    std::lock_guard lock(mutex_);
    // Counting and dropping happen in one locked step. An open_engine under way has either
    // installed its engine already, which is dropped here, or finds the count raised when it comes
    // to install.
    ++holds_;
    open_.reset();
  }
  e2e_config_read = false;
  e2e_mode_all = false;
  // A command that still holds the engine finishes before the files go; a few seconds
  // at most, since every engine operation ends on its own.
  const fs::path folder = files_dir_ / user_folder_name(user);
  int fd = -1;
  // 250 tries with 20 ms between them make about 5 seconds; -2 ends the loop at once. The sleep
  // blocks the calling thread, unlike wait_file_lock.
  for (int i = 0; i < 250 && fd == -1; ++i) {
    fd = try_file_lock(folder);
    if (fd == -1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // To be run exactly once: until then open_engine installs nothing, and a second run would close
  // the descriptor again and lower the count too far. It captures the slot by plain pointer, so
  // the slot must outlive it.
  return [this, fd] {
    if (fd >= 0) ::close(fd);
    std::lock_guard lock(mutex_);
    --holds_;
  };
}

Task<std::function<void()>> EngineSlot::drain_and_hold() {
  {
    // Counted down however the wait ends, a cancelled sign-out included.
    struct Draining {
      std::atomic<int>& n;
      explicit Draining(std::atomic<int>& count) : n(count) { ++n; }
      ~Draining() { --n; }
    } draining{draining_};
    // Holders queue on this lock in order: once it is ours every earlier one is done,
    // and every later one finds no engine open.
    auto guard = co_await lock_.lock();
    // Taken only after the wait, since a std::mutex must be unlocked on the thread that locked it
    // and a coroutine may resume on another. Both locks go at the end of this block; the hold
    // stays until the returned function runs.
    std::lock_guard lock(mutex_);
    ++holds_;
    open_.reset();
  }
  e2e_config_read = false;
  e2e_mode_all = false;
  co_return [this] {
    std::lock_guard lock(mutex_);
    --holds_;
  };
}

// The order matters: if this was the last reference, the database closes while both locks are
// still held. Then the file lock goes, and lock_ last, so the next holder in this process does not
// enter before.
EngineGuard::~EngineGuard() {
  engine_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  guard_.unlock();
}

// Compares with the slot each time, so an engine closed or replaced since the lock was taken gives
// null. Callers ask again after a wait instead of keeping the pointer; it is valid only as long as
// the guard.
OpenEngine* EngineGuard::engine() const {
  if (!slot_ || !engine_) return nullptr;
  return slot_->current() == engine_ ? engine_.get() : nullptr;
}

Task<EngineGuard> lock_engine(std::shared_ptr<EngineSlot> slot) {
  EngineGuard g;
  g.guard_ = co_await slot->lock_.lock();
  // Read after the wait for lock_, as the engine may have been closed or replaced while queueing.
  // With none open, the guard still comes back, holding lock_ but no file lock.
  g.engine_ = slot->current();
  if (g.engine_) {
    g.fd_ = co_await wait_file_lock(account_folder(slot->files_dir(), g.engine_->user));
    // Without the file lock another process may be using e2e.db: the guard holds no engine.
    if (g.fd_ < 0) {
      logging::logger(kTarget)->warn("could not take the engine's file lock");
      g.engine_.reset();
    }
  }
  g.slot_ = std::move(slot);
  co_return g;
}

Task<Result<std::shared_ptr<EngineSlot>>> open_engine(CoreClient& client) {
  co_return co_await open_engine(client.session);
}

Task<Result<std::shared_ptr<EngineSlot>>> open_engine(SessionCore& core) {
  auto slot = slot_of(core);
  if (!slot) co_return std::unexpected(ClientError::wrong_state());
  auto account = co_await signed_in_account(core);
  if (!account) co_return std::unexpected(ClientError::wrong_state());
  if (auto open = slot->current(); open && open->user == account->user) co_return slot;

  const auto device = parse_device_file(core.device.path).by_user;
  const auto dev = device.find(account->user);
  if (dev == device.end()) co_return std::unexpected(ClientError::wrong_state());

  // The suite of a new identity comes from the service's configuration.
  std::optional<E2eConfig> config;
  // Neither a missing token nor a failed request stops the opening: config then stays empty, and
  // an identity already stored can be used without the service.
  if (auto token = co_await current_token(core)) {
    auto read = co_await get_e2e_config(core.api, token->view());
    co_await after_session_answer(core, token->view(), read ? nullptr : &read.error());
    if (read) {
      slot->e2e_config_read = true;
      slot->e2e_mode_all = read->mode == "all";
      config = std::move(*read);
    }
  }
  // Only the two suites this client speaks; another one is never taken for either.
  if (config && config->suite != id::kClassicSuite && config->suite != id::kHybridSuite) {
    logging::logger(kTarget)->warn("the service asks for an unsupported cipher suite suite={}", config->suite);
    co_return std::unexpected(ClientError::code(codes::e2e_unavailable));
  }
  // Without a configuration this is false, so the store opens as hybrid for now; a stored identity
  // corrects that below.
  const bool classic = config && config->suite == id::kClassicSuite;

  // The engine's lock is held while the file opens, so no other process has it half-open.
  auto guard = co_await slot->lock_.lock();
  // Asked a second time because another caller may have opened the engine during the request or
  // the wait for lock_.
  if (auto open = slot->current(); open && open->user == account->user) co_return slot;
  const fs::path folder = account_folder(slot->files_dir(), account->user);
  const int fd = co_await wait_file_lock(folder);
  if (fd < 0) {
    logging::logger(kTarget)->warn("could not take the engine's file lock");
    co_return std::unexpected(ClientError::code(codes::e2e_local));
  }
  // Lets the file lock go on every return below, success included: an open engine does not keep
  // it, lock_engine takes it for each use. Declared ahead of the store, it is destroyed after it,
  // so on a failed path the database closes first.
  struct FileLock {
    int fd;
    ~FileLock() {
      if (fd >= 0) ::close(fd);
    }
  } file_lock{fd};
  const fs::path db = folder / "e2e.db";
  auto key = e2e_state_key(account->key, account->user);
  auto opened = co_await blocking(core, [&]() -> e2e::E2eResult<id::E2eStore> {
    // The state key is a SHA-256 digest, 32 bytes, and fills this array exactly. Both returns wipe
    // this copy first.
    std::array<std::uint8_t, 32> k{};
    std::copy_n(key.data(), 32, k.begin());
    auto store = id::open_e2e_database(db, k, classic);
    // Only a wrong key moves the files; any other error is returned with the database left in
    // place.
    if (!store && store.error().is<e2e::E2eError::WrongDatabaseKey>()) {
      // Its key may sit in a keyring that is not running now: the file moves aside,
      // never deleted; when it cannot move, it stays and the engine does not open.
      auto aside = set_db_files_aside(db);
      if (!aside) {
        logging::logger(kTarget)->warn("could not set aside the encryption state that did not open with this key error={}",
                                       aside.error().message());
        e2e::crypto::secure_zero(k);
        return store;
      }
      logging::logger(kTarget)->warn("the encryption state did not open with this key; starting empty; its files were set aside in {}",
                                     aside->string());
      store = id::open_e2e_database(db, k, classic);
    }
    e2e::crypto::secure_zero(k);
    return store;
  });
  if (!opened) co_return std::unexpected(app_error_from_e2e(opened.error()));

  auto engine = std::make_shared<OpenEngine>(OpenEngine{std::move(*opened), account->user, dev->second, false, std::nullopt});
  // When no configuration came, the suite used for opening was a mere default and is marked as
  // unknown.
  engine->suite_known = config.has_value();
  if (const auto suite = stored_suite(engine->store)) {
    // An existing identity keeps its own suite, whatever the service says now.
    engine->suite_known = true;
    if (*suite == id::kClassicSuite || *suite == id::kHybridSuite) {
      // An example: no configuration came, so the store opened as hybrid, but the stored identity
      // is classic. The flag and the cipher suite object both change to classic here.
      engine->store.classic_suite = *suite == id::kClassicSuite;
      if (auto cs = e2e::mls::CipherSuite::get(static_cast<e2e::mls::CipherSuiteId>(*suite))) engine->store.crypto = *cs;
    }
  }
  // Read after the correction above, so the second connection is opened for the same suite as the
  // first.
  const bool classic_now = engine->store.classic_suite;
  auto side = co_await blocking(core, [&]() -> e2e::E2eResult<id::E2eStore> {
    std::array<std::uint8_t, 32> k{};
    std::copy_n(key.data(), 32, k.begin());
    auto store = id::open_e2e_side_connection(db, k, classic_now, engine->store);
    e2e::crypto::secure_zero(k);
    return store;
  });
  // The second connection is optional: if it fails, early is not set and the engine opens all the
  // same.
  if (side) engine->early = std::make_shared<EarlyStore>(std::move(*side));
  else logging::logger(kTarget)->warn("the second connection to the encryption state did not open error={}", side.error().message());
  {
    std::lock_guard lock(slot->mutex_);
    // Checked in the same locked step that installs the engine, since a hold may have begun during
    // any wait above. The engine just opened is then dropped and the caller gets wrong_state.
    if (slot->holds_ > 0) co_return std::unexpected(ClientError::wrong_state());
    slot->open_ = std::move(engine);
  }
  co_return slot;
}

// Makes the slot on first use, under the lock, so that all callers share one. Without a local
// store there is no slot: the answer is null, and open_engine turns it into wrong_state.
std::shared_ptr<EngineSlot> engine_slot(SessionCore& core) {
  std::lock_guard lock(core.local_session_lock);
  if (!core.e2e_engine && core.local_store) core.e2e_engine = std::make_shared<EngineSlot>(core.local_store->files_dir);
  return std::dynamic_pointer_cast<EngineSlot>(core.e2e_engine);
}

e2e::E2eResult<std::vector<std::vector<std::uint8_t>>> generate_key_packages(OpenEngine& engine, std::size_t n) {
  return e2e::groups::generate_key_packages(engine.store, n);
}

Task<Result<void>> trust_user_devices(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                      const Uuid& user) {
  auto dir = co_await fetch_directory(api, token, user);
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  // A user without an account key or without devices cannot be learned yet; nothing is stored for
  // them.
  if (!dir->account_key || dir->devices.empty()) co_return std::unexpected(ClientError::code(codes::e2e_not_ready));
  id::DirectoryKeys keys{dir->user_id.to_string(), dir->account_key->public_key.bytes, {}, {}};
  auto entry = [](const DirectoryEntry& e) {
    return id::DirectoryDevice{e.device_id.to_string(), e.suite, e.signature_key.bytes, e.certificate.bytes};
  };
  for (const auto& e : dir->devices) keys.devices.push_back(entry(e));
  for (const auto& e : dir->revoked_devices) keys.revoked_devices.push_back(entry(e));
  auto bad = id::trust_directory(engine.store, keys);
  if (!bad) co_return std::unexpected(app_error_from_e2e(bad.error()));
  // A bad certificate does not fail the call: those devices are named in the log, joined as in
  // "a,b", and the answer is still success.
  if (!bad->empty()) {
    std::string devices;
    for (const auto& d : *bad) devices += (devices.empty() ? "" : ",") + d;
    logging::logger(kTarget)->warn("devices with a bad certificate user={} rejected={} devices={}", user.to_string(),
                                   bad->size(), devices);
  }
  co_return Result<void>{};
}

}  // namespace murmelo::core
