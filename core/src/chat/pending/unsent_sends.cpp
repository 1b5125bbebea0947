/*
 * Keeps outgoing file sends in the account's local database, reads them back, and deletes them
 * once they are no longer pending. A send is one row in kept_file_send and one row per file in
 * kept_file_send_file; a file on disk is stored by its path, while bytes from memory are encrypted
 * into a separate file whose key and digest stand in the row. Storing makes the encrypted files
 * first and then writes the rows in one transaction; removal deletes the rows first and the files
 * after, so a committed row does not lose its file. The unsent lock orders these database changes,
 * and where the chat-state lock is needed too it is taken second. Database and file work runs
 * through run_blocking.
 */
#include "chat/pending/unsent_sends.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <span>

#include "file_crypto/encrypt_staged.h"
#include "file_crypto/encrypted_file.h"
#include "files/private_dirs.h"
#include "json/json.h"
#include "local_db/statements.h"
#include "local_db/unsent_bytes.h"
#include "text/ascii.h"
#include "logging/log.h"
#include "result/try.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::chat::files";
using namespace file_crypto;

// The JSON of the `message` column. Both fields are required when read back, so renaming one would
// make the rows already stored unreadable.
struct UnsentMessage {
  std::string caption;
  SendOptions options;
};
constexpr auto json_record(json::Tag<UnsentMessage>) {
  return json::record("UnsentMessage", json::required("caption", &UnsentMessage::caption),
                      json::required("options", &UnsentMessage::options))
      .object_only();
}

// The stored form of FileStamp, field for field, which lets a restored send carry the same stamp
// it was kept with.
struct UnsentStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t size = 0;
};
constexpr auto json_record(json::Tag<UnsentStamp>) {
  using S = UnsentStamp;
  return json::record("UnsentStamp", json::required("device", &S::device), json::required("inode", &S::inode),
                      json::required("modified_ns", &S::modified_ns), json::required("size", &S::size))
      .object_only();
}

// Bytes that were only in memory lie in a file of their own beside state.db, sealed
// under a key of their own that only the row holds: dropping them is an unlink, not a
// rewrite of the database's pages, and writing them takes no turn of the unsent
// lock. A row of an earlier build holds its bytes in the row itself.
struct UnsentSealed {
  std::string file;    // the file's id: its name after kSealedPrefix
  std::string key;     // hexadecimal, 32 bytes
  std::string sha256;  // of the plaintext, hexadecimal
};
constexpr auto json_record(json::Tag<UnsentSealed>) {
  using S = UnsentSealed;
  return json::record("UnsentSealed", json::required("file", &S::file), json::required("key", &S::key),
                      json::required("sha256", &S::sha256))
      .object_only();
}

// A row of an earlier build has no stamp: its file is checked by its size alone.
struct UnsentFileMeta {
  std::string name;
  std::string content_type;
  std::optional<std::int32_t> duration_ms;
  std::uint64_t size = 0;
  bool voice = false;
  std::optional<UnsentStamp> stamp;
  std::optional<UnsentSealed> sealed;
};
// Fields that a stored row may lack are optional or defaulted here; making one of them required
// would turn such rows into sends that do not read.
constexpr auto json_record(json::Tag<UnsentFileMeta>) {
  using M = UnsentFileMeta;
  return json::record("UnsentFileMeta", json::required("name", &M::name), json::required("content_type", &M::content_type),
                      json::optional("duration_ms", &M::duration_ms), json::required("size", &M::size),
                      json::defaulted("voice", &M::voice), json::optional("stamp", &M::stamp),
                      json::optional("sealed", &M::sealed))
      .object_only();
}

// This and file_stamp_of are inverses, and a missing stamp stays missing in both directions.
std::optional<UnsentStamp> unsent_stamp(const std::optional<FileStamp>& s) {
  if (!s) return std::nullopt;
  return UnsentStamp{s->device, s->inode, s->modified_ns, s->size};
}
std::optional<FileStamp> file_stamp_of(const std::optional<UnsentStamp>& s) {
  if (!s) return std::nullopt;
  return FileStamp{s->device, s->inode, s->modified_ns, s->size};
}

