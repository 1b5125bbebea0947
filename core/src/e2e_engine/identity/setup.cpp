/*
 * Carries an account's encryption through set-up, recovery from words and acceptance of a
 * contact's changed key, and reports how far this device has come. Set-up takes two calls: the
 * first keeps an account key and a recovery key and returns the words, the second checks some of
 * them and publishes. Set-up and recovery meet in register_device, the stored account seed and
 * top_up_key_packages, with the engine lock held across those requests. Between the two set-up
 * calls the keys wait in the open engine and in its store, so a restart can still finish.
 */
#include "e2e_engine/identity/setup.h"

#include <algorithm>
#include <set>

#include "e2e_engine/identity/api_e2e.h"
#include "e2e_engine/identity/engine_handle.h"
#include "identity/certificate.h"
#include "identity/device_identity.h"
#include "logging/log.h"
#include "session/session_end.h"
#include "text/ascii.h"
#include "text/unicode_text.h"

namespace murmelo::core {
namespace {

namespace id = e2e::identity;

constexpr std::string_view kTarget = "murmelo_core::e2e";

ClientError code(std::string_view c) { return ClientError::code(std::string(c)); }

// Tells one answer of the service from other failures. An error with no Server part gives false,
// so callers never take a local failure for an expected refusal.
bool has_server_code(const ClientError& e, std::string_view c) {
  const auto* s = e.get<ClientError::Server>();
  return s && s->code == c;
}

// Turns an error into the unexpected value a Result of another type accepts. Callers pass moved
// errors, and forwarding hands them on as such.
template <class T>
std::unexpected<ClientError> fail(T&& e) {
  return std::unexpected(ClientError(std::forward<T>(e)));
}

// ASCII letters without regard to case, every other byte exactly.
bool same_word(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

// Cuts at single spaces and drops empty pieces: "ab  cd" gives "ab" at 0 to 2, nothing between the
// two spaces, then "cd" from 4. An empty text gives an empty list. The pieces are views into s, so
// its text must outlive them.
std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const auto next = s.find(' ', pos);
    const auto end = next == std::string_view::npos ? s.size() : next;
    if (end > pos) out.push_back(s.substr(pos, end - pos));
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return out;
}

// Checks typed words against the recovery words by their zero-based positions. Fewer than three
// entries, a repeated position or one past the end fails, as does a single wrong word; three right
// words are enough.
bool typed_words_match(const id::RecoveryKey& recovery, const std::vector<TypedWord>& typed) {
  // Held in this scope because the list below only views its text.
  SecretText words(id::recovery_words_from_entropy(recovery));
  const auto list = split_spaces(words.view());
  if (typed.size() < 3) return false;
  std::set<std::uint64_t> seen;
  for (const auto& t : typed) {
    // The set refuses repeats, so positions 0, 0 and 5 fail at the second 0 and one known word
    // cannot count twice. The bound is tested before the list is indexed.
    if (!seen.insert(t.position).second || t.position >= list.size()) return false;
    const std::string trimmed = unicode::trim(t.word.view());
    SecretText held(trimmed);
    if (!same_word(held.view(), list[t.position])) return false;
  }
  return true;
}

// The account key pinned for a user, if any.
e2e::E2eResult<std::optional<std::vector<std::uint8_t>>> pinned_account_key(id::E2eStore& store, const std::string& user) {
  auto st = store.conn.prepare("SELECT account_key FROM e2e_pins WHERE user_id = ?1");
  if (!st) return std::unexpected(id::sqlite_error(st.error()));
  if (auto b = st->bind(1, std::string_view(user)); !b) return std::unexpected(id::sqlite_error(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(id::sqlite_error(row.error()));
  if (!*row) return std::optional<std::vector<std::uint8_t>>{};
  // SQLite's column memory does not outlast the statement, so the bytes are copied into the
  // returned vector.
  const auto blob = st->column_blob(0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(blob.data());
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes, bytes + blob.size()));
}

}  // namespace

// Signs this device's certificate with the account key and posts it. The caller holds the engine
// lock. Since a stored identity is used again, a run after a failed post presents the same
// signature key.
Task<Result<void>> register_device(const ApiContext& api, std::string_view token, OpenEngine& engine,
                                   const id::AccountKey& key) {
  const std::string user = engine.user.to_string();
  const std::string device = engine.device.to_string();
  VY_CO_TRY_E2E_VOID("while reading this device's ids", id::parse_device_ids(user, device));
  // A new identity needs the suite the service's configuration names.
  if (!engine.suite_known) co_return fail(code(codes::e2e_unavailable));
  e2e::crypto::Bytes signature_key;
  if (auto own = id::load_own_identity(engine.store)) {
    // An identity stored under another user or device id must not be certified as this one, so it
    // ends the registration.
    if (own->user_id != user || own->device_id != device) co_return fail(code(codes::e2e_local));
    VY_CO_TRY_E2E("while loading the signature key", signature_key, id::load_signature_public_key(engine.store));
  } else {
    VY_CO_TRY_E2E("while making this device's identity", signature_key, id::create_identity(engine.store, user, device));
  }
  // The suite signed here and the one posted below come from the same store, as does the signature
  // key, so certificate and request agree.
  VY_CO_TRY_E2E("while signing the device certificate", auto cert,
                id::sign_device_certificate(key, user, device, engine.store.suite(), signature_key));
  co_return co_await post_device(api, token, engine.store.suite(), signature_key, cert);
}

// Posts one key package to learn from the reply how many are free, then fills up if there are few.
// The service's answer that it is full counts as success in both posts, since there is then
// nothing left to add.
Task<Result<void>> top_up_key_packages(const ApiContext& api, std::string_view token, OpenEngine& engine) {
  VY_CO_TRY_E2E("while making a key package", auto first, generate_key_packages(engine, 1));
  auto free = co_await post_key_packages(api, token, first);
  if (!free) {
    if (has_server_code(free.error(), codes::e2e_key_packages_full)) co_return Result<void>{};
    co_return fail(std::move(free.error()));
  }
  // With 25 or more free nothing is made. With 24 the call below makes 50 - 24 = 26, so the
  // subtraction asks for at least 26 packages whenever it is reached.
  if (free->free >= 25) co_return Result<void>{};
  VY_CO_TRY_E2E("while making key packages", auto more, generate_key_packages(engine, 50 - free->free));
  auto second = co_await post_key_packages(api, token, more);
  if (!second && !has_server_code(second.error(), codes::e2e_key_packages_full)) co_return fail(std::move(second.error()));
  co_return Result<void>{};
}

// Compares this device's own signature key with the user's directory and asks whether a recovery
// record exists. The answer is "replaced", "ready", "needs_setup" or "needs_recovery"; a service
// with encryption off is an error instead.
Task<Result<std::string>> compute_e2e_status(CoreClient& client) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  SessionCore& core = client.session;
  co_return co_await with_session_token(core, [&](std::string_view token) -> Task<Result<std::string>> {
    auto config = co_await get_e2e_config(core.api, token);
    if (!config) co_return fail(std::move(config.error()));
    (*slot)->e2e_config_read = true;
    (*slot)->e2e_mode_all = config->mode == "all";
    if (config->mode == "off") co_return fail(code(codes::e2e_server_unencrypted));
    // Copied out under the lock, so the two requests that follow run without it and do not hold up
    // other users of the engine.
    Uuid user;
    Uuid device;
    std::optional<e2e::crypto::Bytes> own_key;
    {
      auto guard = co_await lock_engine(*slot);
      OpenEngine* engine = guard.engine();
      if (!engine) co_return fail(ClientError::wrong_state());
      user = engine->user;
      device = engine->device;
      // The configuration chooses the suite only while no identity is stored, because an existing
      // one keeps its own. Suite 1 sets classic_suite and any other number clears it; from then on
      // register_device no longer refuses.
      if (!engine->suite_known && !id::load_own_identity(engine->store)) {
        engine->store.classic_suite = config->suite == 1;
        if (auto cs = e2e::mls::CipherSuite::get(static_cast<e2e::mls::CipherSuiteId>(engine->store.suite())))
          engine->store.crypto = *cs;
        engine->suite_known = true;
      }
      auto pub = id::load_signature_public_key(engine->store);
      if (pub) own_key = std::move(*pub);
      // Only a missing identity counts as none; a database error is reported.
      else if (!pub.error().is<e2e::E2eError::NoIdentity>()) co_return fail(app_error_from_e2e(pub.error()));
    }
    auto recovery = co_await has_recovery(core.api, token);
    if (!recovery) co_return fail(std::move(recovery.error()));
    auto dir = co_await fetch_directory(core.api, token, user);
    if (!dir) co_return fail(std::move(dir.error()));
    // The returned pointer looks into the directory's own list, so it is good only while dir
    // lives.
    auto find = [&](const std::vector<DirectoryEntry>& list) -> const DirectoryEntry* {
      for (const auto& e : list)
        if (e.device_id == device) return &e;
      return nullptr;
    };
    // Revocation is looked at first and wins, even if the device were also listed as active.
    if (find(dir->revoked_devices)) co_return std::string("replaced");
    if (const auto* listed = find(dir->devices)) {
      // A listed device whose key is not the one held here, or for which this computer holds none,
      // cannot be used from here.
      if (!own_key || listed->signature_key.bytes != *own_key) co_return std::string("replaced");
      // Listed without a recovery record is what a set-up cut off between register_device and
      // put_recovery leaves behind, so it has to be finished, not recovered.
      co_return std::string(*recovery ? "ready" : "needs_setup");
    }
    // An unlisted device can join with the words only if a record exists for them to open.
    co_return std::string(*recovery ? "needs_recovery" : "needs_setup");
  });
}

Task<Result<bool>> e2e_required(CoreClient& client) {
  auto slot = co_await open_engine(client);
  // No session holds an engine: the flag is down, and that is the answer.
  if (!slot) co_return false;
  if (!(*slot)->e2e_config_read) (void)co_await compute_e2e_status(client);
  co_return (*slot)->e2e_config_read.load();
}

// Returns the recovery words to show, while the keys behind them wait for e2e_finish_setup.
// Calling it again before finishing returns the kept set-up's words, so words already written down
// stay right.
Task<Result<SecretText>> e2e_begin_setup(CoreClient& client) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  SessionCore& core = client.session;
  co_return co_await with_session_token(core, [&](std::string_view token) -> Task<Result<SecretText>> {
    auto guard = co_await lock_engine(*slot);
    OpenEngine* engine = guard.engine();
    if (!engine) co_return fail(ClientError::wrong_state());
    auto has = co_await has_recovery(core.api, token);
    if (!has) co_return fail(std::move(has.error()));
    // An account that has a recovery record needs recovery, not a second set-up, so a kept one is
    // dropped. Failing to drop it is only logged, because the answer is the same.
    if (*has) {
      if (auto f = id::forget_pending_setup(engine->store); !f)
        logging::logger(kTarget)->warn("a set-up begun earlier was not forgotten error={}", f.error().message());
      co_return fail(code(codes::e2e_already_set_up));
    }
    // A set-up begun before and cut off (its account key may be published already)
    // goes on with the same key and words.
    VY_CO_TRY_E2E("while reading a set-up begun earlier", auto kept, id::load_pending_setup(engine->store));
    if (kept) {
      id::RecoveryKey recovery{std::move(kept->recovery_entropy)};
      // The words are derived before the recovery key is moved into the pending set-up; afterwards
      // the local one no longer holds it.
      SecretText words(id::recovery_words_from_entropy(recovery));
      engine->pending_setup = PendingSetup{std::move(kept->account_key), std::move(recovery)};
      co_return words;
    }
    VY_CO_TRY_E2E("while making the account key", auto account, id::generate_account_key());
    VY_CO_TRY_E2E("while making the recovery key", auto recovery, id::generate_recovery_key());
    // Stored before the words are returned: if this fails the user sees no words, and if it
    // succeeds a restart can still finish with the ones shown.
    VY_CO_TRY_E2E_VOID("while keeping the set-up", id::keep_pending_setup(engine->store, account, recovery.entropy.view()));
    SecretText words(id::recovery_words_from_entropy(recovery));
    engine->pending_setup = PendingSetup{std::move(account), std::move(recovery)};
    co_return words;
  });
}

