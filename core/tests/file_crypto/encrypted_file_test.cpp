#include <gtest/gtest.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "file_crypto/encrypt_staged.h"
#include "file_crypto/encrypted_file.h"

namespace murmelo::core {
namespace {

using namespace file_crypto;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Keeps what is written; with `room` set, takes that many bytes and then fails, as a
// full disk does.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::size_t room = SIZE_MAX) : room_(room) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> b) override {
    if (b.size() > room_) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
    bytes.insert(bytes.end(), b.begin(), b.end());
    room_ -= b.size();
    return {};
  }
  std::expected<void, std::error_code> flush() override {
    ++flushes;
    return {};
  }
  Bytes bytes;
  int flushes = 0;

 private:
  std::size_t room_;
};

FileKey test_key() {
  FileKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
  return k;
}
const NoncePrefix kPrefix = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6};

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

Digest sha(const Bytes& b) {
  Digest d{};
  SHA256(b.data(), b.size(), d.data());
  return d;
}

std::string hex(std::span<const std::uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

Bytes seal(const Bytes& plain, const FileKey& key = test_key()) {
  MemorySource in(plain);
  VectorSink out;
  auto sealed = seal_stream(in, out, key, kPrefix);
  EXPECT_TRUE(sealed.has_value());
  EXPECT_EQ(out.flushes, 1);
  return out.bytes;
}

std::expected<Bytes, OpenFailure> open(const Bytes& file, std::uint64_t size, const Digest& digest,
                                       const FileKey& key = test_key()) {
  MemorySource in(file);
  VectorSink out;
  auto r = decrypt_stream(in, out, key, size, digest);
  if (!r) return std::unexpected(r.error());
  return out.bytes;
}

// Worked by hand from the layout with an independent AES-GCM implementation.
TEST(EncryptedFileFormat, KnownAnswers) {
  EXPECT_EQ(hex(seal({})), "56594531a0a1a2a3a4a5a64d34eaed9250e09e52907c89588102a2");
  EXPECT_EQ(hex(seal({'a', 'b', 'c'})), "56594531a0a1a2a3a4a5a616032a1ea4c965a13e2ddff90da0ed13561c25");
  Bytes big = seal(pattern(65537));
  ASSERT_EQ(big.size(), 65580u);
  EXPECT_EQ(hex(sha(big)), "953c37b115af2f40df09007db7f75182985344adb7208c99fdacbd34ca59093e");
}

TEST(EncryptedFileFormat, SizesFollowTheChunking) {
  struct Case {
    std::size_t plain;
    std::size_t file;
  };
  for (auto c : {Case{0, 27}, Case{1, 28}, Case{65536, 65563}, Case{65537, 65580}, Case{131072, 131115}}) {
    SCOPED_TRACE(c.plain);
    const Bytes plain = pattern(c.plain);
    MemorySource in(plain);
    VectorSink out;
    auto sealed = seal_stream(in, out, test_key(), kPrefix);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(out.bytes.size(), c.file);
    EXPECT_EQ(sealed->encrypted_size, c.file);
    EXPECT_EQ(sealed->size, c.plain);
    EXPECT_EQ(encrypted_size_for(c.plain), c.file);
    EXPECT_EQ(sealed->sha256, sha(pattern(c.plain)));
    auto back = open(out.bytes, c.plain, sha(pattern(c.plain)));
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, pattern(c.plain));
  }
}

