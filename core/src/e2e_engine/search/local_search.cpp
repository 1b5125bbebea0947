#include "e2e_engine/search/local_search.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "chat/local_history/consistency.h"
#include "chat/local_history/errors.h"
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

// The rows of the hits, read in one statement, by id. Each hit's check touches only its
// own row, so rows read ahead stay current.
LocalDbResult<std::unordered_map<Uuid, LocalMessageRow>> rows_of_hits(const HistoryAccount& account,
                                                                      const std::vector<LocalSearchHit>& hits) {
  std::unordered_map<Uuid, LocalMessageRow> rows;
  if (hits.empty()) return rows;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    std::string sql = "SELECT " + std::string(kLocalRowColumns) + " FROM e2e_message WHERE id IN (";
    for (std::size_t i = 0; i < hits.size(); ++i) sql += fmt::format("{}?{}", i ? "," : "", i + 1);
    sql += ")";
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(local_sqlite_error(st.error()));
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (auto b = st->bind(static_cast<int>(i + 1), hits[i].id.to_string()); !b)
        return std::unexpected(local_sqlite_error(b.error()));
    }
    for (;;) {
      auto more = st->step();
      if (!more) return std::unexpected(local_sqlite_error(more.error()));
      if (!*more) return {};
      auto row = read_local_row(*st);
      if (!row) return std::unexpected(row.error());
      const Uuid id = row->id;
      rows.insert_or_assign(id, std::move(*row));
    }
  });
  if (!done) return std::unexpected(done.error());
  return rows;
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
  auto st = db.prepare(
      "SELECT m.id, m.conversation_id, m.seq, m.created_at_ms\n               FROM e2e_message_fts f JOIN e2e_message m ON "
      "m.n = f.rowid\n              WHERE e2e_message_fts MATCH ?1 AND m.deleted = 0\n                AND (?2 IS NULL OR "
      "m.conversation_id = ?2)\n              ORDER BY m.created_at_ms DESC, m.seq DESC LIMIT ?3");
  if (!st) return std::unexpected(local_sqlite_error(st.error()));
  std::optional<std::string> chat;
  if (conversation_id) chat = conversation_id->to_string();
  if (auto b = st->bind_all(std::string_view(match), chat, kLocalSearchRowLimit); !b)
    return std::unexpected(local_sqlite_error(b.error()));
  std::vector<LocalSearchHit> hits;
  for (;;) {
    auto more = st->step();
    if (!more) return std::unexpected(local_sqlite_error(more.error()));
    if (!*more) break;
    auto id = Uuid::parse(st->column_text(0));
    auto c = Uuid::parse(st->column_text(1));
    if (!id || !c || st->column_type(2) != sqlite::ColumnType::integer || st->column_type(3) != sqlite::ColumnType::integer)
      return std::unexpected(LocalDbError{LocalDbError::Sqlite{20, "unexpected column in a search hit"}});
    hits.push_back(LocalSearchHit{*id, *c, st->column_int64(2), st->column_int64(3)});
  }
  return hits;
}

std::vector<Message> search_local_messages(const HistoryAccount& account, const SearchQuery& query) {
  if (query.kind == SearchKind::links) return {};
  const auto after = bound_ms(query.after);
  const auto before = bound_ms(query.before);
  const auto match = fts_match_expression(normalize_search_key(query.q));
  if (!match) return {};
  std::vector<LocalSearchHit> hits;
  auto done = with_local_db(account, [&](sqlite::Database& db) -> LocalDbResult<void> {
    // Every page read is decrypted; a larger page cache keeps the index and rows of
    // repeated searches decrypted in memory.
    (void)db.exec("PRAGMA cache_size = -32768");
    auto found = find_local_hits(db, *match, query.conversation_id);
    if (!found) return std::unexpected(found.error());
    hits = std::move(*found);
    return {};
  });
  if (!done) {
    logging::logger(kSearchTarget)->warn("local search error={}", done.error().text());
    return {};
  }
  const std::size_t wanted = std::max<std::uint32_t>(query.limit, 1);
  std::vector<Message> out;
  std::size_t next = 0;  // the first hit not yet looked at
  while (out.size() < wanted && next < hits.size()) {
    // The next hits inside the time bounds, as many as results are still wanted, with
    // their rows read at once.
    std::vector<LocalSearchHit> batch;
    while (next < hits.size() && batch.size() < wanted - out.size()) {
      const auto& hit = hits[next++];
      if (after && hit.created_at_ms < *after) continue;
      if (before && hit.created_at_ms >= *before) continue;
      batch.push_back(hit);
    }
    auto rows = rows_of_hits(account, batch);
    for (const auto& hit : batch) {
      std::optional<LocalMessageRow> row;
      if (rows) {
        if (auto it = rows->find(hit.id); it != rows->end()) row = std::move(it->second);
      } else if (auto one = local_message_by_id(account, hit.id); one && *one) {
        row = std::move(**one);
      }
      if (!row) continue;
      auto m = message_from_local_row(*row);
      if (!m) continue;
      if (query.from && *query.from != m->sender_id) continue;
      check_local_consistency(account, *m);
      if (!passes_kind(*m, query.kind)) continue;
      out.push_back(std::move(*m));
      if (out.size() >= wanted) break;
    }
  }
  return out;
}

std::vector<Message> search_local_messages(SessionCore& session, const SearchQuery& query) {
  auto account = history_account(session);
  if (!account) return {};
  auto out = search_local_messages(*account, query);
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