// Checks the typed words, then publishes in a fixed order: account key, device, local seed,
// recovery record, key packages. A try that broke off can be repeated, since a record these words
// open is taken as this set-up's own.
Task<Result<void>> e2e_finish_setup(CoreClient& client, ChatParts chat, std::vector<TypedWord> typed) {
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  SessionCore& core = client.session;
  auto done = co_await with_session_token(core, [&](std::string_view token) -> Task<Result<void>> {
    auto guard = co_await lock_engine(*slot);
    OpenEngine* engine = guard.engine();
    if (!engine) co_return fail(ClientError::wrong_state());
    if (!engine->pending_setup) {
      // Begun before a restart: the kept set-up is the one whose words were shown.
      VY_CO_TRY_E2E("while reading a set-up begun earlier", auto kept, id::load_pending_setup(engine->store));
      if (!kept) co_return fail(ClientError::wrong_state());
      engine->pending_setup =
          PendingSetup{std::move(kept->account_key), id::RecoveryKey{std::move(kept->recovery_entropy)}};
    }
    // Taken out of the engine for the length of the try. From here each failure has to leave
    // through give_back, or the engine would lose it.
    PendingSetup setup = std::move(*engine->pending_setup);
    engine->pending_setup.reset();
    // On every failure the set-up goes back, so the same words can finish it later.
    auto give_back = [&](ClientError e) -> Result<void> {
      engine->pending_setup = std::move(setup);
      return std::unexpected(std::move(e));
    };
    // Tested before the first request, so a mistyped word changes nothing on the service.
    if (!typed_words_match(setup.recovery_key, typed)) co_return give_back(code(codes::e2e_wrong_words));
    const std::string user = engine->user.to_string();
    // Refers into setup, which give_back moves away, so nothing may use the key after give_back
    // has run.
    const auto& key = setup.account_key;
    // A record belongs to this set-up when its recovery key opens it to the same account key. That
    // separates an earlier try of this one from a set-up finished elsewhere.
    auto ours = [&](const Recovery& r) {
      return id::open_recovery_blob(r.blob.bytes, user, setup.recovery_key, key.public_key).has_value();
    };
    // Another computer may have finished set-up meanwhile: check before the first write.
    if (auto existing = co_await get_recovery(core.api, token)) {
      // Passing here with an existing record is the repeat case: say the record was stored but the
      // key packages failed, then the next try walks through the same steps again.
      if (!ours(*existing)) co_return give_back(code(codes::e2e_already_set_up));
    } else if (!has_server_code(existing.error(), codes::e2e_no_recovery)) {
      // Only the answer that no record exists lets the set-up go on. After any other failure it is
      // unknown whether another computer was first.
      co_return give_back(std::move(existing.error()));
    }
    if (auto r = co_await put_account_key(core.api, token, key.public_key); !r) co_return give_back(std::move(r.error()));
    if (auto r = co_await register_device(core.api, token, *engine, key); !r) co_return give_back(std::move(r.error()));
    // The seed is stored before the recovery record is put, so a lost race further down has to
    // take it back.
    if (auto r = id::store_account_seed(engine->store, key); !r) co_return give_back(app_error_from_e2e(r.error()));
    auto blob = id::seal_recovery_blob(key, user, setup.recovery_key);
    if (!blob) co_return give_back(app_error_from_e2e(blob.error()));
    if (auto put = co_await put_recovery(core.api, token, *blob); !put) {
      // A stale answer does not say whose record is in the way, so the stored one is fetched and
      // tried. If it opens with these words, the run goes on as if the put had succeeded.
      if (!has_server_code(put.error(), codes::e2e_recovery_stale)) co_return give_back(std::move(put.error()));
      auto stored = co_await get_recovery(core.api, token);
      if (!stored) co_return give_back(std::move(stored.error()));
      if (!ours(*stored)) {
        // Lost to another computer: this one keeps neither the seed nor the pin.
        if (auto undo = id::forget_account_seed(engine->store, key.public_key); !undo)
          logging::logger(kTarget)->warn("could not take back the account seed error={}", undo.error().message());
        (void)id::forget_pending_setup(engine->store);
        co_return give_back(code(codes::e2e_already_set_up));
      }
    }
    // The recovery record holds the key now: the kept set-up has done its work.
    if (auto f = id::forget_pending_setup(engine->store); !f)
      logging::logger(kTarget)->warn("a finished set-up was not forgotten error={}", f.error().message());
    // Comes last, when the recovery record already stands. A failure here is still reported, and
    // the set-up goes back to the engine's memory for another try.
    if (auto r = co_await top_up_key_packages(core.api, token, *engine); !r) co_return give_back(std::move(r.error()));
    co_return Result<void>{};
  });
  // The typed words are wiped whether the set-up succeeded or not, so this stands before the early
  // return.
  for (auto& t : typed) t.word.clear();
  if (!done) co_return done;
  // The engine lock was released when the lambda ended, so the worker is not woken while this call
  // still holds it.
  if (auto* engine = engine_of(chat)) {
    engine->reset_worker(chat, EncryptionPort::WorkerReset::marks);
    engine->wake_worker(chat);
  }
  co_return Result<void>{};
}