// Holds its own copies, so blocking work does not reach back into the session, and the shared
// pointer keeps the store alive until that work ends.
struct Account {
  std::filesystem::path data_folder;
  std::shared_ptr<LocalStore> store;
  SessionAccount account;
};

// None when the store, the blocking executor or the account's keys are absent. Callers then do no
// disk work: storing reports false, reading gives none and settling stops.
std::optional<Account> account_of(SessionCore& session) {
  if (!session.local_store || !session.local_store->store || !session.blocking) return std::nullopt;
  auto account = session.account_keys.copy();
  if (!account) return std::nullopt;
  return Account{session.local_store->files_dir, session.local_store->store, std::move(*account)};
}

// Runs `work` on the account's database while the store's guard is held. The guard ends on return,
// so `work` must not keep the connection. When the guard cannot be had, its error is returned and
// `work` does not run.
template <class F>
LocalDbResult<void> with_db(const Account& a, F&& work) {
  const auto& key = a.account.key.bytes();
  auto guard = a.store->lock_local_db(a.data_folder, a.account.user.bytes(),
                                      std::as_bytes(std::span<const std::uint8_t, 32>(key)));
  if (!guard) return std::unexpected(std::move(guard.error()));
  return work(guard->connection());
}

// The encrypted files lie in the same folder as the database file.
std::filesystem::path account_folder(const Account& a) { return local_db_path(a.data_folder, a.account.user.bytes()).parent_path(); }

// The sealed file of a row; none for a name that is not an id (never a path).
std::optional<std::filesystem::path> sealed_path(const std::filesystem::path& folder, const UnsentSealed& sealed) {
  // The name is rebuilt from the parsed id instead of the row's text, so a value such as ../x
  // gives none.
  auto id = Uuid::parse(sealed.file);
  if (!id) return std::nullopt;
  return folder / (std::string(kUnsentBytesPrefix) + id->to_string());
}

void remove_files(const std::vector<std::filesystem::path>& files) {
  for (const auto& f : files) {
    // A failure is logged and the loop goes on to the next file. A file that is already gone is no
    // error for std::filesystem::remove.
    std::error_code ec;
    std::filesystem::remove(f, ec);
    if (ec) logging::logger(kTarget)->warn("a kept file's bytes stay on disk error={}", ec.message());
  }
}

// The bytes in memory of each file of the send sealed into a file of its own; the
// files made are in `made`, to be removed when the row is not written.
struct Sealing {
  // Runs index for index with the send's files, since write_send picks the entry by the file's
  // position; a file on disk has an empty entry.
  std::vector<std::optional<UnsentSealed>> per_file;
  std::vector<std::filesystem::path> made;
};

// All or nothing: when the third file fails, the two finished before it are removed and none is
// returned. The caller need only clean up after a full result whose rows were not written.
std::optional<Sealing> seal_bytes(const std::filesystem::path& folder, const UnsentFileSend& send) {
  Sealing out;
  for (const auto& f : send.files) {
    if (!f.source.in_memory()) {
      out.per_file.emplace_back();
      continue;
    }
    std::error_code ec;
    files::create_private_directories(folder, ec);
    std::array<std::uint8_t, 16> id{};
    file_crypto::FileKey key{};
    if (ec || !fill_random(id) || !fill_random(key)) {
      logging::logger(kTarget)->warn("a file send's bytes were not kept on disk");
      remove_files(out.made);
      return std::nullopt;
    }
    // Marks the random bytes as a version 4 UUID of the standard variant: byte 6 of 0xAB becomes
    // 0x4B, and byte 8 of 0xFF becomes 0xBF.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);
    // The key's text must be taken before the wipe below; the digest stays empty until the
    // encryption has produced it.
    UnsentSealed sealed{Uuid(id).to_string(), text::hex_encode(key), {}};
    // Dereferenced without a check because the name was just written from a Uuid and so parses
    // again.
    const auto path = *sealed_path(folder, sealed);
    auto written = encrypt_staged_file(f.source, path, key);
    // Wiped before the result is looked at, so both outcomes pass through it. The copy in `sealed`
    // is the one that goes into the row.
    file_crypto::wipe(key);
    if (!written) {
      logging::logger(kTarget)->warn("a file send's bytes were not kept on disk error={}", describe(written.error()));
      // A failed write can leave part of a file, and this path is not in `made` yet, so it is
      // removed separately.
      std::filesystem::remove(path, ec);
      remove_files(out.made);
      return std::nullopt;
    }
    out.made.push_back(path);
    sealed.sha256 = text::hex_encode(written->sha256);
    out.per_file.push_back(std::move(sealed));
  }
  return out;
}

