/*
 * Saves an account's chats as JSON pieces in SQLite and puts them together again as one JSON text.
 * A save goes from store_snapshot_row through Parts, which writes and hashes each chat record, to
 * write_parts, which compares the digests with the stored ones in one transaction. A load goes
 * from load_snapshot through read_body to read_snapshot_json, and deletes the stored rows when the
 * text is of another version, belongs to another user or cannot be put together or parsed. Both
 * ways count the copies of a chat in the same order, so the keys made on saving are found on
 * loading.
 */
#include "local_db/snapshot.h"
#include "local_db/statements.h"
#include "logging/log.h"
#include "result/try.h"

#include <openssl/evp.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace murmelo::core {

namespace {

constexpr std::string_view kTarget = "murmelo_core::local_store";

// The snapshot is kept in parts, so that a save rewrites only the chats that changed:
// one row per chat-list entry, per chat's details and per timeline, each the compact
// JSON of its record, and a head row with the account, the order of the three lists
// (16-byte ids one after the other) and the scalars. The body read back is the text
// the writer gives for the whole snapshot, assembled from the parts.
enum class List : std::int64_t { conversations = 0, details = 1, timelines = 2 };

constexpr std::string_view kUpsertHead =
    "INSERT INTO snapshot_head (id, version, me, conversations, details, timelines, checked_at,\n"
    "                           max_offline_secs, read_receipts)\n"
    "     VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
    "ON CONFLICT (id) DO UPDATE SET version = excluded.version, me = excluded.me,\n"
    "   conversations = excluded.conversations, details = excluded.details, timelines = excluded.timelines,\n"
    "   checked_at = excluded.checked_at, max_offline_secs = excluded.max_offline_secs,\n"
    "   read_receipts = excluded.read_receipts";
constexpr std::string_view kUpsertPart =
    "INSERT INTO snapshot_part (list, conversation_id, copy, digest, body) VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT (list, conversation_id, copy) DO UPDATE SET digest = excluded.digest, body = excluded.body";

using Digest = std::array<std::byte, 32>;
using IdBytes = std::array<std::uint8_t, 16>;
// A part's place: its list, its chat, and which copy of that chat in the list (0 but for
// a list naming one chat twice).
using PartKey = std::tuple<std::int64_t, IdBytes, std::int64_t>;

// A text that holds the account's chats; wiped when it goes.
class BodyCopy {
 public:
  BodyCopy() = default;
  explicit BodyCopy(std::span<const std::byte> blob)
      : text_(reinterpret_cast<const char*>(blob.data()), blob.size()) {}
  BodyCopy(BodyCopy&& other) noexcept : text_(std::move(other.text_)) {}
  // Assigning over a BodyCopy could free its old text unwiped, so callers use emplace or reset,
  // which run the destructor.
  BodyCopy& operator=(BodyCopy&&) = delete;
  ~BodyCopy() {
    // Growing to the capacity allocates nothing and brings the bytes past the current length into
    // reach, so the wipe covers the whole buffer, even a short text left inside a moved-from
    // string. explicit_bzero is not dropped as a dead store the way a memset before a free can be.
    text_.resize(text_.capacity());
    explicit_bzero(text_.data(), text_.size());
  }
  std::string_view view() const { return text_; }
  void reserve(std::size_t n) { text_.reserve(n); }
  void append(std::string_view s) { text_.append(s); }
  void append(std::span<const std::byte> blob) { text_.append(reinterpret_cast<const char*>(blob.data()), blob.size()); }

