// The reader of the encrypted attachment format: what it opens, what it refuses, and
// that a refused or failed file leaves nothing behind.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <csignal>
#include <sys/resource.h>

#include "chat/files/at_rest.h"
#include "chat/files/encrypted_fetch.h"
#include "chat/files/file_decrypt.h"
#include "seal.h"
#include "support/temp_dir.h"

namespace murmelo::core {
namespace {

namespace fs = std::filesystem;
using test::seal;
using test::sha256_of;

const FileKey kKey = [] {
  FileKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return k;
}();

// Differs from kKey, so a copy that opens under this key was really sealed again and not just
// moved into place.
const FileKey kAtRest = [] {
  FileKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(200 - i);
  return k;
}();

// The pattern repeats every 256 bytes, so all full chunks of a plaintext are equal. The
// swapped-records case below depends on this.
std::string plain_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + 5);
  return s;
}

// A sink that keeps what it is given.
class StringSink final : public file_crypto::ByteSink {
 public:
  std::string out;
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> b) override {
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }
};

// Runs the reader over `file`; the plaintext, or the error's detail.
std::expected<std::string, std::string> open(const std::string& file, std::uint64_t size, const FileDigest& digest) {
  // The source is a view of the caller's string and reads it without a conversion of the bytes.
  file_crypto::MemorySource in(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  StringSink sink;
  auto r = file_crypto::decrypt_stream(in, sink, kKey, size, digest);
  // Returns the detail rather than the error code, so that the tests can tell one reason for
  // refusal from another.
  if (!r) return std::unexpected(r.error().detail);
  return sink.out;
}

TEST(DecryptStream, OpensEveryChunkingOfThePlaintext) {
  for (std::size_t n : {0u, 1u, 65535u, 65536u, 65537u, 3u * 65536u + 5u}) {
    const std::string plain = plain_of(n);
    const std::string file = seal(kKey, plain);
    EXPECT_EQ(file.size(), expected_encrypted_size(n)) << n;
    auto got = open(file, n, sha256_of(plain));
    ASSERT_TRUE(got) << n << ": " << got.error();
    EXPECT_EQ(*got, plain);
  }
  // An empty plaintext still has one record, 11 + 16 = 27 bytes. One byte over a chunk costs a
  // second record: 11 + 65537 + 2 * 16 = 65580.
  EXPECT_EQ(expected_encrypted_size(0), 27u);
  EXPECT_EQ(expected_encrypted_size(65537), 65580u);
}

TEST(DecryptStream, RefusesChangedCutReorderedAndMislabelledFiles) {
  const std::string plain = plain_of(2 * 65536 + 100);
  const std::string file = seal(kKey, plain);
  const auto digest = sha256_of(plain);
  // A full record is 65536 bytes of data and 16 more, and the first one starts after the 11-byte
  // header.
  const std::size_t rec = 65552;
  std::string flipped = file;
  // Offset 70000 after the header lies in the second record, so the first one still opens before
  // the reader meets the damage.
  flipped[11 + 70000] ^= 0x01;
  // Both swapped records hold the same plaintext, so the digest and the size would still match.
  // Only a check that ties each record to its position can refuse this file.
  std::string swapped = file.substr(0, 11) + file.substr(11 + rec, rec) + file.substr(11, rec) + file.substr(11 + 2 * rec);
  // The two records left are unchanged, so the reader has to notice that the final one is missing.
  std::string cut_after_full = file.substr(0, 11 + 2 * rec);
  std::string appended = file + file.substr(11, 40);
  std::string wrong_magic = "VYE2" + file.substr(4);
  struct Case {
    const char* name;
    std::string file;
    std::uint64_t size;
    FileDigest digest;
    std::string detail;
  };
  // Ten bytes are less than a header, while eleven are a header without any record, hence the
  // different details. A size that is too small is caught as soon as the plaintext exceeds it; one
  // that is too large shows only at the end, with the same detail as a wrong digest.
  const Case cases[] = {
      {"bit flipped", flipped, plain.size(), digest, "changed, reordered or cut short"},
      {"records swapped", swapped, plain.size(), digest, "changed, reordered or cut short"},
      {"cut after a full record", cut_after_full, plain.size(), digest, "changed, reordered or cut short"},
      {"record appended", appended, plain.size(), digest, "changed, reordered or cut short"},
      {"header only", file.substr(0, 11), plain.size(), digest, "cut short"},
      {"ten bytes", file.substr(0, 10), plain.size(), digest, "not an encrypted file"},
      {"wrong magic", wrong_magic, plain.size(), digest, "not an encrypted file"},
      {"smaller size", file, plain.size() - 1, digest, "larger than the message says"},
      {"larger size", file, plain.size() + 1, digest, "does not match the message"},
      {"wrong digest", file, plain.size(), sha256_of("other"), "does not match the message"},
  };
  for (const auto& c : cases) {
    auto got = open(c.file, c.size, c.digest);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.detail) << c.name;
  }
}