// The sealed files the rows of these sends name.
LocalDbResult<std::vector<std::filesystem::path>> sealed_files_of(sqlite::Database& db, const std::filesystem::path& folder,
                                                                  const std::vector<std::string>& ids) {
  std::vector<std::filesystem::path> out;
  VY_TRY(auto st, local_prepare(db, "SELECT meta FROM kept_file_send_file WHERE client_msg_id = ?1"));
  for (const auto& id : ids) {
    // One statement serves all the ids; SQLite refuses new bindings on a statement that has been
    // stepped and not reset.
    VY_TRY_VOID(local_result(st.reset()));
    VY_TRY_VOID(local_result(st.bind(1, id)));
    VY_TRY_VOID(local_each_row(st, [&](sqlite::Statement& row) {
      // A meta that does not read adds no path and does not stop the remaining rows.
      auto meta = json::read_text<UnsentFileMeta>(local_blob_text(row.column_blob(0)), json::Rules::stored);
      if (meta && meta->sealed)
        if (auto path = sealed_path(folder, *meta->sealed)) out.push_back(std::move(*path));
    }));
  }
  return out;
}

// Writes the rows; the sealed files of the rows it replaced are in `replaced`.
LocalDbResult<void> write_send(sqlite::Database& db, const std::filesystem::path& folder, const UnsentFileSend& send,
                               const Sealing& sealing, std::vector<std::filesystem::path>& replaced) {
  const std::string id = send.client_msg_id.to_string();
  VY_TRY(auto tx, local_result(sqlite::Transaction::begin(db)));
  // The names stand only in the rows, so they are read before the delete below, and in the same
  // transaction, so that the list matches what is dropped.
  VY_TRY(replaced, sealed_files_of(db, folder, {id}));
  // The file rows are written afresh instead of updated: a send going from three files to one
  // would otherwise keep its old positions 1 and 2.
  VY_TRY_VOID(local_run(db, "DELETE FROM kept_file_send_file WHERE client_msg_id = ?1", id));
  const std::string message = json::write_text(UnsentMessage{send.caption, send.options});
  // A send stored again updates its row in place, so the column that read_unsent_send_rows sorts
  // by keeps its value and the send its place.
  VY_TRY_VOID(local_run(db,
                        "INSERT INTO kept_file_send (client_msg_id, conversation_id, message) VALUES (?1, ?2, ?3)"
                        " ON CONFLICT (client_msg_id) DO UPDATE SET conversation_id = excluded.conversation_id,"
                        " message = excluded.message",
                        id, send.conversation_id.to_string(), local_blob(message)));
  for (std::size_t i = 0; i < send.files.size(); ++i) {
    const auto& f = send.files[i];
    const std::string meta = json::write_text(UnsentFileMeta{f.meta.name, f.meta.content_type, f.meta.duration_ms,
                                                           f.meta.size, f.meta.voice, unsent_stamp(f.stamp),
                                                           sealing.per_file[i]});
    // The path parameter is left open here and bound below. The `bytes` column is written as NULL,
    // since bytes from memory now go to encrypted files.
    VY_TRY(auto st, local_prepare_bound(db,
                                        "INSERT INTO kept_file_send_file (client_msg_id, position, meta, path, bytes)"
                                        " VALUES (?1, ?2, ?3, ?4, NULL)",
                                        id, static_cast<std::int64_t>(i), local_blob(meta)));
    // read_send goes by the column's type: a text is a path on disk, and NULL sends it on to the
    // sealed entry in the meta.
    if (const auto* path = f.source.on_disk())
      VY_TRY_VOID(local_result(st.bind(4, path->string())));
    else
      VY_TRY_VOID(local_result(st.bind(4, std::nullopt)));
    VY_TRY_VOID(local_result(st.run()));
  }
  // An error before this point returns with the transaction uncommitted, and the caller then
  // removes the newly made files instead of the replaced ones.
  return local_result(tx.commit());
}

