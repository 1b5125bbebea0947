// Fuzz target over the unsent file sends as state.db holds them: a send's row (its ids
// and its caption and options as JSON) and its files' rows (what the recipient is told
// as JSON, and the picked file's path or the bytes, or the name and key of the sealed
// file its bytes lie in), read back as the next start reads them. Any rows are read or
// left out without a crash, and every send read has its files.
//
// Input: records of a tag byte, a 16-bit little-endian length and that many bytes:
//   i, c  the client message id and the chat id of the rows that follow (text)
//   s     a send's row: its message JSON
//   p, b  the path (text) or the bytes (blob) of the next file row
//   f     a file row: its meta JSON (the position counts up from 0 per client id)
// s, f and b bind blobs, i, c and p text; a capital tag binds the other.
// The account's folder holds one sealed file, id 00000000-0000-4000-8000-000000000001
// under the key of 32 bytes 0x11, of the 10 bytes "kept bytes".
//
// With clang and -fsanitize=fuzzer this is a libFuzzer target; otherwise the replay
// main runs it over the files named on the command line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat/pending/unsent_sends.h"
#include "file_crypto/encrypt_staged.h"
#include "local_db/unsent_bytes.h"
#include "local_db/local_db.h"

using namespace murmelo::core;
namespace sqlite = murmelo::sqlite;

namespace {

// The folder goes with the process: its own destructor removes it (a handler that
// asked for the path at exit would find the path already destroyed).
struct Folder {
  std::filesystem::path path;
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::filesystem::path made_folder() {
  auto path = std::filesystem::temp_directory_path() / ("vy-kept-sends-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(path);
  file_crypto::FileKey key;
  key.fill(0x11);
  const std::string text = "kept bytes";
  auto sealed = encrypt_staged_file(StagedSource::bytes(std::vector<std::uint8_t>(text.begin(), text.end())),
                                    path / (std::string(kUnsentBytesPrefix) + "00000000-0000-4000-8000-000000000001"), key);
  if (!sealed) std::abort();
  return path;
}

const std::filesystem::path& folder() {
  static const Folder made{made_folder()};
  return made.path;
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

// A refused row (a type STRICT does not take, a repeated id) is only not there.
void bind_field(sqlite::Statement& st, int index, const Field& f) {
  auto r = f.text ? st.bind(index, f.bytes) : st.bind(index, std::as_bytes(std::span(f.bytes.data(), f.bytes.size())));
  if (!r) std::abort();
}

void fill_rows(sqlite::Database& db, std::string_view in) {
  Field id{"00000000-0000-4000-8000-00000000000a", true}, chat{"00000000-0000-4000-8000-00000000000c", true};
  std::optional<Field> path, bytes;
  std::int64_t position = 0;
  while (in.size() >= 3) {
    const char tag = in[0];
    const std::size_t length = static_cast<std::uint8_t>(in[1]) | std::size_t{static_cast<std::uint8_t>(in[2])} << 8;
    in.remove_prefix(3);
    const bool capital = tag >= 'A' && tag <= 'Z';
    Field f{in.substr(0, length), capital};
    in.remove_prefix(f.bytes.size());
    switch (tag | 0x20) {
      case 'i':
        id = Field{f.bytes, !capital};
        position = 0;
        break;
      case 'c': chat = Field{f.bytes, !capital}; break;
      case 'p': path = Field{f.bytes, !capital}; break;
      case 'b': bytes = f; break;
      case 's': {
        auto st = db.prepare("INSERT INTO kept_file_send (client_msg_id, conversation_id, message) VALUES (?1, ?2, ?3)");
        if (!st) std::abort();
        bind_field(*st, 1, id);
        bind_field(*st, 2, chat);
        bind_field(*st, 3, f);
        (void)st->run();
        break;
      }
      case 'f': {
        auto st = db.prepare("INSERT INTO kept_file_send_file (client_msg_id, position, meta, path, bytes)"
                             " VALUES (?1, ?2, ?3, ?4, ?5)");
        if (!st || !st->bind(2, position++)) std::abort();
        bind_field(*st, 1, id);
        bind_field(*st, 3, f);
        if (path)
          bind_field(*st, 4, *path);
        else if (!st->bind(4, std::nullopt))
          std::abort();
        if (bytes)
          bind_field(*st, 5, *bytes);
        else if (!st->bind(5, std::nullopt))
          std::abort();
        (void)st->run();
        path.reset();
        bytes.reset();
        break;
      }
      default: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  sqlite::Database& db = rows_db();
  if (!db.exec("DELETE FROM kept_file_send_file; DELETE FROM kept_file_send;")) std::abort();
  fill_rows(db, in);
  auto sends = read_unsent_send_rows(db, folder());
  if (!sends) std::abort();
  for (const auto& send : *sends)
    if (send.files.empty()) std::abort();
  return 0;
}