 private:
  std::string text_;
};

// The outcome decides what load_snapshot does with the rows. With none (no row, a failed query, or
// a wrong column type in the head or the single row) they stay. With wrong_version they are
// deleted at once under the same lock. With unreadable (parts that are malformed or do not fit
// together) they are deleted after a log line.
enum class RowOutcome { none, wrong_version, unreadable };

bool u32_version(const sqlite::Statement& st, int column, std::int64_t& version) {
  if (st.column_type(column) != sqlite::ColumnType::integer) return false;
  version = st.column_int64(column);
  return version >= 0 && version <= std::numeric_limits<std::uint32_t>::max();
}

// The body of the old layout: the whole JSON in the one row of `snapshot`.
std::expected<BodyCopy, RowOutcome> read_single_row(sqlite::Database& db) {
  auto stmt = db.prepare("SELECT version, body FROM snapshot WHERE id = 1");
  if (!stmt) return std::unexpected(RowOutcome::none);
  auto row = stmt->step();
  if (!row || !*row) return std::unexpected(RowOutcome::none);
  std::int64_t version = 0;
  if (!u32_version(*stmt, 0, version)) return std::unexpected(RowOutcome::none);
  if (stmt->column_type(1) != sqlite::ColumnType::blob) return std::unexpected(RowOutcome::none);
  if (version != kSnapshotVersion) return std::unexpected(RowOutcome::wrong_version);
  return BodyCopy(stmt->column_blob(1));
}

// The body assembled from the head and its parts; none without a head row.
std::expected<std::optional<BodyCopy>, RowOutcome> read_parts(sqlite::Database& db) {
  auto head = db.prepare(
      "SELECT version, me, conversations, details, timelines, checked_at, max_offline_secs, read_receipts\n"
      "  FROM snapshot_head WHERE id = 1");
  if (!head) return std::unexpected(RowOutcome::none);
  auto row = head->step();
  if (!row) return std::unexpected(RowOutcome::none);
  if (!*row) return std::optional<BodyCopy>();
  std::int64_t version = 0;
  if (!u32_version(*head, 0, version)) return std::unexpected(RowOutcome::none);
  for (int c = 1; c <= 4; ++c)
    if (head->column_type(c) != sqlite::ColumnType::blob) return std::unexpected(RowOutcome::none);
  for (int c = 5; c <= 7; ++c)
    if (head->column_type(c) != sqlite::ColumnType::integer) return std::unexpected(RowOutcome::none);
  if (version != kSnapshotVersion) return std::unexpected(RowOutcome::wrong_version);

  std::map<PartKey, BodyCopy> parts;
  std::size_t size = 0;
  {
    auto st = db.prepare("SELECT list, conversation_id, copy, body FROM snapshot_part");
    if (!st) return std::unexpected(RowOutcome::none);
    for (;;) {
      auto more = st->step();
      if (!more) return std::unexpected(RowOutcome::none);
      if (!*more) break;
      const auto id = st->column_blob(1);
      if (st->column_type(1) != sqlite::ColumnType::blob || id.size() != 16 ||
          st->column_type(3) != sqlite::ColumnType::blob)
        return std::unexpected(RowOutcome::unreadable);
      IdBytes key{};
      std::memcpy(key.data(), id.data(), 16);
      size += st->column_blob(3).size() + 1;
      // SQLite's blob pointers end with the next step, so the id and the body are copied out
      // before it.
      parts.emplace(PartKey{st->column_int64(0), key, st->column_int64(2)}, BodyCopy(st->column_blob(3)));
    }
  }

  BodyCopy body;
  // Room reserved first spares the appends a move to a larger buffer, which would free the old one
  // unwiped. The fixed names and brackets take 116 of the 160 bytes and the rest is for the
  // numbers and the true or false; size already counts a comma for each part.
  body.reserve(size + head->column_blob(1).size() + 160);
  body.append("{\"version\":" + std::to_string(version) + ",\"me\":");
  body.append(head->column_blob(1));
  constexpr std::string_view kLists[] = {",\"conversations\":[", "],\"details\":[", "],\"timelines\":["};
  // Each text in kLists closes the list before it and opens its own. The index is the List value,
  // and 2 + list is that list's order column in the head: details is 1, so it reads column 3.
  for (std::int64_t list = 0; list < 3; ++list) {
    body.append(kLists[list]);
    const auto order = head->column_blob(static_cast<int>(2 + list));
    if (order.size() % 16 != 0) return std::unexpected(RowOutcome::unreadable);
    std::map<IdBytes, std::int64_t> copies;
    for (std::size_t at = 0; at < order.size(); at += 16) {
      IdBytes id{};
      std::memcpy(id.data(), order.data() + at, 16);
      // A chat named twice takes copy 0 at its first place and copy 1 at its second, as Parts
      // numbered them. An id without a part makes the whole body unreadable, while a part that no
      // order names is left out.
      auto part = parts.find(PartKey{list, id, copies[id]++});
      if (part == parts.end()) return std::unexpected(RowOutcome::unreadable);
      if (at) body.append(",");
      body.append(part->second.view());
    }
  }
  // max_offline_secs is stored as a signed integer. The cast back turns a stored -1 into
  // 18446744073709551615, so an unsigned value above the signed range comes back whole.
  body.append("],\"checked_at\":" + std::to_string(head->column_int64(5)) +
              ",\"max_offline_secs\":" + std::to_string(static_cast<std::uint64_t>(head->column_int64(6))) +
              ",\"read_receipts\":" + (head->column_int64(7) ? "true" : "false") + "}");
  return std::optional<BodyCopy>(std::move(body));
}

std::expected<BodyCopy, RowOutcome> read_body(sqlite::Database& db) {
  auto parts = read_parts(db);
  if (!parts) return std::unexpected(parts.error());
  if (*parts) return std::move(**parts);
  return read_single_row(db);  // a file the older layout wrote and no save since
}

// The three tables are emptied in one transaction, so a head is not left without its parts. After
// a COMMIT that worked, the ROLLBACK finds no transaction and its error is dropped.
void delete_snapshot(sqlite::Database& db) {
  // A failure only leaves rows the next load drops.
  (void)db.exec("BEGIN;DELETE FROM snapshot_head;DELETE FROM snapshot_part;DELETE FROM snapshot;COMMIT;");
  (void)db.exec("ROLLBACK");  // when the batch stopped inside its transaction
}

Digest digest_of(std::string_view text) {
  Digest out{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_sha256(), nullptr);
  return out;
}

struct Part {
  PartKey key;
  // Offsets and not views, because the writer's buffer may move as later records are added.
  std::size_t begin = 0, end = 0;  // in the parts' text
  Digest digest{};
};

// Every part of the snapshot written one after another into `out`.
class Parts {
 public:
  explicit Parts(const Snapshot& s) {
    out_.reserve(reserve_);
    // The me record gets no digest, since the head row that holds it is rewritten by each save.
    add_me(s.me);
    add(List::conversations, s.conversations, [](const ConversationSummary& c) { return c.id; }, conversations_);
    add(List::details, s.details, [](const Conversation& c) { return c.id; }, details_);
    add(List::timelines, s.timelines, [](const CachedTimeline& t) { return t.conversation_id; }, timelines_);
  }
  ~Parts() { out_.wipe(); }
  std::string_view text(const Part& p) const { return std::string_view(out_.text()).substr(p.begin, p.end - p.begin); }
  std::string_view me() const { return text(me_); }
  const std::vector<Part>& parts() const { return parts_; }
  const std::string& order(List l) const {
    return l == List::conversations ? conversations_ : l == List::details ? details_ : timelines_;
  }