// A stream that hands out its bytes a few at a time, never all at once.
class TrickleSource final : public ByteSource {
 public:
  explicit TrickleSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min({out.size(), bytes_.size(), std::size_t{40000}});
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_ = bytes_.subspan(n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The format written out chunk by chunk, to hold the sealing against.
Bytes reference_seal(const Bytes& plain) {
  Bytes f = {'V', 'Y', 'E', '1'};
  f.insert(f.end(), kPrefix.begin(), kPrefix.end());
  ChunkCipher cipher(test_key(), kPrefix);
  std::size_t at = 0;
  for (std::uint32_t i = 0;; ++i) {
    const std::size_t n = std::min(kChunkBytes, plain.size() - at);
    const bool last = at + n == plain.size();
    Bytes chunk(plain.begin() + static_cast<std::ptrdiff_t>(at), plain.begin() + static_cast<std::ptrdiff_t>(at + n));
    std::array<std::uint8_t, kTagBytes> tag{};
    EXPECT_TRUE(cipher.seal(i, last, chunk, tag));
    f.insert(f.end(), chunk.begin(), chunk.end());
    f.insert(f.end(), tag.begin(), tag.end());
    at += n;
    if (last) return f;
  }
}

// Past the first MiB (from a stream, past its first read of an eighth of a MiB) the
// cipher runs beside the digest, and a stream is read on a third thread into a ring
// of such reads, a MiB; the plaintext ends on a read, a lap of the ring or anywhere
// between, from memory or from a stream.
TEST(EncryptedFileFormat, LargeFilesSealAsChunkByChunk) {
  constexpr std::size_t mib = 1024 * 1024;
  for (std::size_t n : {mib / 8 - 1, mib / 8, mib / 8 + 1, mib / 4 - 1, mib / 4, mib / 4 + 1, mib - 1, mib, mib + 1,
                        mib + mib / 8, mib + mib / 8 + 1, 2 * mib, 3 * mib + kChunkBytes + 5}) {
    SCOPED_TRACE(n);
    const Bytes plain = pattern(n);
    const Bytes expected = reference_seal(plain);
    MemorySource memory(plain);
    TrickleSource stream(plain);
    for (ByteSource* in : {static_cast<ByteSource*>(&memory), static_cast<ByteSource*>(&stream)}) {
      VectorSink out;
      auto sealed = seal_stream(*in, out, test_key(), kPrefix);
      ASSERT_TRUE(sealed.has_value()) << sealed.error();
      EXPECT_TRUE(out.bytes == expected);
      EXPECT_EQ(sealed->sha256, sha(plain));
      EXPECT_EQ(sealed->size, n);
      EXPECT_EQ(sealed->encrypted_size, expected.size());
      EXPECT_EQ(out.flushes, 1);
    }
    auto back = open(expected, n, sha(plain));
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_TRUE(*back == plain);
  }
}

// Files past the first MiB, whose digest runs beside the cipher, hold to answers
// worked out from the layout with an independent AES-GCM, whether the plaintext
// lies in memory, trickles in from a stream or is read from a file; the reader
// gives the plaintext back.
TEST(EncryptedFileFormat, KnownAnswersPastTheFirstMiB) {
  struct Case {
    std::size_t plain;
    std::size_t file;
    const char* file_sha256;
    const char* plain_sha256;
  };
  const Case cases[] = {
      {2 * 1024 * 1024, 2097675, "b2bd309007c503c37e04cb4227ab43e08f4ab4625d6b1e1526f6049bbbaabeab",
       "c1b153e61d7d7835c625cc3077b85c18808a8c0f6e6b157b9bfc4546b5a34abb"},
      {3 * 1024 * 1024 + 65536 + 5, 3212080, "e2932b87d8e2392a884404347d1e08270bb92a0e4890b5c98ab3d4f25604cde7",
       "139776fe7388583bd5ed67024ecb4a7930cac5333b860434beb45805601faeb3"},
  };
  const fs::path file = fs::temp_directory_path() / ("vy-known-answers-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    const Bytes plain = pattern(c.plain);
    {
      std::ofstream f(file, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    MemorySource memory(plain);
    TrickleSource stream(plain);
    FdSource on_disk(fd);
    for (ByteSource* in : {static_cast<ByteSource*>(&memory), static_cast<ByteSource*>(&stream),
                           static_cast<ByteSource*>(&on_disk)}) {
      VectorSink out;
      auto sealed = seal_stream(*in, out, test_key(), kPrefix);
      ASSERT_TRUE(sealed.has_value()) << sealed.error();
      EXPECT_EQ(out.bytes.size(), c.file);
      EXPECT_EQ(hex(sha(out.bytes)), c.file_sha256);
      EXPECT_EQ(hex(sealed->sha256), c.plain_sha256);
      auto back = open(out.bytes, c.plain, sealed->sha256);
      ASSERT_TRUE(back.has_value()) << back.error().display();
      EXPECT_TRUE(*back == plain);
    }
    ::close(fd);
  }
  fs::remove(file);
}

// A source that fails once `good` bytes are read, as a disk or a vanished mount does,
// or throws there, as a source out of memory does.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::span<const std::uint8_t> bytes, std::size_t good, bool throws = false)
      : bytes_(bytes), good_(good), throws_(throws) {}
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> out) override {
    if (good_ == 0 && throws_) throw std::bad_alloc();
    if (good_ == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    const std::size_t n = std::min({out.size(), bytes_.size(), good_});
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_ = bytes_.subspan(n);
    good_ -= n;
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t good_;
  bool throws_;
};

// A read or a write failing anywhere in a file, in the first MiB or past it while
// the other threads are busy, is the seal's failure: never flushed as done, and what
// was written does not open as a whole file.
TEST(EncryptedFileFormat, FailuresMidFileAreErrors) {
  constexpr std::size_t mib = 1024 * 1024;
  const Bytes plain = pattern(3 * mib + 5);
  const std::size_t whole = encrypted_size_for(plain.size());
  auto written_opens = [&](const Bytes& written) { return open(written, plain.size(), sha(plain)).has_value(); };

  for (std::size_t good : {std::size_t{0}, std::size_t{100}, mib / 8, mib / 8 + 1, mib / 4, mib / 4 + 1, mib - 1,
                           mib, mib + 1, 2 * mib + 70000, plain.size() - 1}) {
    SCOPED_TRACE(testing::Message() << "read fails after " << good);
    FailingSource in(plain, good);
    VectorSink out;
    auto sealed = seal_stream(in, out, test_key(), kPrefix);
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(sealed.error(), std::make_error_code(std::errc::io_error).message());
    EXPECT_EQ(out.flushes, 0);
    EXPECT_FALSE(written_opens(out.bytes));
  }
  for (std::size_t room : {std::size_t{0}, kHeaderBytes, kHeaderBytes + kRecordBytes, mib + 40, 2 * mib, whole - 1}) {
    SCOPED_TRACE(testing::Message() << "write fails after " << room);
    for (bool from_memory : {true, false}) {
      MemorySource memory(plain);
      TrickleSource stream(plain);
      VectorSink out(room);
      auto sealed = seal_stream(from_memory ? static_cast<ByteSource&>(memory) : stream, out, test_key(), kPrefix);
      ASSERT_FALSE(sealed.has_value());
      EXPECT_EQ(sealed.error(), std::make_error_code(std::errc::no_space_on_device).message());
      EXPECT_EQ(out.flushes, 0);
      EXPECT_FALSE(written_opens(out.bytes));
    }
  }
}

// A device that is full, written to through a real descriptor.
TEST(EncryptedFileFormat, AFullDeviceFailsTheSeal) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const Bytes plain = pattern(2 * 1024 * 1024);
  MemorySource in(plain);
  FdSink out(fd);
  auto sealed = seal_stream(in, out, test_key(), kPrefix);
  ::close(fd);
  ASSERT_FALSE(sealed.has_value());
  EXPECT_EQ(sealed.error(), std::make_error_code(std::errc::no_space_on_device).message());
}

// Every change is refused alike in a short file and in one past the first MiB, which
// is opened on a thread beside the digest.
TEST(EncryptedFileFormat, ChangedFilesAreRefused) {
  for (std::size_t length : {std::size_t{3 * 65536 + 100}, std::size_t{2 * 1024 * 1024 + 100}}) {
  SCOPED_TRACE(testing::Message() << "a file of " << length << " bytes");
  const Bytes plain = pattern(length);
  const Digest digest = sha(plain);
  const Bytes good = seal(plain);
  auto record = [&](std::size_t i) { return kHeaderBytes + i * kRecordBytes; };

  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t size;
    const char* detail;
  };
  std::vector<Case> cases;
  {
    Bytes f = good;
    f[record(1) + 10] ^= 0x01;
    cases.push_back({"a flipped bit", f, plain.size(), "changed, reordered or cut short"});
  }
  {
    Bytes f = good;
    f[f.size() - 1] ^= 0x80;
    cases.push_back({"a flipped tag bit", f, plain.size(), "changed, reordered or cut short"});
  }
  {
    Bytes f = good;
    std::swap_ranges(f.begin() + static_cast<long>(record(0)), f.begin() + static_cast<long>(record(1)),
                     f.begin() + static_cast<long>(record(1)));
    cases.push_back({"two records swapped", f, plain.size(), "changed, reordered or cut short"});
  }
  cases.push_back({"cut after a full record", Bytes(good.begin(), good.begin() + static_cast<long>(record(2))),
                   plain.size(), "changed, reordered or cut short"});
  {
    Bytes f = good;
    f.insert(f.end(), good.begin() + static_cast<long>(record(0)), good.begin() + static_cast<long>(record(1)));
    cases.push_back({"a record appended", f, plain.size(), "changed, reordered or cut short"});
  }
  {
    Bytes f = good;
    f.push_back(0);
    cases.push_back({"one byte appended", f, plain.size(), "changed, reordered or cut short"});
  }
  cases.push_back({"the header alone", Bytes(good.begin(), good.begin() + 11), plain.size(), "cut short"});
  cases.push_back({"a short record", Bytes(good.begin(), good.begin() + 20), plain.size(), "cut short"});
  cases.push_back({"ten bytes", Bytes(good.begin(), good.begin() + 10), plain.size(), "not an encrypted file"});
  {
    Bytes f = good;
    f[3] = '2';
    cases.push_back({"another magic", f, plain.size(), "not an encrypted file"});
  }
  cases.push_back({"a smaller size", good, plain.size() - 1, "larger than the message says"});
  cases.push_back({"a larger size", good, plain.size() + 1, "does not match the message"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = open(c.file, c.size, digest);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, OpenFailure::Kind::malformed);
    EXPECT_EQ(r.error().detail, c.detail);
  }

  Digest other = digest;
  other[0] ^= 1;
  auto wrong_digest = open(good, plain.size(), other);
  ASSERT_FALSE(wrong_digest.has_value());
  EXPECT_EQ(wrong_digest.error().detail, "does not match the message");

  FileKey wrong = test_key();
  wrong[31] ^= 1;
  auto wrong_key = open(good, plain.size(), digest, wrong);
  ASSERT_FALSE(wrong_key.has_value());
  EXPECT_EQ(wrong_key.error().detail, "changed, reordered or cut short");
  }
}

TEST(EncryptedFileFormat, NoPlaintextIsWrittenPastAFailingRecord) {
  // The second record of a short file, and the twentieth of one opened beside its digest.
  for (auto [length, bad] : {std::pair<std::size_t, std::size_t>{2 * 65536 + 5, 1}, {40 * 65536 + 5, 20}}) {
    SCOPED_TRACE(testing::Message() << "record " << bad << " of " << length << " bytes");
    const Bytes plain = pattern(length);
    Bytes f = seal(plain);
    f[kHeaderBytes + bad * kRecordBytes + 3] ^= 0x10;
    MemorySource in(f);
    VectorSink out;
    ASSERT_FALSE(decrypt_stream(in, out, test_key(), plain.size(), sha(plain)).has_value());
    EXPECT_EQ(out.bytes, Bytes(plain.begin(), plain.begin() + static_cast<long>(bad * 65536)));
  }
}

// A read or a write failing anywhere while a long file opens is a storage failure, and
// the output is never flushed as done.
TEST(EncryptedFileFormat, FailuresMidOpenAreStorageFailures) {
  constexpr std::size_t mib = 1024 * 1024;
  const Bytes plain = pattern(3 * mib + 5);
  const Bytes file = seal(plain);
  for (std::size_t good : {std::size_t{5}, kHeaderBytes + kRecordBytes, mib, 2 * mib + 70000, file.size() - 1}) {
    SCOPED_TRACE(testing::Message() << "read fails after " << good);
    FailingSource in(file, good);
    VectorSink out;
    auto r = decrypt_stream(in, out, test_key(), plain.size(), sha(plain));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, OpenFailure::Kind::storage);
    EXPECT_EQ(out.flushes, 0);
  }
  for (std::size_t room : {std::size_t{0}, std::size_t{65536}, mib + 40, plain.size() - 1}) {
    SCOPED_TRACE(testing::Message() << "write fails after " << room);
    MemorySource in(file);
    VectorSink out(room);
    auto r = decrypt_stream(in, out, test_key(), plain.size(), sha(plain));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, OpenFailure::Kind::storage);
    EXPECT_EQ(out.flushes, 0);
  }
  MemorySource in(file);
  VectorSink out;
  ASSERT_TRUE(decrypt_stream(in, out, test_key(), plain.size(), sha(plain)).has_value());
  EXPECT_EQ(out.bytes, plain);
  EXPECT_EQ(out.flushes, 1);
}

