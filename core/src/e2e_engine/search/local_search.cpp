#include "e2e_engine/search/local_search.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <unordered_map>

#include "history_store/consistency.h"
#include "history_store/errors.h"
#include "logging/log.h"
#include "search_key/search_key.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kSearchTarget = "murmelo_core::e2e::search";

bool has_alnum(std::u32string_view t) { return std::any_of(t.begin(), t.end(), is_search_alnum); }

bool passes_kind(const Message& m, const std::optional<SearchKind>& kind) {
  if (!kind) return m.kind != MessageKind::encrypted;
  if (*kind == SearchKind::files) return m.kind == MessageKind::file;
  if (*kind == SearchKind::media) {
    if (m.kind == MessageKind::encrypted) return false;
    return std::any_of(m.attachments.begin(), m.attachments.end(), [](const Attachment& a) {
      if (!a.content_type) return false;
      const std::string& t = a.content_type->as_received();
      return t.size() >= 6 && (t.starts_with("image/") || t.starts_with("video/"));
    });
  }
  return false;
}

std::optional<std::int64_t> bound_ms(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto ms = ms_from_rfc3339(*text);
  if (!ms) return std::nullopt;
  return *ms;
}

// The query's filters, as the statements apply them to the row `m` (bound to ?6 to ?9):
// its time, its sender's user (the identity's "chat:<user>:" prefix), and its kind: a
// body that reads, and for "files" a files message that is no voice note, for "media"
// one with a picture or a video.
struct HitFilters {
  std::optional<std::int64_t> after, before;
  std::optional<std::string> sender_prefix;
  std::optional<std::string> kind;

  LocalDbResult<void> bind(sqlite::Statement& st) const {
    if (auto b = st.bind(6, after); !b) return std::unexpected(local_sqlite_error(b.error()));
    if (auto b = st.bind(7, before); !b) return std::unexpected(local_sqlite_error(b.error()));
    if (auto b = st.bind(8, sender_prefix); !b) return std::unexpected(local_sqlite_error(b.error()));
    if (auto b = st.bind(9, kind); !b) return std::unexpected(local_sqlite_error(b.error()));
    return {};
  }
};

// The rows the statements join for the kind filters and the facets: `x` is the row of
// e2e_message_files of a message with files (none for one without).
constexpr std::string_view kFilesJoin = "  LEFT JOIN e2e_message_files x ON x.n = m.n\n";
constexpr std::string_view kFilterSql =
    "   AND (?6 IS NULL OR m.created_at_ms >= ?6) AND (?7 IS NULL OR m.created_at_ms < ?7)\n"
    "   AND (?8 IS NULL OR substr(m.sender, 1, 42) = ?8)\n"
    "   AND (?9 IS NULL OR (?9 = 'files' AND x.voice = 0) OR (?9 = 'media' AND x.media = 1))\n";

bool narrows(const HitFilters& f) { return f.after || f.before || f.sender_prefix || f.kind; }

HitFilters filters_of(const SearchQuery& query) {
  HitFilters f;
  f.after = bound_ms(query.after);
  f.before = bound_ms(query.before);
  if (query.from) f.sender_prefix = "chat:" + query.from->to_string() + ":";
  if (query.kind) f.kind = std::string(search_kind_text(*query.kind));
  return f;
}

// The hits of one search in the statement's order (newest first by time, every one of
// them), a batch at a time with their rows. Rows above the history's
// ordered mark come straight from the index by row id, newest first, since each of them
// is newer than every row stored before it; only the rows at or below the mark are
// sorted by time.
class HitWalk {
 public:
  HitWalk(const std::string& match, const std::optional<Uuid>& conversation_id, HitFilters filters = {})
      : match_(match), filters_(std::move(filters)) {
    if (conversation_id) chat_ = conversation_id->to_string();
  }