 private:
  // The writer puts a comma between values it writes one after another.
  std::pair<std::size_t, std::size_t> span_of(std::size_t before) const {
    const std::string& t = out_.text();
    // With 100 bytes written before a record and a comma at index 100, the record's text starts at
    // 101; without the comma it starts at 100. The JSON of a record cannot itself start with a
    // comma, so nothing of it is cut.
    return {before < t.size() && t[before] == ',' ? before + 1 : before, t.size()};
  }
  void add_me(const Me& me) {
    const std::size_t before = out_.text().size();
    json::write(out_, me);
    std::tie(me_.begin, me_.end) = span_of(before);
  }
  // Each record leaves its id in the order blob, its JSON in the shared text and a Part that ties
  // its key to that stretch. The digest is taken without the leading comma, so it does not depend
  // on the chat's place in the list: moving a chat that is listed once changes the head and no
  // part.
  template <class T, class Id>
  void add(List list, const std::vector<T>& records, Id id_of, std::string& order) {
    std::map<IdBytes, std::int64_t> copies;
    for (const auto& r : records) {
      const IdBytes id = id_of(r).bytes();
      order.append(reinterpret_cast<const char*>(id.data()), id.size());
      Part p;
      p.key = PartKey{static_cast<std::int64_t>(list), id, copies[id]++};
      const std::size_t before = out_.text().size();
      json::write(out_, r);
      std::tie(p.begin, p.end) = span_of(before);
      p.digest = digest_of(text(p));
      parts_.push_back(p);
    }
  }