// Deletes the rows; the sealed files they named are in `files`, to be removed once
// the rows are gone.
LocalDbResult<void> delete_sends(sqlite::Database& db, const std::filesystem::path& folder, const std::vector<Uuid>& ids,
                                 std::vector<std::filesystem::path>& files) {
  std::vector<std::string> texts;
  for (const auto& id : ids) texts.push_back(id.to_string());
  VY_TRY(auto tx, local_result(sqlite::Transaction::begin(db)));
  // Collected before the deletes, as afterwards nothing would tell which files belonged to these
  // sends.
  VY_TRY(files, sealed_files_of(db, folder, texts));
  // Both tables are cleared within one transaction, so a failure does not leave file rows without
  // their send or the reverse.
  for (const auto& id : texts) {
    for (const char* sql : {"DELETE FROM kept_file_send_file WHERE client_msg_id = ?1",
                            "DELETE FROM kept_file_send WHERE client_msg_id = ?1"})
      VY_TRY_VOID(local_run(db, sql, id));
  }
  return local_result(tx.commit());
}

// Lets the stream decryption append to a vector. It holds a reference, so the vector must outlive
// the sink.
class VectorSink final : public file_crypto::ByteSink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : out_(out) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }

 private:
  std::vector<std::uint8_t>& out_;
};

// The plaintext of a sealed file; none when it is missing, damaged or not the row's.
std::optional<std::vector<std::uint8_t>> open_sealed(const std::filesystem::path& folder, const UnsentSealed& sealed,
                                                     std::uint64_t size) {
  auto path = sealed_path(folder, sealed);
  auto key = text::hex_decode(sealed.key);
  auto digest = text::hex_decode(sealed.sha256);
  // Lengths are checked before the copies into the fixed arrays below, which would overrun on a
  // longer text.
  if (!path || !key || key->size() != 32 || !digest || digest->size() != 32) return std::nullopt;
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link, and O_CLOEXEC keeps
  // the descriptor out of programs started by this process.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  file_crypto::FileKey k{};
  file_crypto::Digest d{};
  std::copy(key->begin(), key->end(), k.begin());
  std::copy(digest->begin(), digest->end(), d.begin());
  file_crypto::wipe(*key);
  std::vector<std::uint8_t> plain;
  file_crypto::FdSource in(fd);
  VectorSink out(plain);
  // Size and digest come from the row, which ties the file to it. The sink fills `plain` while
  // decryption is still under way, so the bytes are handed on only after the whole stream has
  // succeeded.
  auto opened = file_crypto::decrypt_stream(in, out, k, size, d);
  file_crypto::wipe(k);
  ::close(fd);
  if (!opened) {
    logging::logger(kTarget)->warn("a kept file's bytes did not open error={}", opened.error().display());
    return std::nullopt;
  }
  return plain;
}

