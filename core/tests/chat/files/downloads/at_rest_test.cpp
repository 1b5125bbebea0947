// Kept copies of encrypted attachments, sealed under the local at-rest key: ranges
// decrypt only what they cover, a changed copy is refused, a clear copy from before is
// sealed once its digest is the message's.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "chat/files/at_rest.h"
#include "chat/files/encrypted_fetch.h"
#include "seal.h"
#include "support/temp_dir.h"

namespace murmelo::core {
namespace {

namespace fs = std::filesystem;
using test::sha256_of;

const json::Uuid kUpload = *json::Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");
// Differs from kUpload in the first byte only, 0x1c against 0x0b.
const json::Uuid kOther = *json::Uuid::parse("1c8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");

std::array<std::uint8_t, 32> local_key(std::uint8_t seed) {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed + i);
  return k;
}

FileKey key_for(const json::Uuid& upload, std::uint8_t seed = 1) { return *derive_at_rest_key(local_key(seed), upload); }

// The i / 7 term keeps the chunks different. With i * 131 alone the pattern would repeat every 256
// bytes, every full 65536-byte chunk would be equal, and a range read from the wrong chunk would
// pass.
std::string plain_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

std::string read_all(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk when the
// function returns.
void write_all(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes; }

StagedSource staged(const std::string& bytes) { return StagedSource::bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())); }

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

struct KeptTest : ::testing::Test {
  vy::testing::TempDir tmp;
  // Three full chunks and a short fourth one: 197842 bytes, which seal to 11 + 4 * 16 + 197842 =
  // 197917.
  const std::string plain = plain_of(3 * 65536 + 1234);
  fs::path path() const { return tmp / (kUpload.to_string() + ".mp4"); }
  // There are three outcomes to tell apart: an error for a file that is refused, success with an
  // empty optional when there is no file, and success with a copy. Hence the tests' double check
  // of copy && *copy.
  Result<std::optional<KeptCopy>> check(const FileKey& key) { return check_kept_copy(path(), key, plain.size(), sha256_of(plain)); }
};

TEST(AtRestKey, IsBoundToTheLocalKeyAndTheUpload) {
  EXPECT_EQ(key_for(kUpload), key_for(kUpload));
  EXPECT_NE(key_for(kUpload), key_for(kOther));
  EXPECT_NE(key_for(kUpload, 1), key_for(kUpload, 2));
  EXPECT_NE(key_for(kUpload), FileKey{});
}

TEST(AtRestSize, EveryChunkingMapsBackAndOtherLengthsAreNoFile) {
  // The sealed length is an 11-byte header plus 16 bytes for each chunk of up to 65536 bytes, and
  // an empty file still has one chunk. The sizes sit on both sides of each chunk boundary.
  for (std::uint64_t n : {0ull, 1ull, 65535ull, 65536ull, 65537ull, 131072ull, 3ull * 65536 + 1234}) {
    EXPECT_EQ(plain_size_of(expected_encrypted_size(n)), n) << n;
  }
  // 26 is one byte short of the smallest file, 11 + 16. The last two end in a second record that
  // is too short for its 16 bytes, or that holds no plaintext, which only an empty file may have.
  for (std::uint64_t bad : {0ull, 11ull, 26ull, 11ull + 65552 + 15, 11ull + 65552 + 16}) {
    EXPECT_FALSE(plain_size_of(bad)) << bad;
  }
}