TEST(DecryptFile, PutsTheCopyInPlaceOrLeavesNothing) {
  vy::testing::TempDir tmp;
  const std::string plain = plain_of(70000);
  const fs::path down = tmp / "blob.down";
  std::ofstream(down, std::ios::binary) << seal(kKey, plain);
  const fs::path dest = tmp / "copy.pdf";
  std::ofstream(dest) << "old";

  // Builds a new job for every call, because decrypt_file takes it by value and some calls move it
  // in.
  auto job = [&](std::uint64_t size) {
    FileDecryptJob j;
    j.source = down;
    j.destination = dest;
    j.key = kKey;
    j.sha256 = sha256_of(plain);
    j.size = size;
    j.at_rest = kAtRest;
    return j;
  };
  // The blob itself is intact; only the size claimed for it is 5 bytes too large. The refusal must
  // leave the earlier copy as it was.
  auto refused = decrypt_file(job(plain.size() + 5));
  ASSERT_FALSE(refused);
  EXPECT_EQ(client_error_code(refused.error()), "e2e.file_damaged");
  std::stringstream kept;
  kept << std::ifstream(dest).rdbuf();
  EXPECT_EQ(kept.str(), "old");

  ASSERT_TRUE(decrypt_file(job(plain.size())));
  // The copy is sealed under the at-rest key, never the plaintext.
  std::stringstream copy;
  copy << std::ifstream(dest, std::ios::binary).rdbuf();
  EXPECT_EQ(copy.str().size(), expected_encrypted_size(plain.size()));
  EXPECT_EQ(copy.str().find(plain.substr(1000, 64)), std::string::npos);
  // Describes the copy by hand, without check_kept_copy, so this tests only what decrypt_file
  // wrote.
  KeptCopy sealed;
  sealed.path = dest;
  sealed.size = plain.size();
  sealed.key = kAtRest;
  StringSink opened;
  ASSERT_TRUE(decrypt_kept_copy(sealed, opened));
  EXPECT_EQ(opened.out, plain);
  std::size_t entries = 0;
  // A name with a leading dot counts as 100, so a single temporary file left behind would give 102
  // instead of 2.
  for (auto& e : fs::directory_iterator(tmp.path())) entries += e.path().filename().string().starts_with(".") ? 100 : 1;
  EXPECT_EQ(entries, 2u);  // blob.down and copy.pdf, no temporary file

  // A local failure is not a damaged file.
  FileDecryptJob missing = job(plain.size());
  missing.source = tmp / "gone.down";
  EXPECT_EQ(client_error_code(decrypt_file(std::move(missing)).error()), "e2e.file");
  // The destination's folder is not created on the way; its absence is a local error.
  FileDecryptJob no_folder = job(plain.size());
  no_folder.destination = tmp / "no" / "such" / "copy.pdf";
  EXPECT_EQ(client_error_code(decrypt_file(std::move(no_folder)).error()), "e2e.file");
}

TEST(DecryptFile, ADiskThatFailsIsALocalErrorNotADamagedFile) {
  vy::testing::TempDir tmp;
  const std::string plain = plain_of(200000);
  const fs::path down = tmp / "blob.down";
  // The blob, 200075 bytes, is written before the limit goes down, as it would not fit under it
  // either.
  std::ofstream(down, std::ios::binary) << seal(kKey, plain);
  FileDecryptJob j;
  j.source = down;
  j.destination = tmp / "copy.bin";
  j.key = kKey;
  j.sha256 = sha256_of(plain);
  j.size = plain.size();
  j.at_rest = kAtRest;
  // Files of this process may not grow past 64 KiB: the copy's writes fail as on a full disk.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The signal is
  // ignored because its default action would end the process; ignored, it lets the write return an
  // error.
  small.rlim_cur = 65536;
  setrlimit(RLIMIT_FSIZE, &small);
  auto r = decrypt_file(std::move(j));
  // Limit and handler are restored before the first check, since a failed ASSERT would return with
  // both still changed for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(client_error_code(r.error()), "e2e.file");
  EXPECT_FALSE(fs::exists(tmp / "copy.bin"));
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // only the blob: the temporary copy is gone
}

TEST(DecryptedCopyName, KeepsAShortPlainExtension) {
  const Uuid u = *Uuid::parse("0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e6f");
  const fs::path dir = "/x";
  // The extension keeps its case, and only the last one counts. For a name that ends in "..", an
  // extension that is too long or a name without one, the id stands alone.
  EXPECT_EQ(e2e_file_cache_path(dir, "a.PDF", u), dir / (u.to_string() + ".PDF"));
  EXPECT_EQ(e2e_file_cache_path(dir, "a.tar.gz", u), dir / (u.to_string() + ".gz"));
  EXPECT_EQ(e2e_file_cache_path(dir, "../../x.sh/..", u), dir / u.to_string());
  EXPECT_EQ(e2e_file_cache_path(dir, "a.verylongextension", u), dir / u.to_string());
  EXPECT_EQ(e2e_file_cache_path(dir, "noext", u), dir / u.to_string());
}

}  // namespace
}  // namespace murmelo::core