// One unsent send; none (logged) when its row does not read.
LocalDbResult<std::optional<UnsentFileSend>> read_send(sqlite::Database& db, const std::filesystem::path& folder,
                                                     const std::string& id_text, const std::string& chat_text,
                                                     const std::string& message) {
  auto id = Uuid::parse(id_text);
  auto chat = Uuid::parse(chat_text);
  auto kept = json::read_text<UnsentMessage>(message, json::Rules::stored);
  // An unreadable row is an empty optional inside a success, so the reader can skip this send and
  // go on; a database error is returned as an error and ends the whole reading.
  if (!id || !chat || !kept) return std::optional<UnsentFileSend>{};
  UnsentFileSend send{*id, *chat, std::move(kept->caption), std::move(kept->options), {}};
  VY_TRY(auto st, local_prepare_bound(db,
                                      "SELECT meta, path, bytes FROM kept_file_send_file WHERE client_msg_id = ?1"
                                      " ORDER BY position",
                                      id_text));
  for (;;) {
    VY_TRY(const bool row, local_result(st.step()));
    if (!row) break;
    auto meta = json::read_text<UnsentFileMeta>(local_blob_text(st.column_blob(0)), json::Rules::stored);
    // One unreadable file gives up the whole send, so that it is not restored with part of its
    // files.
    if (!meta) return std::optional<UnsentFileSend>{};
    OutgoingFile f;
    f.meta.name = std::move(meta->name);
    f.meta.content_type = std::move(meta->content_type);
    f.meta.duration_ms = meta->duration_ms;
    f.meta.size = meta->size;
    f.meta.voice = meta->voice;
    f.stamp = file_stamp_of(meta->stamp);
    // The order matters: a path comes first, then an encrypted file, and bytes in the row itself
    // last. A row with none of the three does not read.
    if (st.column_type(1) == sqlite::ColumnType::text) {
      f.source = StagedSource::path(st.column_text(1));
    } else if (meta->sealed) {
      auto bytes = open_sealed(folder, *meta->sealed, f.meta.size);
      if (!bytes) return std::optional<UnsentFileSend>{};
      f.source = StagedSource::bytes(std::move(*bytes));
    } else if (st.column_type(2) == sqlite::ColumnType::blob) {
      // Copied at once, because SQLite keeps a column's memory valid only until the next step.
      auto b = st.column_blob(2);
      const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
      f.source = StagedSource::bytes(std::vector<std::uint8_t>(p, p + b.size()));
    } else {
      return std::optional<UnsentFileSend>{};
    }
    send.files.push_back(std::move(f));
  }
  // A send without any file row counts as unreadable too.
  if (send.files.empty()) return std::optional<UnsentFileSend>{};
  return std::optional<UnsentFileSend>{std::move(send)};
}

}  // namespace

LocalDbResult<std::vector<UnsentFileSend>> read_unsent_send_rows(sqlite::Database& db, const std::filesystem::path& folder) {
  // The rows are gathered first, so this query is finished before read_send runs its own
  // statements and decrypts files.
  std::vector<std::tuple<std::string, std::string, std::string>> rows;
  {
    VY_TRY(auto st, local_prepare(db, "SELECT client_msg_id, conversation_id, message FROM kept_file_send ORDER BY n"));
    VY_TRY_VOID(local_each_row(st, [&](sqlite::Statement& row) {
      rows.emplace_back(row.column_text(0), row.column_text(1), local_blob_text(row.column_blob(2)));
    }));
  }
  std::vector<UnsentFileSend> out;
  for (const auto& [id, chat, message] : rows) {
    VY_TRY(auto send, read_send(db, folder, id, chat, message));
    if (send)
      out.push_back(std::move(*send));
    else
      logging::logger(kTarget)->warn("a kept file send did not read; it stays on disk id={}", id);
  }
  return out;
}