  static constexpr std::size_t reserve_ = 1 << 16;
  json::Writer out_;
  Part me_;
  std::vector<Part> parts_;
  std::string conversations_, details_, timelines_;
};

// Rewrites the parts whose text changed, drops those no longer there, and the head,
// in one transaction: a save that fails leaves the stored snapshot as it was.
LocalDbResult<void> write_parts(sqlite::Database& db, const Snapshot& snapshot, Parts& parts) {
  // An immediate transaction takes SQLite's write lock at once, so no other connection can change
  // the rows between the reading of the digests and the writing.
  VY_TRY_CONTEXT("while starting the save", auto tx,
                 local_result(sqlite::Transaction::begin(db, sqlite::Transaction::Kind::immediate)));
  std::map<PartKey, Digest> stored;
  {
    VY_TRY_CONTEXT("while reading the stored parts", auto st,
                   local_prepare(db, "SELECT list, conversation_id, copy, digest FROM snapshot_part"));
    auto read = local_each_row(st, [&](sqlite::Statement& row) {
      const auto id = row.column_blob(1);
      const auto digest = row.column_blob(3);
      IdBytes key{};
      if (id.size() == 16) std::memcpy(key.data(), id.data(), 16);
      Digest d{};
      if (digest.size() == d.size()) std::memcpy(d.data(), digest.data(), d.size());
      // A row of another shape never matches a part, so it is rewritten or dropped.
      stored.emplace(PartKey{row.column_int64(0), key, id.size() == 16 ? row.column_int64(2) : -1}, d);
    });
    VY_TRY_VOID_CONTEXT("while reading the stored parts", std::move(read));
  }
  VY_TRY_CONTEXT("while writing the changed parts", auto upsert, local_prepare(db, kUpsertPart));
  for (const auto& p : parts.parts()) {
    const std::string_view text = parts.text(p);
    const Digest& digest = p.digest;
    auto it = stored.find(p.key);
    const bool same = it != stored.end() && it->second == digest;
    // A stored entry that has a part is taken out whether or not it changed; what is left after
    // the loop is no longer in the snapshot and gets deleted. If A and B are stored and the
    // snapshot holds a changed B and a new C, then B and C are written and A is dropped.
    if (it != stored.end()) stored.erase(it);
    if (same) continue;
    const auto& [list, id, copy] = p.key;
    // SQLite refuses new bindings on a statement that has run and was not reset, so the reset
    // comes before the bind; ahead of the first run it changes nothing.
    VY_TRY_VOID_CONTEXT("while writing the changed parts", local_result(upsert.reset()));
    VY_TRY_VOID_CONTEXT("while writing the changed parts",
                        local_result(upsert.bind_all(list, std::as_bytes(std::span(id)), copy,
                                                     std::span<const std::byte>(digest), local_blob(text))));
    VY_TRY_VOID_CONTEXT("while writing the changed parts", local_result(upsert.run()));
  }
  if (!stored.empty()) {
    VY_TRY_CONTEXT(
        "while dropping the parts that went", auto drop,
        local_prepare(db, "DELETE FROM snapshot_part WHERE list = ?1 AND conversation_id = ?2 AND copy = ?3"));
    VY_TRY_CONTEXT(
        "while dropping the parts that went", auto drop_odd,
        local_prepare(db, "DELETE FROM snapshot_part WHERE list = ?1 AND length(conversation_id) <> 16"));
    for (const auto& [key, digest] : stored) {
      const auto& [list, id, copy] = key;
      // Rows whose id has the wrong length share one entry per list, marked by copy -1. Their real
      // ids are not kept, so drop_odd goes by list and length and one run serves them all.
      auto& st = copy < 0 ? drop_odd : drop;
      VY_TRY_VOID_CONTEXT("while dropping the parts that went", local_result(st.reset()));
      VY_TRY_VOID_CONTEXT(
          "while dropping the parts that went",
          local_result(copy < 0 ? st.bind(1, list) : st.bind_all(list, std::as_bytes(std::span(id)), copy)));
      VY_TRY_VOID_CONTEXT("while dropping the parts that went", local_result(st.run()));
    }
  }
  VY_TRY_VOID_CONTEXT(
      "while writing the head",
      local_run(db, kUpsertHead, std::int64_t{snapshot.version}, local_blob(parts.me()),
                local_blob(parts.order(List::conversations)), local_blob(parts.order(List::details)),
                local_blob(parts.order(List::timelines)), snapshot.checked_at,
                static_cast<std::int64_t>(snapshot.max_offline_secs), std::int64_t{snapshot.read_receipts ? 1 : 0}));
  // The older layout's row goes with the first save of the new one.
  VY_TRY_VOID_CONTEXT("while dropping the older layout", local_result(db.exec("DELETE FROM snapshot")));
  VY_TRY_VOID_CONTEXT("while committing the save", local_result(tx.commit()));
  return {};
}

}  // namespace