  // The match's row ids, newest first, already read by a search that narrows nothing:
  // the hits above the mark are taken from them instead of matching again.
  void take_matches(std::vector<std::int64_t> rowids) { matched_ = std::move(rowids); }

  // Up to `count` more hits with their rows; fewer only once the hits are done.
  LocalDbResult<std::vector<LocalMessageRow>> next(sqlite::Database& db, std::size_t count) {
    std::vector<LocalMessageRow> rows;
    if (!mark_) {
      auto mark = ordered_mark(db);
      if (!mark) return std::unexpected(mark.error());
      mark_ = *mark;
    }
    while (rows.size() < count) {
      const auto want = static_cast<std::int64_t>(count - rows.size());
      const std::size_t before = rows.size();
      if (!ordered_done_) {
        if (auto r = ordered_batch(db, want, rows); !r) return std::unexpected(r.error());
        if (static_cast<std::int64_t>(rows.size() - before) < want) ordered_done_ = true;
      } else {
        if (!rest_) {
          auto found = find_hits(db, *mark_);
          if (!found) return std::unexpected(found.error());
          rest_ = std::move(*found);
        }
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(want), rest_->size() - rest_next_);
        if (n == 0) break;
        auto r = rows_of(db, std::span(*rest_).subspan(rest_next_, n), rows);
        if (!r) return std::unexpected(r.error());
        rest_next_ += n;
      }
    }
    return rows;
  }

  // The remaining hits, ids and times only.
  LocalDbResult<std::vector<LocalSearchHit>> all(sqlite::Database& db) {
    std::vector<LocalSearchHit> out;
    for (;;) {
      auto rows = next(db, 100);
      if (!rows) return std::unexpected(rows.error());
      for (const auto& r : *rows) out.push_back(LocalSearchHit{r.id, r.conversation_id, r.seq, r.created_at_ms});
      if (rows->size() < 100) return out;
    }
  }

 private:
  static LocalDbResult<std::int64_t> ordered_mark(sqlite::Database& db) {
    auto st = db.prepare("SELECT unordered_n FROM e2e_message_order WHERE id = 1");
    if (!st) return std::unexpected(local_sqlite_error(st.error()));
    auto row = st->step();
    if (!row) return std::unexpected(local_sqlite_error(row.error()));
    // Without the row nothing is known to be in order: every hit is sorted.
    return *row ? st->column_int64(0) : std::numeric_limits<std::int64_t>::max();
  }

  LocalDbResult<void> ordered_batch(sqlite::Database& db, std::int64_t limit, std::vector<LocalMessageRow>& rows) {
    if (matched_) return matched_batch(db, limit, rows);
    auto st = db.prepare(
        "SELECT m.id, m.conversation_id, m.seq, m.sender, m.created_at_ms, m.body, m.deleted, m.changed_seq, m.n\n"
        "  FROM e2e_message_fts f JOIN e2e_message m ON m.n = f.rowid\n" +
        std::string(kFilesJoin) +
        " WHERE e2e_message_fts MATCH ?1 AND f.rowid > ?3 AND f.rowid < ?4 AND m.deleted = 0\n"
        "   AND (?2 IS NULL OR m.conversation_id = ?2)\n" +
        std::string(kFilterSql) + " ORDER BY f.rowid DESC LIMIT ?5");
    if (!st) return std::unexpected(local_sqlite_error(st.error()));
    if (auto b = st->bind_all(std::string_view(match_), chat_, *mark_, below_, limit); !b)
      return std::unexpected(local_sqlite_error(b.error()));
    if (auto b = filters_.bind(*st); !b) return b;
    return read_local_rows(*st, [&](LocalMessageRow&& row) {
      below_ = st->column_int64(8);
      rows.push_back(std::move(row));
    });
  }

  // As ordered_batch, from the match's row ids: their rows, read a batch at a time, a
  // removed one left out.
  LocalDbResult<void> matched_batch(sqlite::Database& db, std::int64_t limit, std::vector<LocalMessageRow>& rows) {
    const std::size_t start = rows.size();
    std::optional<sqlite::Statement> st;
    while (static_cast<std::int64_t>(rows.size() - start) < limit) {
      std::string ns = "[";
      std::int64_t taken = 0;
      const std::int64_t want = limit - static_cast<std::int64_t>(rows.size() - start);
      for (; taken < want && matched_next_ < matched_->size() && (*matched_)[matched_next_] > *mark_; ++matched_next_) {
        ns += (taken++ ? "," : "") + std::to_string((*matched_)[matched_next_]);
      }
      if (taken == 0) return {};
      ns += "]";
      if (!st) {
        auto prepared = db.prepare(
            "SELECT " + std::string(kLocalRowColumns) +
            " FROM e2e_message WHERE n IN (SELECT value FROM json_each(?1)) AND deleted = 0 ORDER BY n DESC");
        if (!prepared) return std::unexpected(local_sqlite_error(prepared.error()));
        st = std::move(*prepared);
      } else if (auto r = st->reset(); !r) {
        return std::unexpected(local_sqlite_error(r.error()));
      }
      if (auto b = st->bind(1, std::string_view(ns)); !b) return std::unexpected(local_sqlite_error(b.error()));
      auto read = read_local_rows(*st, [&](LocalMessageRow&& row) { rows.push_back(std::move(row)); });
      if (!read) return read;
    }
    return {};
  }

  // The hits at or below the mark, sorted by time as the whole search once was.
  LocalDbResult<std::vector<LocalSearchHit>> find_hits(sqlite::Database& db, std::int64_t mark) {
    auto st = db.prepare(
        "SELECT m.id, m.conversation_id, m.seq, m.created_at_ms\n"
        "  FROM e2e_message_fts f JOIN e2e_message m ON m.n = f.rowid\n" +
        std::string(kFilesJoin) +
        " WHERE e2e_message_fts MATCH ?1 AND f.rowid <= ?3 AND m.deleted = 0\n"
        "   AND (?2 IS NULL OR m.conversation_id = ?2)\n" +
        std::string(kFilterSql) + " ORDER BY m.created_at_ms DESC, m.seq DESC, m.n");
    if (!st) return std::unexpected(local_sqlite_error(st.error()));
    if (auto b = st->bind_all(std::string_view(match_), chat_, mark); !b)
      return std::unexpected(local_sqlite_error(b.error()));
    if (auto b = filters_.bind(*st); !b) return std::unexpected(b.error());
    std::vector<LocalSearchHit> hits;
    for (;;) {
      auto more = st->step();
      if (!more) return std::unexpected(local_sqlite_error(more.error()));
      if (!*more) return hits;
      auto id = Uuid::parse(st->column_text(0));
      auto c = Uuid::parse(st->column_text(1));
      if (!id || !c || st->column_type(2) != sqlite::ColumnType::integer ||
          st->column_type(3) != sqlite::ColumnType::integer)
        return std::unexpected(LocalDbError{LocalDbError::Sqlite{20, "unexpected column in a search hit"}});
      hits.push_back(LocalSearchHit{*id, *c, st->column_int64(2), st->column_int64(3)});
    }
  }

  // The rows of the hits, read in one statement and put in the hits' order; a hit whose
  // row is gone meanwhile is left out.
  static LocalDbResult<void> rows_of(sqlite::Database& db, std::span<const LocalSearchHit> hits,
                                     std::vector<LocalMessageRow>& out) {
    auto st = db.prepare("SELECT " + std::string(kLocalRowColumns) +
                         " FROM e2e_message WHERE id IN (SELECT value FROM json_each(?1))");
    if (!st) return std::unexpected(local_sqlite_error(st.error()));
    std::string ids = "[";  // UUID texts only: nothing in it needs escaping
    for (const auto& h : hits) ids += (ids.size() > 1 ? ",\"" : "\"") + h.id.to_string() + "\"";
    ids += "]";
    if (auto b = st->bind(1, std::string_view(ids)); !b) return std::unexpected(local_sqlite_error(b.error()));
    std::unordered_map<Uuid, LocalMessageRow> by_id;
    auto read = read_local_rows(*st, [&](LocalMessageRow&& row) {
      const Uuid id = row.id;
      by_id.insert_or_assign(id, std::move(row));
    });
    if (!read) return std::unexpected(read.error());
    for (const auto& h : hits)
      if (auto it = by_id.find(h.id); it != by_id.end()) out.push_back(std::move(it->second));
    return {};
  }

  std::string match_;
  std::optional<std::string> chat_;
  HitFilters filters_;
  std::optional<std::int64_t> mark_;
  std::int64_t below_ = std::numeric_limits<std::int64_t>::max();
  bool ordered_done_ = false;
  std::optional<std::vector<LocalSearchHit>> rest_;
  std::size_t rest_next_ = 0;
  std::optional<std::vector<std::int64_t>> matched_;
  std::size_t matched_next_ = 0;
};