// `send` is used across suspensions and must outlive the task. False means that nothing new was
// kept: there was no account, the bytes could not be encrypted, or the rows could not be written.
Task<bool> store_unsent_send(ChatParts chat, const UnsentFileSend& send) {
  auto account = account_of(chat.session);
  if (!account) co_return false;
  const auto folder = account_folder(*account);
  // Done before the unsent lock is taken, so encrypting a large file does not hold up other sends.
  // The captured references hold because the coroutine waits here for the work to end.
  auto sealing = co_await run_blocking(chat.session.blocking, [&folder, &send] { return seal_bytes(folder, send); });
  if (!sealing) co_return false;
  auto turn = co_await chat.state.unsent_lock().lock();
  std::vector<std::filesystem::path> replaced;
  auto written = co_await run_blocking(chat.session.blocking, [&] {
    return with_db(*account, [&](sqlite::Database& db) { return write_send(db, folder, send, *sealing, replaced); });
  });
  // The files no row names now go after the turn: no later send waits on them.
  turn.unlock();
  // Exactly one of the two sets has no row: after a success the files of the replaced rows, after
  // a failure the files just made.
  auto stale = written ? std::move(replaced) : std::move(sealing->made);
  if (!stale.empty()) co_await run_blocking(chat.session.blocking, [&stale] { remove_files(stale); });
  if (!written) {
    logging::logger(kTarget)->warn("a file send was not kept on disk error={}", written.error().text());
    co_return false;
  }
  co_return true;
}

// Settles the ids in `unsent_sends` that have no entry in the pending list. With unsent sends A
// and B and only B pending, A is settled and B is left alone.
Task<void> settle_unsent_sends(ChatParts chat) {
  // Held from the choice of ids until their rows are deleted, so a store's database write cannot
  // fall in between. The chat-state lock is taken inside it and released before the disk work.
  auto turn = co_await chat.state.unsent_lock().lock();
  std::vector<Uuid> gone;
  {
    auto state = co_await chat.state.lock();
    for (const auto& id : state->unsent_sends)
      if (std::ranges::none_of(state->pending, [&](const PendingMessage& p) { return p.client_msg_id == id; }))
        gone.push_back(id);
    // A loop of its own, because erasing from the set while the loop above walks it would
    // invalidate that loop's iterator.
    for (const auto& id : gone) {
      state->unsent_sends.erase(id);
      state->restored_unsent.erase(id);
    }
  }
  if (gone.empty()) co_return;
  auto account = account_of(chat.session);
  if (!account) co_return;
  std::vector<std::filesystem::path> files;
  auto removed = co_await run_blocking(chat.session.blocking, [&account, &gone, &files] {
    return with_db(*account, [&](sqlite::Database& db) { return delete_sends(db, account_folder(*account), gone, files); });
  });
  // The rows may still be there and name their files, so the files must stay as well.
  if (!removed) {
    logging::logger(kTarget)->warn("a settled file send stays on disk error={}", removed.error().text());
    co_return;
  }
  // Their rows are gone: the bytes go after the turn, and after the sends already
  // waiting for one are kept (removing many MiB holds up the file system's next sync),
  // so that no later send waits on them.
  turn.unlock();
  // Without files there is nothing to wait for. Otherwise the guard taken next is dropped at the
  // end of its own statement: it waits for a turn without keeping it during the removal.
  if (files.empty()) co_return;
  (void)co_await chat.state.unsent_lock().lock();
  co_await run_blocking(chat.session.blocking, [&files] { remove_files(files); });
}

// None means that the sends could not be read or there is no account; an empty list means that the
// reading worked and found no readable send.
Task<std::optional<std::vector<UnsentFileSend>>> read_unsent_sends(SessionCore& session) {
  auto account = account_of(session);
  if (!account) co_return std::nullopt;
  std::vector<UnsentFileSend> out;
  auto read = co_await run_blocking(session.blocking, [&account, &out] {
    return with_db(*account, [&](sqlite::Database& db) -> LocalDbResult<void> {
      // Written from the blocking work while the coroutine is suspended on it, so the two do not
      // touch `out` at the same time.
      VY_TRY(out, read_unsent_send_rows(db, account_folder(*account)));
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