// Makes this device one of the account's with the recovery words. The caller passes the held
// engine lock, and its words are emptied here as soon as they are parsed, whatever follows.
Task<Result<void>> recover_identity(SessionCore& core, EngineGuard& guard, std::string_view token, SecretText& words) {
  OpenEngine* engine = guard.engine();
  if (!engine) co_return fail(ClientError::wrong_state());
  auto recovery = id::parse_recovery_words(words.view());
  words.clear();
  if (!recovery) co_return fail(code(codes::e2e_wrong_words));
  auto record = co_await get_recovery(core.api, token);
  if (!record) co_return fail(std::move(record.error()));
  auto dir = co_await fetch_directory(core.api, token, engine->user);
  if (!dir) co_return fail(std::move(dir.error()));
  // Without a published account key there is nothing to check the opened record against.
  if (!dir->account_key) co_return fail(code(codes::e2e_no_recovery));
  // The record must open with the words and match the account key in the directory. Well-formed
  // words of another account therefore end as wrong words too.
  auto key = id::open_recovery_blob(record->blob.bytes, engine->user.to_string(), *recovery,
                                    dir->account_key->public_key.bytes);
  if (!key) co_return fail(code(codes::e2e_wrong_words));
  // Registered before the seed is stored, so a refused registration leaves no account seed from
  // this call on the computer.
  if (auto r = co_await register_device(core.api, token, *engine, *key); !r) co_return fail(std::move(r.error()));
  VY_CO_TRY_E2E_VOID("while storing the account seed", id::store_account_seed(engine->store, *key));
  if (auto r = co_await top_up_key_packages(core.api, token, *engine); !r) co_return fail(std::move(r.error()));
  co_return Result<void>{};
}