struct HitCounts {
  std::uint32_t total = 0, files = 0, media = 0;
};

std::uint32_t count_of(std::int64_t n) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Every hit that passes the filters of a search that narrows them, counted in one
// statement through the hits' rows; with `facets` also those with files and those with
// pictures or videos, from the table of messages with files.
LocalDbResult<HitCounts> count_hits(sqlite::Database& db, const std::string& match, const std::optional<Uuid>& chat,
                                    const HitFilters& filters, bool facets) {
  const std::string sums = facets ? "count(x.n), coalesce(sum(x.media), 0)" : "0, 0";
  const std::string sql = "SELECT count(*), " + sums +
                          "\n  FROM e2e_message_fts f JOIN e2e_message m ON m.n = f.rowid\n" + std::string(kFilesJoin) +
                          " WHERE e2e_message_fts MATCH ?1 AND m.deleted = 0 AND (?2 IS NULL OR m.conversation_id = ?2)\n" +
                          std::string(kFilterSql);
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(local_sqlite_error(st.error()));
  if (auto b = st->bind(1, std::string_view(match)); !b) return std::unexpected(local_sqlite_error(b.error()));
  std::optional<std::string> chat_text;
  if (chat) chat_text = chat->to_string();
  if (auto b = st->bind(2, chat_text); !b) return std::unexpected(local_sqlite_error(b.error()));
  if (auto b = filters.bind(*st); !b) return std::unexpected(b.error());
  auto row = st->step();
  if (!row) return std::unexpected(local_sqlite_error(row.error()));
  HitCounts out;
  if (*row) {
    out.total = count_of(st->column_int64(0));
    out.files = count_of(st->column_int64(1));
    out.media = count_of(st->column_int64(2));
  }
  return out;
}

