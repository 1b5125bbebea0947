// Fuzz target over the local copy's reader: the snapshot as state.db holds it, a head
// row and the parts of its three lists (or the older layout's one row), put together
// and read as the snapshot. Any rows are read or refused without a crash, and a
// snapshot read, written and read again is the same snapshot.
//
// Input: a text starting with "{" is a snapshot body. Anything else is the rows, as
// records of a tag byte, a 16-bit little-endian length and that many bytes:
//   v  the version of the rows that follow (decimal text; 2 unless given)
//   m  the head's me (a head row is written when m, c, d or t is given)
//   c, d, t  the order of the conversations, details and timelines (16-byte ids)
//   p  a part: its list byte, its copy byte, then its id (16 bytes) and body
//   s  the older layout's row: its body (version as v gave)
// A capital tag binds the same bytes as text instead of a blob.
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "local_db/local_db.h"
#include "local_db/snapshot.h"

using namespace murmelo::core;
namespace sqlite = murmelo::sqlite;

namespace {

void round_trip(std::string_view body) {
  auto first = read_snapshot_json(body);
  if (!first) return;
  murmelo::json::Writer out;
  write_snapshot_json(*first, out);
  auto again = read_snapshot_json(out.text());
  if (!again || !(*again == *first)) std::abort();
}

sqlite::Database& rows_db() {
  static sqlite::Database db = [] {
    auto opened = sqlite::Database::open(":memory:");
    if (!opened || !migrate_local_db(*opened)) std::abort();
    return std::move(*opened);
  }();
  return db;
}

struct Field {
  std::string_view bytes;
  bool text = false;
};

// Binds a field as the blob or the text its tag asked for.
void bind_field(sqlite::Statement& st, int index, const Field& f) {
  auto r = f.text ? st.bind(index, f.bytes) : st.bind(index, std::as_bytes(std::span(f.bytes.data(), f.bytes.size())));
  if (!r) std::abort();
}

void fill_rows(sqlite::Database& db, std::string_view in) {
  std::int64_t version = kSnapshotVersion;
  std::optional<Field> head[4];  // me, conversations, details, timelines
  bool any_head = false;
  while (in.size() >= 3) {
    const char tag = in[0];
    const std::size_t length = static_cast<std::uint8_t>(in[1]) | std::size_t{static_cast<std::uint8_t>(in[2])} << 8;
    in.remove_prefix(3);
    const Field f{in.substr(0, length), tag >= 'A' && tag <= 'Z'};
    in.remove_prefix(f.bytes.size());
    switch (tag | 0x20) {
      case 'v':
        std::from_chars(f.bytes.data(), f.bytes.data() + f.bytes.size(), version);
        break;
      case 'm':
      case 'c':
      case 'd':
      case 't':
        head[std::string_view("mcdt").find(static_cast<char>(tag | 0x20))] = f;
        any_head = true;
        break;
      case 'p': {
        if (f.bytes.size() < 2) break;
        auto st = db.prepare(
            "INSERT OR REPLACE INTO snapshot_part (list, conversation_id, copy, digest, body) VALUES (?1, ?2, ?3, x'', ?4)");
        if (!st) std::abort();
        const std::string_view id = f.bytes.substr(2, 16), body = f.bytes.substr(std::min<std::size_t>(18, f.bytes.size()));
        if (!st->bind(1, std::int64_t{static_cast<std::uint8_t>(f.bytes[0]) % 4}) ||
            !st->bind(3, std::int64_t{static_cast<std::uint8_t>(f.bytes[1])}))
          std::abort();
        bind_field(*st, 2, Field{id, f.text});
        bind_field(*st, 4, Field{body, f.text});
        if (!st->run()) std::abort();
        break;
      }
      case 's': {
        auto st = db.prepare("INSERT OR REPLACE INTO snapshot (id, version, body) VALUES (1, ?1, ?2)");
        if (!st || !st->bind(1, version)) std::abort();
        bind_field(*st, 2, f);
        if (!st->run()) std::abort();
        break;
      }
      default: break;
    }
  }
  if (!any_head) return;
  auto st = db.prepare(
      "INSERT INTO snapshot_head (id, version, me, conversations, details, timelines, checked_at, max_offline_secs,"
      " read_receipts) VALUES (1, ?1, ?2, ?3, ?4, ?5, 1700000000, 604800, 1)");
  if (!st || !st->bind(1, version)) std::abort();
  static constexpr std::string_view kNone[4] = {"{}", "", "", ""};
  for (int i = 0; i < 4; ++i) bind_field(*st, 2 + i, head[i].value_or(Field{kNone[i], false}));
  if (!st->run()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.starts_with('{')) {
    round_trip(in);
    return 0;
  }
  sqlite::Database& db = rows_db();
  if (!db.exec("DELETE FROM snapshot_head; DELETE FROM snapshot_part; DELETE FROM snapshot;")) std::abort();
  fill_rows(db, in);
  if (auto body = stored_snapshot_text(db)) round_trip(*body);
  return 0;
}
