/*
 * Stores unfinished file sends in the account's local database and reads them back. A send is one
 * row in kept_file_send, with its caption and options as JSON, plus one row per file in
 * kept_file_send_file. keep_file_send and settle_kept_sends take the kept-sends lock first and
 * hold it across their database job on the blocking pool; settling takes the chat-state lock
 * inside it and lets it go before that job. Database failures are logged here and reach callers as
 * false or nullopt, or not at all when settling.
 */
#include "chat/state/kept_sends.h"

#include <algorithm>
#include <span>

#include "json/json.h"
#include "logging/log.h"
#include "result/try.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::chat::files";

// The JSON in the message column of kept_file_send. The ids have columns of their own, so they are
// not repeated in it.
struct KeptMessage {
  std::string caption;
  SendOptions options;
};
constexpr auto json_record(json::Tag<KeptMessage>) {
  return json::record("KeptMessage", json::required("caption", &KeptMessage::caption),
                      json::required("options", &KeptMessage::options))
      .object_only();
}

// The JSON in a file row's meta column: what describes the file, while where its content comes
// from is in the path and bytes columns.
struct KeptFileMeta {
  std::string name;
  std::string content_type;
  std::optional<std::int32_t> duration_ms;
  std::uint64_t size = 0;
  bool voice = false;
};
constexpr auto json_record(json::Tag<KeptFileMeta>) {
  using M = KeptFileMeta;
  return json::record("KeptFileMeta", json::required("name", &M::name), json::required("content_type", &M::content_type),
                      json::optional("duration_ms", &M::duration_ms), json::required("size", &M::size),
                      json::defaulted("voice", &M::voice))
      .object_only();
}