// The row ids of every match, newest first: a search that narrows nothing counts them
// and takes its page from them. Removed messages leave the index (their search key is
// emptied), so the index alone counts them.
LocalDbResult<std::vector<std::int64_t>> matched_rowids(sqlite::Database& db, const std::string& match) {
  auto st = db.prepare("SELECT rowid FROM e2e_message_fts WHERE e2e_message_fts MATCH ?1 ORDER BY rowid DESC");
  if (!st) return std::unexpected(local_sqlite_error(st.error()));
  if (auto b = st->bind(1, std::string_view(match)); !b) return std::unexpected(local_sqlite_error(b.error()));
  std::vector<std::int64_t> out;
  for (;;) {
    auto more = st->step();
    if (!more) return std::unexpected(local_sqlite_error(more.error()));
    if (!*more) return out;
    out.push_back(st->column_int64(0));
  }
}

// Of the row ids (newest first), those with files and those with pictures or videos,
// from the blocks of the table of messages with files that hold them: the blocks are
// read newest first beside the row ids, each into two sets of 1,024 bits, the messages
// with files, then those with pictures or videos.
LocalDbResult<void> count_facets(sqlite::Database& db, std::span<const std::int64_t> rowids, HitCounts& out) {
  if (rowids.empty()) return {};
  constexpr int kBlockBits = 10;
  constexpr std::int64_t kBlock = std::int64_t{1} << kBlockBits;
  constexpr std::size_t kWords = kBlock / 64;
  auto st = db.prepare(
      "SELECT block, marks FROM e2e_message_files_block WHERE block BETWEEN ?1 AND ?2 ORDER BY block DESC");
  if (!st) return std::unexpected(local_sqlite_error(st.error()));
  if (auto b = st->bind_all(rowids.back() >> kBlockBits, rowids.front() >> kBlockBits); !b)
    return std::unexpected(local_sqlite_error(b.error()));
  std::int64_t files = 0, media = 0;
  std::size_t next = 0;  // the first row id not yet counted
  while (next < rowids.size()) {
    auto more = st->step();
    if (!more) return std::unexpected(local_sqlite_error(more.error()));
    if (!*more) break;
    const std::int64_t block = st->column_int64(0);
    while (next < rowids.size() && (rowids[next] >> kBlockBits) > block) ++next;  // in no block: no files
    if (next == rowids.size() || (rowids[next] >> kBlockBits) != block) continue;
    std::array<std::uint64_t, 2 * kWords> own{};
    std::int64_t v = -1;
    for (char c : st->column_text(1)) {
      if (c >= '0' && c <= '9') {
        v = std::min<std::int64_t>((v < 0 ? 0 : v * 10) + (c - '0'), 2 * kBlock);  // at most: no mark
        continue;
      }
      if (v >= 0 && v < 2 * kBlock) {
        const auto i = static_cast<std::size_t>(v >> 1);
        own[i / 64] |= std::uint64_t{1} << (i % 64);
        if (v & 1) own[kWords + i / 64] |= std::uint64_t{1} << (i % 64);
      }
      v = -1;
    }
    for (; next < rowids.size() && (rowids[next] >> kBlockBits) == block; ++next) {
      const auto i = static_cast<std::size_t>(rowids[next] & (kBlock - 1));
      files += static_cast<std::int64_t>((own[i / 64] >> (i % 64)) & 1);
      media += static_cast<std::int64_t>((own[kWords + i / 64] >> (i % 64)) & 1);
    }
  }
  out.files = count_of(files);
  out.media = count_of(media);
  return {};
}

}  // namespace