json::Result<Snapshot> read_snapshot_json(std::string_view body) {
  return json::read_text<Snapshot>(body, json::Rules::stored);
}

void write_snapshot_json(const Snapshot& snapshot, json::Writer& out) { json::write(out, snapshot); }

// Unlike load_snapshot, this neither parses the text nor checks its owner, and it deletes nothing;
// each kind of failure comes back as none.
std::optional<std::string> stored_snapshot_text(sqlite::Database& db) {
  auto body = read_body(db);
  if (!body) return std::nullopt;
  return std::string(body->view());
}

std::optional<Snapshot> load_snapshot(const std::filesystem::path& data_folder, LocalStore& store,
                                      const UserIdBytes& user_id, LocalKey local_key) {
  std::optional<BodyCopy> body;
  bool unreadable = false;
  {
    // The guard lives only in this block. Parsing then runs without the store's lock, and the
    // second lock_local_db below does not try to take a mutex that this thread already holds.
    auto guard = store.lock_local_db(data_folder, user_id, local_key);
    if (!guard) return std::nullopt;  // open_local_db logged its own message
    auto row = read_body(guard->connection());
    if (row) {
      body.emplace(std::move(*row));
    } else if (row.error() == RowOutcome::unreadable) {
      unreadable = true;
    } else {
      if (row.error() == RowOutcome::wrong_version) delete_snapshot(guard->connection());
      return std::nullopt;
    }
  }

  if (!unreadable) {
    auto snapshot = read_snapshot_json(body->view());
    body.reset();
    if (snapshot && snapshot->version == kSnapshotVersion && snapshot->me.id.bytes() == user_id)
      return std::move(*snapshot);
    if (!snapshot)  // where and what kind only: the reason may quote the body's text
      logging::logger(kTarget)->info("local copy out of date; starting from the server reason={} at={}",
                                     json::to_string(snapshot.error().kind), snapshot.error().path);
    else
      logging::logger(kTarget)->info("local copy out of date; starting from the server");
  } else {
    logging::logger(kTarget)->info("local copy out of date; starting from the server");
  }
  if (auto guard = store.lock_local_db(data_folder, user_id, local_key)) delete_snapshot(guard->connection());
  return std::nullopt;
}

LocalDbResult<void> store_snapshot_row(const std::filesystem::path& data_folder, LocalStore& store,
                                       LocalKey local_key, const Snapshot& snapshot) {
  // Writing the JSON and hashing it happen before the lock is taken, so other users of the store
  // do not wait for them. The account comes from the snapshot itself, so its rows go to its own
  // user's database.
  Parts parts(snapshot);
  VY_TRY(auto guard, store.lock_local_db(data_folder, snapshot.me.id.bytes(), local_key));
  return write_parts(guard.connection(), snapshot, parts);
}

}  // namespace murmelo::core
