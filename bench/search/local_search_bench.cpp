// The local message search over 100,000 decrypted messages in a real state.db: the
// time of one search (the full-text statement, the row reads and the fill from the
// stored content) for a common word, a rare word, an Arabic word, a prefix, and a
// search confined to one chat, beside a bare full-text match of 20 rows (the anchor);
// first the goals and the anchor alternated in one run. Each figure prints its median
// and 99th percentile. Before them, the first page of the search panel in 50,000
// messages beside the bare full-text query of the same word.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "history_store/rows.h"
#include "model/stored_content.h"
#include "e2e_engine/search/local_search.h"
#include "search_key/search_key.h"

namespace {

using namespace murmelo::core;
namespace fs = std::filesystem;

constexpr std::uint32_t kMessages = 100000;
constexpr std::uint32_t kChats = 50;

Uuid id_of(std::uint8_t kind, std::uint32_t n) {
  std::array<std::uint8_t, 16> b{};
  b[0] = kind;
  b[6] = 0x40;
  b[8] = 0x80;
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return Uuid(b);
}

// A vocabulary of 5,000 made-up words drawn with a Zipf-like skew, plus a few named
// English and Arabic words at set rates, so a common word matches a few thousand
// messages and a rare one a few dozen.
std::string made_word(std::uint32_t n) {
  static const char* const kSyllables[] = {"ka", "lo", "mi", "tu", "re", "sa", "no", "vi", "de", "pa", "zo", "ri"};
  std::string w;
  do {
    w += kSyllables[n % 12];
    n /= 12;
  } while (n);
  return w;
}

struct Named {
  const char* word;
  std::uint32_t per_10000;  // messages holding it
};
const Named kNamed[] = {{"lunch", 300}, {"invoice", 5}, {"\u0645\u062F\u0631\u0633\u0629", 40}, {"deadline", 60}, {"coffee", 100}, {"report", 150}};

struct Fixture {
  fs::path dir;
  SessionCore session;
  std::optional<HistoryAccount> account;