std::optional<std::string> fts_match_expression(std::string_view text) {
  const std::u32string t = utf32_from_utf8(text);
  std::vector<std::string> positive, negative;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < t.size() && is_search_space(t[i])) ++i;
  };
  skip_space();
  while (i < t.size()) {
    bool negated = false;
    if (t[i] == U'-' && i + 1 < t.size() && !is_search_space(t[i + 1])) {
      negated = true;
      ++i;
    }
    bool phrase = false;
    std::u32string term;
    if (i < t.size() && t[i] == U'"') {
      phrase = true;
      const std::size_t close = t.find(U'"', i + 1);
      const std::size_t end = close == std::u32string::npos ? t.size() : close;
      term = t.substr(i + 1, end - i - 1);
      i = close == std::u32string::npos ? t.size() : close + 1;
    } else {
      const std::size_t start = i;
      while (i < t.size() && !is_search_space(t[i])) ++i;
      term = t.substr(start, i - start);
    }
    skip_space();
    if (term.empty() || !has_alnum(term)) continue;
    std::string written = "\"";
    for (char32_t c : term) {
      if (c == U'"') written += "\"";
      written += utf8_from_utf32(std::u32string_view(&c, 1));
    }
    written += "\"";
    if (!phrase) written += "*";
    (negated ? negative : positive).push_back(std::move(written));
  }
  if (positive.empty()) return std::nullopt;
  std::string out = "(";
  for (std::size_t k = 0; k < positive.size(); ++k) out += (k ? " " : "") + positive[k];
  out += ")";
  for (const auto& n : negative) out += " NOT " + n;
  return out;
}