// Borrows the text without copying it, so the string has to outlive the span.
std::span<const std::byte> as_blob(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }
// Copies, so the text stays valid once the statement steps on or is finished.
std::string blob_text(std::span<const std::byte> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

LocalDbError sqlite_error(const sqlite::Error& e) { return LocalDbError{LocalDbError::Sqlite{e.code, e.message}}; }

// Turns a SQLite result into a LocalDbResult, so that the functions below can pass either kind of
// failure up with VY_TRY. The void case is apart because there is no value to move out.
template <class T>
LocalDbResult<T> local(std::expected<T, sqlite::Error> r) {
  if (!r) return std::unexpected(sqlite_error(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

// What a database job needs, gathered before it goes to the blocking pool, so that the job does
// not read the session from there. The shared pointer keeps the store alive meanwhile.
struct Account {
  std::filesystem::path data_folder;
  std::shared_ptr<LocalStore> store;
  SessionAccount account;
};

// None without a local store, a blocking pool or account keys. Callers take that as nothing to
// keep or read, and log nothing.
std::optional<Account> account_of(SessionCore& session) {
  if (!session.local_store || !session.local_store->store || !session.blocking) return std::nullopt;
  auto account = session.account_keys.copy();
  if (!account) return std::nullopt;
  return Account{session.local_store->files_dir, session.local_store->store, std::move(*account)};
}

// Opens the account's database under its key and runs `work` while the guard is held. The guard
// goes when this returns, so `work` must not let the connection or a statement escape.
template <class F>
LocalDbResult<void> with_db(const Account& a, F&& work) {
  const auto& key = a.account.key.bytes();
  auto guard = a.store->lock_local_db(a.data_folder, a.account.user.bytes(),
                                      std::as_bytes(std::span<const std::uint8_t, 32>(key)));
  if (!guard) return std::unexpected(std::move(guard.error()));
  return work(guard->connection());
}

// Writes the send and its files in one transaction, committed at the very end, so a failure
// halfway does not leave a send with some of its files.
LocalDbResult<void> write_send(sqlite::Database& db, const KeptFileSend& send) {
  const std::string id = send.client_msg_id.to_string();
  VY_TRY(auto tx, local(sqlite::Transaction::begin(db)));
  {
    // The old file rows go first: a send kept before with three files and now with one would
    // otherwise still have rows at positions 1 and 2.
    VY_TRY(auto st, local(db.prepare("DELETE FROM kept_file_send_file WHERE client_msg_id = ?1")));
    VY_TRY_VOID(local(st.bind(1, id)));
    VY_TRY_VOID(local(st.run()));
  }
  {
    const std::string message = json::write_text(KeptMessage{send.caption, send.options});
    // An update in place rather than a delete and insert: column n is left as it was, so a send
    // kept again holds its place in the order read_sends returns.
    VY_TRY(auto st, local(db.prepare(
                        "INSERT INTO kept_file_send (client_msg_id, conversation_id, message) VALUES (?1, ?2, ?3)"
                        " ON CONFLICT (client_msg_id) DO UPDATE SET conversation_id = excluded.conversation_id,"
                        " message = excluded.message")));
    VY_TRY_VOID(local(st.bind_all(id, send.conversation_id.to_string(), as_blob(message))));
    VY_TRY_VOID(local(st.run()));
  }
  for (std::size_t i = 0; i < send.files.size(); ++i) {
    const auto& f = send.files[i];
    const std::string meta =
        json::write_text(KeptFileMeta{f.meta.name, f.meta.content_type, f.meta.duration_ms, f.meta.size, f.meta.voice});
    VY_TRY(auto st, local(db.prepare("INSERT INTO kept_file_send_file (client_msg_id, position, meta, path, bytes)"
                                     " VALUES (?1, ?2, ?3, ?4, ?5)")));
    VY_TRY_VOID(local(st.bind_all(id, static_cast<std::int64_t>(i), as_blob(meta))));
    // One of path and bytes is set and the other is null; read_send tells the two kinds of source
    // apart by these column types.
    if (const auto* path = f.source.on_disk()) {
      VY_TRY_VOID(local(st.bind(4, path->string())));
      VY_TRY_VOID(local(st.bind(5, std::nullopt)));
    } else {
      const auto& bytes = **f.source.in_memory();
      VY_TRY_VOID(local(st.bind(4, std::nullopt)));
      VY_TRY_VOID(local(st.bind(5, std::as_bytes(std::span(bytes.data(), bytes.size())))));
    }
    VY_TRY_VOID(local(st.run()));
  }
  return local(tx.commit());
}

// Removes all the ids in one transaction, each send's file rows before the send itself. An id
// without rows deletes nothing and is no error.
LocalDbResult<void> delete_sends(sqlite::Database& db, const std::vector<Uuid>& ids) {
  VY_TRY(auto tx, local(sqlite::Transaction::begin(db)));
  for (const auto& id : ids) {
    for (const char* sql : {"DELETE FROM kept_file_send_file WHERE client_msg_id = ?1",
                            "DELETE FROM kept_file_send WHERE client_msg_id = ?1"}) {
      VY_TRY(auto st, local(db.prepare(sql)));
      VY_TRY_VOID(local(st.bind(1, id.to_string())));
      VY_TRY_VOID(local(st.run()));
    }
  }
  return local(tx.commit());
}

// One kept send; none (logged) when its row does not read.
LocalDbResult<std::optional<KeptFileSend>> read_send(sqlite::Database& db, const std::string& id_text,
                                                     const std::string& chat_text, const std::string& message) {
  // An unreadable row gives an empty optional, not an error: read_sends then skips this send and
  // goes on, while a database error ends the whole read.
  auto id = Uuid::parse(id_text);
  auto chat = Uuid::parse(chat_text);
  auto kept = json::read_text<KeptMessage>(message, json::Rules::stored);
  if (!id || !chat || !kept) return std::optional<KeptFileSend>{};
  KeptFileSend send{*id, *chat, std::move(kept->caption), std::move(kept->options), {}};
  VY_TRY(auto st, local(db.prepare("SELECT meta, path, bytes FROM kept_file_send_file WHERE client_msg_id = ?1"
                                   " ORDER BY position")));
  VY_TRY_VOID(local(st.bind(1, id_text)));
  for (;;) {
    VY_TRY(const bool row, local(st.step()));
    if (!row) break;
    auto meta = json::read_text<KeptFileMeta>(blob_text(st.column_blob(0)), json::Rules::stored);
    // One unreadable file drops the whole send, so a message is not offered again with part of its
    // files missing.
    if (!meta) return std::optional<KeptFileSend>{};
    OutgoingFile f;
    f.meta.name = std::move(meta->name);
    f.meta.content_type = std::move(meta->content_type);
    f.meta.duration_ms = meta->duration_ms;
    f.meta.size = meta->size;
    f.meta.voice = meta->voice;
    if (st.column_type(1) == sqlite::ColumnType::text) {
      f.source = StagedSource::path(st.column_text(1));
    } else if (st.column_type(2) == sqlite::ColumnType::blob) {
      // The blob belongs to the statement and is gone at the next step, hence the copy into a
      // vector.
      auto b = st.column_blob(2);
      const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
      f.source = StagedSource::bytes(std::vector<std::uint8_t>(p, p + b.size()));
    } else {
      return std::optional<KeptFileSend>{};
    }
    send.files.push_back(std::move(f));
  }
  // A send is its files: with no file rows left there is nothing to send again.
  if (send.files.empty()) return std::optional<KeptFileSend>{};
  return std::optional<KeptFileSend>{std::move(send)};
}

LocalDbResult<std::vector<KeptFileSend>> read_sends(sqlite::Database& db) {
  // The rows are collected first and their statement finished at the end of the block, before
  // read_send runs a query of its own for each.
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  {
    VY_TRY(auto st, local(db.prepare("SELECT client_msg_id, conversation_id, message FROM kept_file_send ORDER BY n")));
    for (;;) {
      VY_TRY(const bool row, local(st.step()));
      if (!row) break;
      rows.emplace_back(st.column_text(0), st.column_text(1), blob_text(st.column_blob(2)));
    }
  }
  std::vector<KeptFileSend> out;
  for (const auto& [id, chat, message] : rows) {
    VY_TRY(auto send, read_send(db, id, chat, message));
    if (send)
      out.push_back(std::move(*send));
    else
      logging::logger(kTarget)->warn("a kept file send did not read; it stays on disk id={}", id);
  }
  return out;
}

}  // namespace

Task<bool> keep_file_send(ChatParts chat, const KeptFileSend& send) {
  auto account = account_of(chat.session);
  if (!account) co_return false;
  // Held until the function returns, so a removal by settle_kept_sends cannot run between the
  // start and the end of this write.
  auto turn = co_await chat.state.kept_sends_lock().lock();
  auto written = co_await run_blocking(chat.session.blocking, [&account, &send] {
    return with_db(*account, [&](sqlite::Database& db) { return write_send(db, send); });
  });
  if (!written) {
    logging::logger(kTarget)->warn("a file send was not kept on disk error={}", written.error().text());
    co_return false;
  }
  co_return true;
}

Task<void> settle_kept_sends(ChatParts chat) {
  // Taken before the pending list is read, so a keep already writing is finished by then and its
  // rows are there to delete.
  auto turn = co_await chat.state.kept_sends_lock().lock();
  std::vector<Uuid> gone;
  {
    auto state = co_await chat.state.lock();
    // A send is settled when its id is no longer pending. With A and B kept and only B pending, A
    // is removed and B stays. The ids are gathered first because erasing from the set while
    // looping over it would break the loop.
    for (const auto& id : state->kept_sends)
      if (std::ranges::none_of(state->pending, [&](const PendingMessage& p) { return p.client_msg_id == id; }))
        gone.push_back(id);
    for (const auto& id : gone) {
      state->kept_sends.erase(id);
      state->restored_sends.erase(id);
    }
  }
  // Spares the usual case from opening the database at all.
  if (gone.empty()) co_return;
  auto account = account_of(chat.session);
  if (!account) co_return;
  auto removed = co_await run_blocking(chat.session.blocking, [&account, &gone] {
    return with_db(*account, [&](sqlite::Database& db) { return delete_sends(db, gone); });
  });
  if (!removed) logging::logger(kTarget)->warn("a settled file send stays on disk error={}", removed.error().text());
}

Task<std::optional<std::vector<KeptFileSend>>> read_kept_file_sends(SessionCore& session) {
  auto account = account_of(session);
  if (!account) co_return std::nullopt;
  std::vector<KeptFileSend> out;
  // The job fills `out` through the reference, and it is read after the job has ended. An empty
  // list means the database was read and no send was readable; nullopt means it was not read.
  auto read = co_await run_blocking(session.blocking, [&account, &out] {
    return with_db(*account, [&](sqlite::Database& db) -> LocalDbResult<void> {
      VY_TRY(out, read_sends(db));
      return {};
    });
  });
  if (!read) {
    logging::logger(kTarget)->warn("the kept file sends did not read error={}", read.error().text());
    co_return std::nullopt;
  }
  co_return out;
}

}  // namespace murmelo::core