  // With `files`, one message in ten is a captioned file (every other one a picture
  // with a thumbnail), as a chat's history has them.
  explicit Fixture(std::uint32_t messages, bool files = false)
      : dir(fs::temp_directory_path() /
            ("vy-search-bench-" + std::to_string(::getpid()) + "-" + std::to_string(messages))) {
    fs::create_directories(dir);
    session.local_store = LocalFiles{dir, std::make_shared<LocalStore>()};
    std::array<std::uint8_t, 32> k{};
    k.fill(9);
    session.account_keys.account = SessionAccount{id_of(0xa0, 1), KeyBytes(k)};
    account = history_account(session);
    const std::string sender = "chat:" + id_of(0xa0, 2).to_string() + ":" + id_of(0xd0, 1).to_string();
    auto done = with_local_db(*account, [&](murmelo::sqlite::Database& db) -> LocalDbResult<void> {
      (void)db.exec("BEGIN");
      auto st = db.prepare(
          "INSERT INTO e2e_message (id, conversation_id, seq, sender, created_at_ms, body, search_key, changed_seq) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?3)");
      std::uint64_t x = 12345;
      for (std::uint32_t i = 0; i < messages; ++i) {
        std::string text;
        const int n = 6 + static_cast<int>(i % 10);
        for (int w = 0; w < n; ++w) {
          x = x * 6364136223846793005ull + 1442695040888963407ull;
          // Zipf-like: the word's rank is the square of a uniform pick, scaled.
          const double u = static_cast<double>((x >> 11) % 1000000) / 1000000.0;
          text += (w ? " " : "") + made_word(static_cast<std::uint32_t>(u * u * 5000));
        }
        for (const auto& named : kNamed) {
          x = x * 6364136223846793005ull + 1442695040888963407ull;
          if ((x >> 20) % 10000 < named.per_10000) text += std::string(" ") + named.word;
        }
        Content c;
        c.text = text;
        if (files && i % 10 == 0) {
          StoredFile f;
          f.upload = id_of(0xf0, i);
          f.key = FileKeyBytes(std::vector<std::uint8_t>(32, 3));
          f.size = 120000;
          f.sha256 = murmelo::json::Base64Bytes{std::vector<std::uint8_t>(32, 7)};
          const bool picture = i % 20 == 0;
          f.name = UntrustedText(picture ? "photo.jpg" : "notes.pdf");
          f.mime = UntrustedText(picture ? "image/jpeg" : "application/pdf");
          if (picture) {
            f.width = 1280;
            f.height = 960;
            StoredFile thumb = f;
            thumb.upload = id_of(0xf1, i);
            thumb.size = 6000;
            f.thumb = StoredThumb(std::move(thumb));
          }
          c.files.push_back(std::move(f));
        }
        const std::string body = write_content_json(c);
        (void)st->bind_all(id_of(0xe0, i).to_string(), id_of(0xc0, i % kChats).to_string(), std::int64_t{i} + 1,
                           std::string_view(sender), std::int64_t{1700000000000} + std::int64_t{i} * 60000,
                           std::as_bytes(std::span(body.data(), body.size())), normalize_search_key(text));
        (void)st->run();
        (void)st->reset();
      }
      (void)db.exec("COMMIT");
      return {};
    });
    (void)done;
  }
  ~Fixture() {
    account.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f(kMessages);
  return f;
}

void run_search(benchmark::State& state, const std::string& q, bool in_chat) {
  auto& f = fixture();
  SearchQuery query;
  query.q = q;
  query.limit = 20;
  if (in_chat) query.conversation_id = id_of(0xc0, 7);
  std::vector<double> ms;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto hits = search_local_messages(*f.account, query);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    found = hits.size();
    benchmark::DoNotOptimize(hits);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["hits"] = static_cast<double>(found);
}

void BM_common_word(benchmark::State& s) { run_search(s, "lunch", false); }
void BM_rare_word(benchmark::State& s) { run_search(s, "invoice", false); }
void BM_arabic_word(benchmark::State& s) { run_search(s, "\u0645\u062F\u0631\u0633\u0647", false); }
void BM_prefix(benchmark::State& s) { run_search(s, "dead", false); }
void BM_two_words(benchmark::State& s) { run_search(s, "lunch -coffee", false); }
void BM_one_chat(benchmark::State& s) { run_search(s, "report", true); }

// The rows of a bare full-text match for the common word, nothing else read.
std::size_t lunch_rows(Fixture& f, const char* sql) {
  std::size_t rows = 0;
  auto done = with_local_db(*f.account, [&](murmelo::sqlite::Database& db) -> LocalDbResult<void> {
    auto st = db.prepare(sql);
    if (!st) return {};
    (void)st->bind(1, std::string_view("\"lunch\"*"));
    while (st->step().value_or(false)) ++rows;
    return {};
  });
  benchmark::DoNotOptimize(done);
  return rows;
}

// The anchor: a bare full-text match of 20 rows for the common word.
std::size_t bare_match(Fixture& f) {
  return lunch_rows(f, "SELECT rowid FROM e2e_message_fts WHERE e2e_message_fts MATCH ?1 LIMIT 20");
}

void BM_bare_match(benchmark::State& state) {
  auto& f = fixture();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bare_match(f));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The goals beside their anchor in one run, alternated: each round runs the bare match,
// then the common word, then the rare word, then the common word's first page as
// chat_search asks for it (every hit counted); medians in milliseconds.
void BM_alternated(benchmark::State& state) {
  auto& f = fixture();
  SearchQuery common, rare;
  common.q = "lunch";
  common.limit = rare.limit = 20;
  rare.q = "invoice";
  std::vector<double> anchor_ms, common_ms, rare_ms, page_ms;
  std::uint32_t counted = 0;
  auto timed = [](std::vector<double>& into, auto&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work());
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  for (auto _ : state) {
    timed(anchor_ms, [&] { return bare_match(f); });
    timed(common_ms, [&] { return search_local_messages(*f.account, common).size(); });
    timed(rare_ms, [&] { return search_local_messages(*f.account, rare).size(); });
    timed(page_ms, [&] { return counted = search_local_page(*f.account, common, 20).total; });
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["bare_match_median_ms"] = median(anchor_ms);
  state.counters["common_median_ms"] = median(common_ms);
  state.counters["rare_median_ms"] = median(rare_ms);
  state.counters["counted_page_median_ms"] = median(page_ms);
  state.counters["counted_hits"] = counted;
}

// The first page of a common word in 50,000 messages as the search panel asks for it
// (the counts with the facets, then the page) and as the command palette does (no
// facets, five results), beside their anchor, the bare full-text query of the same word
// that finds every match, alternated in one run. Goal: the page within 3 times the
// anchor.
void BM_first_page_50k(benchmark::State& state) {
  static Fixture f(50000, true);
  SearchQuery panel;
  panel.q = "lunch";
  panel.limit = 20;
  panel.facets = true;
  SearchQuery palette;
  palette.q = "lunch";
  palette.limit = 5;
  std::vector<double> anchor_ms, panel_ms, palette_ms;
  std::size_t matches = 0, shown = 0;
  auto timed = [](std::vector<double>& into, auto&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work());
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };
  auto every_match = [&] { return lunch_rows(f, "SELECT rowid FROM e2e_message_fts WHERE e2e_message_fts MATCH ?1"); };
  for (auto _ : state) {
    timed(anchor_ms, [&] { return matches = every_match(); });
    timed(panel_ms, [&] {
      auto page = search_local_page(*f.account, panel, 20);
      shown = page.items.size();
      return page.total;
    });
    timed(palette_ms, [&] { return search_local_page(*f.account, palette, 5).total; });
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["bare_fts_median_ms"] = median(anchor_ms);
  state.counters["panel_page_median_ms"] = median(panel_ms);
  state.counters["palette_page_median_ms"] = median(palette_ms);
  state.counters["panel_ratio"] = median(panel_ms) / median(anchor_ms);
  state.counters["palette_ratio"] = median(palette_ms) / median(anchor_ms);
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["shown"] = static_cast<double>(shown);
}

BENCHMARK(BM_first_page_50k)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_alternated)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_bare_match)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_common_word)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_rare_word)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_arabic_word)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_prefix)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_two_words)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_one_chat)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
BENCHMARK_MAIN();