LocalDbResult<std::vector<LocalSearchHit>> find_local_hits(sqlite::Database& db, const std::string& match,
                                                           const std::optional<Uuid>& conversation_id) {
  HitWalk walk(match, conversation_id);
  return walk.all(db);
}

namespace {

// Every local hit that passes the query's filters, newest first, handed to `keep` until
// it answers false. False when the store failed (logged).
template <class Keep>
bool walk_local_matches(const HistoryAccount& account, const SearchQuery& query, std::size_t batch, Keep&& keep) {
  if (query.kind == SearchKind::links) return true;
  const auto after = bound_ms(query.after);
  const auto before = bound_ms(query.before);
  const auto match = fts_match_expression(normalize_search_key(query.q));
  if (!match) return true;
  HitWalk walk(*match, query.conversation_id, filters_of(query));
  // Batches as large as the results still wanted, growing while filters drop hits.
  constexpr std::size_t kLargestBatch = 500;
  batch = std::clamp<std::size_t>(batch, 1, kLargestBatch);
  bool first = true;
  for (;;) {
    std::vector<LocalMessageRow> rows;
    auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
      // Every page read is decrypted; a larger page cache keeps the index and rows of
      // repeated searches decrypted in memory.
      if (first) (void)db.exec("PRAGMA cache_size = -32768");
      auto next = walk.next(db, batch);
      if (!next) return std::unexpected(next.error());
      rows = std::move(*next);
      return {};
    });
    first = false;
    if (!done) {
      logging::logger(kSearchTarget)->warn("local search error={}", done.error().text());
      return false;
    }
    for (const auto& row : rows) {
      if (after && row.created_at_ms < *after) continue;
      if (before && row.created_at_ms >= *before) continue;
      auto m = message_from_local_row(row);
      if (!m) continue;
      if (query.from && *query.from != m->sender_id) continue;
      check_local_consistency(account, *m, row);
      if (!passes_kind(*m, query.kind)) continue;
      if (!keep(std::move(*m))) return true;
    }
    if (rows.size() < batch) return true;
    batch = std::min(batch * 2, kLargestBatch);
  }
}

}  // namespace

std::uint32_t local_page_size(const SearchQuery& query) { return query.limit == 0 ? kDefaultSearchPage : query.limit; }

std::vector<Message> search_local_messages(const HistoryAccount& account, const SearchQuery& query) {
  const std::size_t wanted = std::max<std::uint32_t>(query.limit, 1);
  std::vector<Message> out;
  bool ok = walk_local_matches(account, query, wanted, [&](Message&& m) {
    out.push_back(std::move(m));
    return out.size() < wanted;
  });
  if (!ok) return {};
  return out;
}