// Past the first MiB the sink is written on the opening thread: a sink that throws
// there throws from the open, as it does from a short file, and ends nothing else.
// A sink that throws once a write would pass its room, as a growing buffer does when
// memory runs out.
class ThrowingSink final : public ByteSink {
 public:
  explicit ThrowingSink(std::size_t room) : room_(room) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> b) override {
    if (b.size() > room_) throw std::bad_alloc();
    room_ -= b.size();
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }

 private:
  std::size_t room_;
};

// What throws on one of the threads of a long file's seal or open throws from the call,
// as on the caller's thread, and never ends the process.
TEST(EncryptedFileFormat, ASourceOrSinkThatThrowsMidwayThrowsFromTheCall) {
  for (std::size_t length : {std::size_t{3 * 65536}, std::size_t{40 * 65536 + 5}}) {
    SCOPED_TRACE(testing::Message() << length << " bytes");
    const Bytes plain = pattern(length);
    const Bytes file = seal(plain);
    for (std::size_t chunks : {0, 2, 39}) {
      if (chunks >= length / 65536) continue;
      SCOPED_TRACE(testing::Message() << "open, sink throws after " << chunks << " chunks");
      MemorySource in(file);
      ThrowingSink out(chunks * 65536);
      EXPECT_THROW((void)decrypt_stream(in, out, test_key(), plain.size(), sha(plain)), std::bad_alloc);
    }
  }
  constexpr std::size_t mib = 1024 * 1024;
  const Bytes plain = pattern(3 * mib + 5);
  for (std::size_t room : {std::size_t{0}, kHeaderBytes + 1, mib + 40, 2 * mib, plain.size()}) {
    SCOPED_TRACE(testing::Message() << "seal, sink throws past " << room);
    TrickleSource in(plain);
    ThrowingSink out(room);
    EXPECT_THROW((void)seal_stream(in, out, test_key(), kPrefix), std::bad_alloc);
  }
  for (std::size_t good : {std::size_t{0}, std::size_t{100}, mib + 1, 2 * mib + 70000}) {
    SCOPED_TRACE(testing::Message() << "seal, source throws after " << good);
    FailingSource in(plain, good, true);
    VectorSink out;
    EXPECT_THROW((void)seal_stream(in, out, test_key(), kPrefix), std::bad_alloc);
    EXPECT_EQ(out.flushes, 0);
  }
}

class EncryptStagedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vy-file-crypto-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static Bytes read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir_;
};

TEST_F(EncryptStagedFile, SealsMemoryAndPathSourcesAlike) {
  const Bytes plain = pattern(200000);
  {
    std::ofstream f(dir_ / "plain.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  auto a = encrypt_staged_file(StagedSource::bytes(plain), dir_ / "a.up", test_key());
  auto b = encrypt_staged_file(StagedSource::path(dir_ / "plain.bin"), dir_ / "b.up", test_key());
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->sha256, sha(plain));
  EXPECT_EQ(a->sha256, b->sha256);
  EXPECT_EQ(a->size, plain.size());
  EXPECT_EQ(a->encrypted_size, encrypted_size_for(plain.size()));
  EXPECT_EQ(fs::file_size(dir_ / "a.up"), a->encrypted_size);
  // A fresh prefix each time: the same plaintext and key never give the same file.
  EXPECT_NE(read(dir_ / "a.up"), read(dir_ / "b.up"));
  for (const char* name : {"a.up", "b.up"}) {
    auto back = open(read(dir_ / name), plain.size(), sha(plain));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, plain);
  }
}

// The disk refusing more bytes partway (here the file size limit) fails the seal of
// a file on disk and of one in memory; the part written does not open as whole.
TEST_F(EncryptStagedFile, AWriteFailingMidFileIsAFailure) {
  constexpr rlim_t limit = 1024 * 1024 + 100;
  const Bytes plain = pattern(3 * 1024 * 1024);
  {
    std::ofstream f(dir_ / "plain.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  ASSERT_TRUE(before.rlim_max == RLIM_INFINITY || before.rlim_max > limit);
  // Past the limit a write fails with EFBIG once this signal is ignored.
  auto* const handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = limit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto from_memory = encrypt_staged_file(StagedSource::bytes(plain), dir_ / "a.up", test_key());
  auto from_disk = encrypt_staged_file(StagedSource::path(dir_ / "plain.bin"), dir_ / "b.up", test_key());
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, handler);

  for (const auto* r : {&from_memory, &from_disk}) {
    ASSERT_FALSE(r->has_value());
    EXPECT_EQ(r->error(), ClientError::code("e2e.file"));
  }
  for (const char* name : {"a.up", "b.up"}) {
    SCOPED_TRACE(name);
    EXPECT_LE(fs::file_size(dir_ / name), limit);
    EXPECT_FALSE(open(read(dir_ / name), plain.size(), sha(plain)).has_value());
  }
}

TEST_F(EncryptStagedFile, LocalFailuresAnswerE2eFile) {
  std::ofstream(dir_ / "exists.up") << "x";
  struct Case {
    const char* name;
    StagedSource source;
    fs::path output;
  };
  const Case cases[] = {
      {"the output exists", StagedSource::bytes({1, 2, 3}), dir_ / "exists.up"},
      {"the source vanished", StagedSource::path(dir_ / "gone.bin"), dir_ / "c.up"},
      {"the source is a folder", StagedSource::path(dir_), dir_ / "d.up"},
      {"no such output folder", StagedSource::bytes({1}), dir_ / "none" / "e.up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = encrypt_staged_file(c.source, c.output, test_key());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ClientError::code("e2e.file"));
  }
  EXPECT_EQ(read(dir_ / "exists.up"), Bytes{'x'});
}

}  // namespace
}  // namespace murmelo::core