TEST_F(KeptTest, RangesDecryptAcrossChunkBoundariesAndNoPlaintextIsOnDisk) {
  const fs::path source = tmp / "source.bin";
  write_all(source, plain);
  ASSERT_TRUE(keep_sealed_copy(StagedSource::path(source), path(), key_for(kUpload)));
  const std::string on_disk = read_all(path());
  EXPECT_EQ(on_disk.size(), expected_encrypted_size(plain.size()));
  // The samples come from the start, from across the first chunk boundary and from inside the
  // third chunk.
  for (std::size_t at : {0u, 65530u, 150000u}) EXPECT_EQ(on_disk.find(plain.substr(at, 48)), std::string::npos) << at;
  for (const auto& e : fs::directory_iterator(tmp.path())) EXPECT_FALSE(e.path().filename().string().starts_with("."));

  auto copy = check(key_for(kUpload));
  ASSERT_TRUE(copy && *copy);
  EXPECT_EQ((*copy)->size, plain.size());
  struct Case {
    std::uint64_t start, length;
  };
  // In order: inside one chunk, across a boundary, exactly chunk 1, then the last byte of chunk 1
  // with all of chunk 2 and the first byte of chunk 3. The fifth asks for 100 bytes where 5 are
  // left and gets 5, just as substr cuts it.
  const Case cases[] = {{0, 10}, {65530, 20}, {65536, 65536}, {2 * 65536 - 1, 65538}, {plain.size() - 5, 100}, {0, plain.size()}};
  for (const auto& c : cases) {
    auto got = read_kept_range(**copy, c.start, c.length);
    ASSERT_TRUE(got) << c.start;
    EXPECT_EQ(text(*got), plain.substr(c.start, c.length)) << c.start << "+" << c.length;
  }
  // A range that starts at the end is an empty success, not an error.
  auto past = read_kept_range(**copy, plain.size(), 10);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->empty());
}

TEST_F(KeptTest, AChangedChunkIsRefusedWhereItIsReadAndAWrongKeyOpensNothing) {
  ASSERT_TRUE(keep_sealed_copy(staged(plain), path(), key_for(kUpload)));
  std::string bytes = read_all(path());
  bytes[11 + 65552 + 100] ^= 0x40;  // inside chunk 1
  write_all(path(), bytes);
  // The check still accepts this copy: damage in a middle chunk shows only when that chunk is
  // read.
  auto copy = check(key_for(kUpload));
  ASSERT_TRUE(copy && *copy);
  EXPECT_TRUE(read_kept_range(**copy, 0, 1000));
  // Bytes 65000 to 65999 run past 65536 into the changed chunk, so the whole range is refused,
  // including the part that lies in intact chunk 0.
  auto refused = read_kept_range(**copy, 65000, 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(client_error_code(refused.error()), "e2e.file_damaged");
  // Drops the output, since only the error of a full pass over the copy matters here.
  struct Null final : file_crypto::ByteSink {
    std::expected<void, std::error_code> write(std::span<const std::uint8_t>) override { return {}; }
    std::expected<void, std::error_code> flush() override { return {}; }
  } sink;
  EXPECT_EQ(client_error_code(decrypt_kept_copy(**copy, sink).error()), "e2e.file_damaged");

  // Another upload's key (a copy renamed to this id) is not the message's file: removed.
  ASSERT_TRUE(keep_sealed_copy(staged(plain), path(), key_for(kOther)));
  auto other = check(key_for(kUpload));
  ASSERT_FALSE(other);
  EXPECT_EQ(client_error_code(other.error()), "e2e.file_damaged");
  EXPECT_FALSE(fs::exists(path()));
  // The refusal removed the file, so the second check finds none and succeeds with an empty
  // optional; a caller can then fetch again.
  auto none = check(key_for(kUpload));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(KeptTest, AClearCopyFromBeforeIsSealedAndAStrangerIsRemoved) {
  write_all(path(), plain);
  auto copy = check(key_for(kUpload));
  ASSERT_TRUE(copy && *copy);
  // The copy comes back with its key set, because the check replaced the clear file by a sealed
  // one before returning.
  ASSERT_TRUE((*copy)->key);
  EXPECT_EQ(read_all(path()).size(), expected_encrypted_size(plain.size()));
  EXPECT_EQ(read_all(path()).find(plain.substr(0, 48)), std::string::npos);
  auto back = read_kept_range(**copy, 0, plain.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(text(*back), plain);

  // 5007 bytes match neither the clear length, 197842, nor the sealed one, 197917.
  write_all(path(), plain.substr(0, 5000) + "changed");
  auto stranger = check(key_for(kUpload));
  ASSERT_FALSE(stranger);
  EXPECT_EQ(client_error_code(stranger.error()), "e2e.file_damaged");
  EXPECT_FALSE(fs::exists(path()));
}

}  // namespace
}  // namespace murmelo::core