LocalSearchPage search_local_page(const HistoryAccount& account, const SearchQuery& query, std::uint32_t page) {
  LocalSearchPage out;
  if (query.kind == SearchKind::links) return out;
  const auto match = fts_match_expression(normalize_search_key(query.q));
  if (!match) return out;
  const HitFilters filters = filters_of(query);
  const std::uint64_t from = query.offset, to = std::uint64_t{query.offset} + page;
  HitWalk walk(*match, query.conversation_id, filters);
  std::vector<LocalMessageRow> rows;
  HitCounts counts;
  // The counts in one statement, then the rows up to the page's end: only the page's
  // own are decoded. A search that narrows nothing matches once: the row ids give the
  // count, the facets and the page's newest hits. One read transaction: the counts and
  // the page see the same history.
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    (void)db.exec("PRAGMA cache_size = -32768");
    auto read = sqlite::Transaction::begin(db, sqlite::Transaction::Kind::deferred);
    if (!read) return std::unexpected(local_sqlite_error(read.error()));
    if (!query.conversation_id && !narrows(filters)) {
      auto ids = matched_rowids(db, *match);
      if (!ids) return std::unexpected(ids.error());
      counts.total = count_of(static_cast<std::int64_t>(ids->size()));
      if (query.facets)
        if (auto r = count_facets(db, *ids, counts); !r) return r;
      walk.take_matches(std::move(*ids));
    } else {
      auto counted = count_hits(db, *match, query.conversation_id, filters, query.facets);
      if (!counted) return std::unexpected(counted.error());
      counts = *counted;
    }
    if (from >= counts.total || page == 0) return {};
    auto next = walk.next(db, static_cast<std::size_t>(std::min<std::uint64_t>(to, counts.total)));
    if (!next) return std::unexpected(next.error());
    rows = std::move(*next);
    if (auto r = read->commit(); !r) return std::unexpected(local_sqlite_error(r.error()));
    return {};
  });
  if (!done) {
    logging::logger(kSearchTarget)->warn("local search error={}", done.error().text());
    return {};
  }
  for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(from, rows.size())); i < rows.size(); ++i) {
    auto m = message_from_local_row(rows[i]);
    if (!m) continue;
    check_local_consistency(account, *m, rows[i]);
    if (!passes_kind(*m, query.kind)) continue;
    out.items.push_back(std::move(*m));
  }
  out.total = counts.total;
  out.files = counts.files;
  out.media = counts.media;
  out.more = counts.total > to;
  return out;
}

std::vector<Message> search_local_messages(SessionCore& session, const SearchQuery& query) {
  auto account = history_account(session);
  if (!account) return {};
  auto out = search_local_messages(*account, query);
  account->account.key.wipe();
  return out;
}

LocalSearchPage search_local_page(SessionCore& session, const SearchQuery& query, std::uint32_t page) {
  auto account = history_account(session);
  if (!account) return {};
  auto out = search_local_page(*account, query, page);
  account->account.key.wipe();
  return out;
}

std::vector<std::u32string> highlight_terms(std::string_view q) {
  const std::u32string t = utf32_from_utf8(q);
  std::vector<std::u32string> terms;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_search_space(t[i])) ++i;
    const std::size_t start = i;
    while (i < t.size() && !is_search_space(t[i])) ++i;
    std::u32string token = t.substr(start, i - start);
    if (token.empty() || token.front() == U'-') continue;
    std::size_t a = 0, b = token.size();
    while (a < b && token[a] == U'"') ++a;
    while (b > a && token[b - 1] == U'"') --b;
    std::u32string lowered;
    for (std::size_t k = a; k < b; ++k) lowered += lower_char(token[k]);
    if (lowered.empty() || !has_alnum(lowered)) continue;
    terms.push_back(std::move(lowered));
  }
  return terms;
}

std::vector<TextRange> highlight_ranges(const std::optional<std::string>& text, const std::vector<std::u32string>& terms) {
  if (!text || terms.empty()) return {};
  const std::u32string o = utf32_from_utf8(*text);
  std::u32string l;
  for (char32_t c : o) l += lower_char(c);
  if (l.size() != o.size()) return {};
  std::vector<std::size_t> units(o.size() + 1, 0);
  for (std::size_t k = 0; k < o.size(); ++k) units[k + 1] = units[k] + (o[k] > 0xFFFF ? 2 : 1);
  std::vector<TextRange> ranges;
  for (const auto& term : terms) {
    std::size_t p = 0;
    while (p + term.size() <= l.size()) {
      if (std::u32string_view(l).substr(p, term.size()) == term) {
        ranges.push_back(TextRange{static_cast<std::uint32_t>(units[p]),
                                   static_cast<std::uint32_t>(units[p + term.size()] - units[p])});
        p += term.size();
      } else {
        ++p;
      }
    }
  }
  std::stable_sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
  return ranges;
}

}  // namespace murmelo::core