// Works in two steps. Without a fingerprint it pins nothing and returns the new key's fingerprint
// to show; with a person named, it does so only if that key differs from the pinned one. With the
// fingerprint the user saw, it pins the key and returns none.
Task<Result<std::optional<std::string>>> e2e_accept_key_change(CoreClient& client, ChatParts chat,
                                                               const Uuid& conversation,
                                                               std::optional<std::string> fingerprint,
                                                               std::optional<Uuid> person) {
  // Settled from the chat's summary in a block of its own, so the chat state lock is released
  // before the engine is opened and requests are made.
  Uuid peer;
  {
    auto state = co_await chat.state.lock();
    const auto it = state->summaries.find(conversation);
    if (it == state->summaries.end()) co_return fail(code(codes::e2e_not_found));
    if (it->second.kind == ConversationKind::dm) {
      if (!it->second.other_user) co_return fail(code(codes::e2e_not_found));
      peer = it->second.other_user->id;
      // In a direct chat the person may be left out, but one that is named must be the other side.
      if (person && *person != peer) co_return fail(code(codes::e2e_not_found));
    } else if (it->second.kind == ConversationKind::group && person) {
      // Only someone the chat shows as a member: their code is what blocks it.
      const auto details = state->details.find(conversation);
      if (details == state->details.end() ||
          std::ranges::none_of(details->second.members, [&](const Member& m) { return m.user.id == *person; }))
        co_return fail(code(codes::e2e_not_found));
      peer = *person;
    } else {
      // Reached by a group with no person named and by other kinds of chat, where no single key
      // could be meant.
      co_return fail(code(codes::e2e_not_allowed));
    }
  }
  auto slot = co_await open_engine(client);
  if (!slot) co_return fail(std::move(slot.error()));
  SessionCore& core = client.session;
  using Answer = Result<std::optional<std::string>>;
  auto result = co_await with_session_token(core, [&](std::string_view token) -> Task<Answer> {
    if (!fingerprint && person) {
      // Asked about one member of a group: whether their code differs from the one held
      // here. The directory is read without the engine lock, and a member whose lookup
      // fails or who has no key counts as unchanged, so one member never blocks the rest.
      auto dir = co_await fetch_directory(core.api, token, peer);
      if (!dir) {
        // Only an answer from the service counts as unchanged. A failure without one, such as a
        // request that never got through, is passed on.
        if (dir.error().get<ClientError::Server>()) co_return std::optional<std::string>{};
        co_return fail(std::move(dir.error()));
      }
      if (!dir->account_key || dir->devices.empty()) co_return std::optional<std::string>{};
      auto guard = co_await lock_engine(*slot);
      OpenEngine* engine = guard.engine();
      if (!engine) co_return fail(ClientError::wrong_state());
      // The user's own account key is never accepted this way; the pinning path below refuses it
      // as well.
      if (peer == engine->user) co_return fail(code(codes::e2e_own_key_mismatch));
      const auto& new_key = dir->account_key->public_key.bytes;
      VY_CO_TRY_E2E("while reading the pinned key", auto pinned, pinned_account_key(engine->store, peer.to_string()));
      // A member with no pin has nothing to differ from, so only a pinned key unlike the
      // directory's yields a fingerprint.
      if (!pinned || *pinned == new_key) co_return std::optional<std::string>{};
      co_return std::optional<std::string>(id::account_key_fingerprint(new_key));
    }
    auto guard = co_await lock_engine(*slot);
    OpenEngine* engine = guard.engine();
    if (!engine) co_return fail(ClientError::wrong_state());
    if (peer == engine->user) co_return fail(code(codes::e2e_own_key_mismatch));
    // Read afresh even when a fingerprint was given, so a key that changed again after being shown
    // fails the match below and is not pinned.
    auto dir = co_await fetch_directory(core.api, token, peer);
    if (!dir) co_return fail(std::move(dir.error()));
    if (!dir->account_key || dir->devices.empty()) co_return fail(code(codes::e2e_not_ready));
    const auto& new_key = dir->account_key->public_key.bytes;
    if (!fingerprint) co_return std::optional<std::string>(id::account_key_fingerprint(new_key));
    // Only the key the user was shown is pinned.
    if (!id::fingerprint_matches(new_key, *fingerprint)) co_return fail(code(codes::e2e_key_changed));
    VY_CO_TRY_E2E_VOID("while pinning the new key", id::repin_account_key(engine->store, peer.to_string(), new_key));
    // Follows the repin, so the directory is folded in against the accepted key and not the old
    // one.
    if (auto r = co_await trust_user_devices(core.api, token, *engine, peer); !r) co_return fail(std::move(r.error()));
    co_return std::optional<std::string>{};
  });
  // Merely asking for a fingerprint changed nothing, so the worker is reset only after a key was
  // accepted.
  if (result && fingerprint) {
    // The chats that stopped at this key go on: the worker reads again, and each group
    // the person is in joins again where it fell behind.
    if (auto* engine = engine_of(chat)) {
      engine->reset_worker(chat, EncryptionPort::WorkerReset::marks);
      engine->wake_worker(chat);
    }
  }
  co_return result;
}

// Resets encryption on the service first and signs out only if that worked; a refused password
// leaves the session as it was. The password is wiped in both cases, once the request that refers
// to it is done.
Task<Result<AuthState>> e2e_start_over(CoreClient& client, SecretText password) {
  SessionCore& core = client.session;
  auto reset = co_await with_session_token(
      core, [&](std::string_view token) { return reset_encryption(core.api, token, password); });
  password.clear();
  if (!reset) co_return fail(std::move(reset.error()));
  co_return co_await sign_out(core, true);
}

}  // namespace murmelo::core
