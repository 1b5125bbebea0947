#include "file_crypto/encrypted_file.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace murmelo::core::file_crypto {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

EVP_CIPHER_CTX* ctx_of(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }

// A buffer for plaintext, filled only by read_into and wiped as far as it was ever
// filled, on every way out. It starts unfilled, and the pages of a small file's
// buffer past its end are never touched, neither zeroed first nor wiped. It starts on
// a page: the kernel copies a read into a buffer a few bytes past a page boundary at a
// fraction of its speed on some CPUs (a fifth, reading 256 KiB on AMD's Zen 3).
class WipedBuffer {
 public:
  explicit WipedBuffer(std::size_t n)
      : storage_(static_cast<std::uint8_t*>(::operator new[](n, kPageAlignment))), bytes_(storage_.get(), n) {}
  ~WipedBuffer() { wipe_filled(); }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;

  // Reads up to n bytes at `offset` (read_full); the part read.
  std::expected<std::span<std::uint8_t>, std::error_code> read_into(ByteSource& source, std::size_t offset,
                                                                    std::size_t n) {
    auto place = bytes_.subspan(offset, std::min(n, bytes_.size() - offset));
    auto got = read_full(source, place);
    if (!got) return std::unexpected(got.error());
    filled_ = std::max(filled_, offset + *got);
    return place.first(*got);
  }
  std::span<std::uint8_t> first(std::size_t n) const { return bytes_.first(n); }
  std::size_t size() const { return bytes_.size(); }
  void wipe_filled() {
    wipe(bytes_.first(filled_));
    filled_ = 0;
  }

 private:
  static constexpr std::align_val_t kPageAlignment{4096};
  struct Free {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, kPageAlignment); }
  };
  std::unique_ptr<std::uint8_t[], Free> storage_;
  std::span<std::uint8_t> bytes_;
  std::size_t filled_ = 0;
};

// The plaintext is worked on a piece at a time: a read, a step of the digest, the
// chunks the cipher seals and writes at once.
constexpr std::size_t kPieceBytes = 2 * kChunkBytes;
// A seal of this much or more takes threads beside the caller's (from a stream: one
// whose first piece is full).
constexpr std::size_t kThreadedFrom = 16 * kChunkBytes;
// A stream is read into a ring of pieces, 1 MiB. The reader, once the ring is full,
// waits until a quarter of it is free: the digest's thread wakes it four times a MiB,
// not at every piece, and the three quarters still to digest leave the reader time
// to wake on a busy machine.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kRefillSlots = kSlots / 4;
// Below a full ring less a piece, since the cipher holds back the chunk that ends
// what is read.
static_assert(kRefillSlots + 2 <= kSlots);

// Seals plaintext into records, up to a piece at a time, and writes them. Owned by
// one thread at a time.
class RecordWriter {
 public:
  RecordWriter(ChunkCipher& cipher, ByteSink& out) : cipher_(cipher), out_(out) {}

  // Seals `plain` (at most a piece, whole chunks unless it ends the file) as the
  // next chunks; with `ends` the last of them is the file's last.
  std::expected<void, std::string> seal(std::span<const std::uint8_t> plain, bool ends) {
    const std::size_t chunks = std::max<std::size_t>(1, (plain.size() + kChunkBytes - 1) / kChunkBytes);
    // Taken on the thread that seals, so that the caller's starts sooner.
    if (!records_) records_ = std::make_unique_for_overwrite<std::uint8_t[]>(kRecordsBytes);
    std::uint8_t* to = records_.get();
    for (std::size_t j = 0; j < chunks; ++j, ++index_) {
      const bool last = ends && j + 1 == chunks;
      auto chunk = plain.subspan(j * kChunkBytes, std::min(kChunkBytes, plain.size() - j * kChunkBytes));
      std::span<std::uint8_t, kTagBytes> tag(to + chunk.size(), kTagBytes);
      if (!cipher_.seal(index_, last, chunk, to, tag)) return std::unexpected(std::string("could not encrypt"));
      to += chunk.size() + kTagBytes;
      if (!last && index_ == kMaxChunks - 1) return std::unexpected(std::string("file too large"));
    }
    const std::span<const std::uint8_t> records(records_.get(), static_cast<std::size_t>(to - records_.get()));
    if (auto w = out_.write(records); !w) return std::unexpected(w.error().message());
    written_ += records.size();
    return {};
  }
  // Seals all of `plain` and ends the file; stops early once `stop` is set.
  std::expected<void, std::string> seal_all(std::span<const std::uint8_t> plain,
                                            const std::atomic<bool>* stop = nullptr) {
    do {
      const auto piece = plain.first(std::min(plain.size(), kPieceBytes));
      plain = plain.subspan(piece.size());
      if (auto s = seal(piece, plain.empty()); !s) return s;
    } while (!plain.empty() && (stop == nullptr || !stop->load(std::memory_order_relaxed)));
    return {};
  }
  std::uint64_t written() const { return written_; }
  // Gives the staging memory back (on the thread done with it, so that the caller's
  // thread does not wait for the pages to be unmapped).
  void release() { records_.reset(); }

 private:
  static constexpr std::size_t kRecordsBytes = kPieceBytes + (kPieceBytes / kChunkBytes) * kTagBytes;
  ChunkCipher& cipher_;
  ByteSink& out_;
  // Ciphertext only: never wiped.
  std::unique_ptr<std::uint8_t[]> records_;
  std::uint32_t index_ = 0;
  std::uint64_t written_ = 0;
};

// Plaintext that lies in memory: the caller's thread digests it while a second
// thread seals and writes it. The digest is the slower of the two, so the caller
// starts at once and, at the end, finds the cipher done.
std::expected<void, std::string> seal_memory(std::span<const std::uint8_t> plain, RecordWriter& writer, Sha256& sha) {
  if (plain.size() < kThreadedFrom) {
    if (!sha.update(plain)) return std::unexpected(std::string("could not encrypt"));
    return writer.seal_all(plain);
  }
  std::expected<void, std::string> sealed;
  std::atomic<bool> stop = false;    // the digest failed
  std::atomic<bool> failed = false;  // the cipher or a write failed
  std::jthread cipher;
  try {
    cipher = std::jthread([&] {
      sealed = writer.seal_all(plain, &stop);
      writer.release();
      if (!sealed) failed.store(true, std::memory_order_relaxed);
    });
  } catch (const std::system_error&) {
  }
  // A MiB at a time, so that a failed write stops it soon.
  bool digested = true;
  for (auto rest = plain; digested && !rest.empty() && !failed.load(std::memory_order_relaxed);) {
    const auto step = rest.first(std::min(rest.size(), kThreadedFrom));
    rest = rest.subspan(step.size());
    digested = sha.update(step);
  }
  if (!digested) stop.store(true, std::memory_order_relaxed);
  if (cipher.joinable())
    cipher.join();
  else if (digested)
    sealed = writer.seal_all(plain);
  if (!sealed) return sealed;
  if (!digested) return std::unexpected(std::string("could not encrypt"));
  return {};
}

// A stream's seal on three threads: a reader fills a ring of pieces, the caller's
// thread digests each piece as it is read, and a cipher thread seals whole chunks as
// they are read, holding back the chunk that ends what is read until a later read
// tells whether it is the file's last. The digest is the slowest of the three: the
// caller reads the first piece itself and digests it while the others start, and at
// the end finds them done but for the last piece's wipe, which it does itself. Where
// a thread cannot be had, its part runs on the caller's thread.
class StreamSeal {
 public:
  StreamSeal(ByteSource& source, RecordWriter& writer, Sha256& sha) : source_(source), writer_(writer), sha_(sha) {}
  ~StreamSeal() { stop(); }
  StreamSeal(const StreamSeal&) = delete;
  StreamSeal& operator=(const StreamSeal&) = delete;

  // The plaintext's size once all is digested, sealed and written.
  std::expected<std::uint64_t, std::string> run() {
    bool reading = read_piece(false);
    // The reader first, as the digest soon needs its next read; the cipher, which
    // keeps ahead of the digest with ease, once the first piece is digested.
    if (reading)
      start(reader_, [this] {
        while (read_piece(true)) {
        }
        wipe_behind();
      });
    bool digesting = digest_step();
    if (reading && digesting)
      start(cipher_, [this] {
        while (seal_step(true) == Step::more) {
        }
        writer_.release();
      });
    // What has no thread of its own runs here, in turn with the digest.
    const bool reads_here = !reader_.joinable();
    const bool seals_here = !cipher_.joinable();
    while (digesting) {
      if (reads_here && reading) reading = read_piece(false);
      while (seals_here && seal_step(false) == Step::more) {
      }
      digesting = digest_step();
    }
    while (seals_here && seal_step(false) == Step::more) {
    }
    if (cipher_.joinable()) cipher_.join();
    stop();
    if (thrown_) std::rethrow_exception(thrown_);
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    return read_;
  }

 private:
  enum class Step { more, waiting, done };

  template <typename Work>
  void start(std::jthread& thread, Work work) {
    try {
      thread = std::jthread([this, work = std::move(work)]() mutable {
        // A source or sink that throws (out of memory, say) throws from run() as it
        // does on the caller's thread, not ending the process.
        try {
          work();
        } catch (...) {
          std::lock_guard lock(mutex_);
          if (!thrown_) thrown_ = std::current_exception();
          stopping_ = true;
          readable_.notify_all();
          space_.notify_all();
        }
      });
    } catch (const std::system_error&) {
    }
  }

  std::uint64_t consumed() const { return std::min(digested_, sealed_); }
  WipedBuffer& slot_of(std::uint64_t offset) { return *slots_[(offset / kPieceBytes) % kSlots]; }
  // Under the lock: the first failure stops every part.
  void fail(std::string why) {
    if (!failure_) failure_ = std::move(why);
    stopping_ = true;
    readable_.notify_all();
    space_.notify_all();
  }
  // Under the lock, once digested_ or sealed_ moved: wakes the reader once it can go on.
  void wake_reader() {
    if (consumed() < reader_wants_) return;
    reader_wants_ = UINT64_MAX;
    space_.notify_one();
  }
  // Under the lock, on the reading side: returns at once when the digest and the
  // cipher are done with the first `need` bytes, else waits until they are done with
  // `enough`; false once stopping.
  bool wait_for_space(std::unique_lock<std::mutex>& lock, std::uint64_t need, std::uint64_t enough) {
    if (consumed() >= need) return !stopping_;
    reader_wants_ = enough;
    space_.wait(lock, [&] { return stopping_ || consumed() >= enough; });
    return !stopping_;
  }

  // Reads the next piece into its slot; false at the end of the stream or on failure.
  bool read_piece(bool on_own_thread) {
    const std::uint64_t at = read_;  // written only here
    {
      std::unique_lock lock(mutex_);
      const std::uint64_t lap = kSlots * kPieceBytes;
      const std::uint64_t need = at + kPieceBytes > lap ? at + kPieceBytes - lap : 0;
      // The caller's thread reads only when the cipher thread lags: it waits for the
      // one slot it needs.
      const std::uint64_t enough = on_own_thread ? need + kRefillSlots * kPieceBytes : need;
      if (!wait_for_space(lock, need, enough)) return false;
    }
    auto& slot = slots_[(at / kPieceBytes) % kSlots];
    if (!slot) slot.emplace(kPieceBytes);
    auto got = slot->read_into(source_, 0, kPieceBytes);
    std::lock_guard lock(mutex_);
    if (!got) {
      fail(got.error().message());
      return false;
    }
    read_ = at + got->size();
    ended_ = got->size() < kPieceBytes;
    readable_.notify_all();
    return !ended_;
  }

  // Digests what is read, up to the end of a slot; false once all is digested or the
  // seal failed.
  bool digest_step() {
    std::uint64_t from = 0;
    std::size_t n = 0;
    {
      std::unique_lock lock(mutex_);
      readable_.wait(lock, [&] { return stopping_ || read_ > digested_ || ended_; });
      if (stopping_ || read_ == digested_) return false;
      from = digested_;
      n = static_cast<std::size_t>(std::min<std::uint64_t>(read_ - from, kPieceBytes - from % kPieceBytes));
    }
    const bool good = sha_.update(slot_of(from).first(kPieceBytes).subspan(from % kPieceBytes, n));
    std::lock_guard lock(mutex_);
    if (!good) {
      fail("could not encrypt");
      return false;
    }
    digested_ = from + n;
    wake_reader();
    return true;
  }

  // Seals the chunks known not to be the last, or the rest once the stream ended, up
  // to the end of a slot; on its own thread it waits for them to be read.
  Step seal_step(bool on_own_thread) {
    std::uint64_t from = 0;
    std::size_t n = 0;
    bool ends = false;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] { return stopping_ || ended_ || read_ - sealed_ > kChunkBytes; };
      if (on_own_thread)
        readable_.wait(lock, ready);
      else if (!ready())
        return Step::waiting;
      if (stopping_ || sealed_done_) return Step::done;
      from = sealed_;
      const std::uint64_t slot_end = (from / kPieceBytes + 1) * kPieceBytes;
      const std::uint64_t known = ended_ ? read_ : from + (read_ - from - 1) / kChunkBytes * kChunkBytes;
      n = static_cast<std::size_t>(std::min(known, slot_end) - from);
      ends = ended_ && read_ <= slot_end;
    }
    const auto plain =
        n == 0 ? std::span<const std::uint8_t>() : slot_of(from).first(kPieceBytes).subspan(from % kPieceBytes, n);
    auto s = writer_.seal(plain, ends);
    std::lock_guard lock(mutex_);
    if (!s) {
      fail(std::move(s.error()));
      return Step::done;
    }
    sealed_ = from + n;
    sealed_done_ = ends;
    wake_reader();
    return ends ? Step::done : Step::more;
  }

  // Once the stream ended, on the reader's thread: wipes and frees each slot of the
  // last lap as the digest and the cipher are done with it, beside their work on the
  // pieces after it. The last piece's slot is left to the caller's thread, which is
  // done with it last.
  void wipe_behind() {
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    const std::uint64_t end = read_;
    const std::uint64_t last = end == 0 ? 0 : (end - 1) / kPieceBytes;  // the last piece with bytes
    const std::uint64_t first = last + 1 > kSlots ? last + 1 - kSlots : 0;
    // An empty last read left its slot as it was: with the piece a lap before, wiped here.
    for (std::uint64_t p = first; p < last; ++p) {
      const std::uint64_t done_with = std::min(end, (p + 1) * kPieceBytes);
      if (!wait_for_space(lock, done_with, done_with)) return;
      lock.unlock();
      slots_[p % kSlots].reset();
      lock.lock();
    }
  }

  // Stops the threads (a read or a seal under way ends first) and waits for them.
  void stop() {
    if (!reader_.joinable() && !cipher_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    readable_.notify_all();
    space_.notify_all();
    if (cipher_.joinable()) cipher_.join();
    if (reader_.joinable()) reader_.join();
  }

  ByteSource& source_;
  RecordWriter& writer_;
  Sha256& sha_;
  std::optional<WipedBuffer> slots_[kSlots];  // before the threads: they outlive them
  std::mutex mutex_;
  std::condition_variable readable_;  // read_ or ended_ moved
  std::condition_variable space_;     // digested_ or sealed_ moved past reader_wants_
  std::uint64_t read_ = 0;            // written by the reading side only
  bool ended_ = false;
  std::uint64_t digested_ = 0;
  std::uint64_t sealed_ = 0;
  bool sealed_done_ = false;
  std::uint64_t reader_wants_ = UINT64_MAX;
  bool stopping_ = false;
  std::optional<std::string> failure_;
  std::exception_ptr thrown_;  // by the reader's or the cipher's thread
  std::jthread cipher_;  // last: they start once the rest is in place
  std::jthread reader_;
};

// Opens the records of a file in order: reads each one ahead of the next (a record
// is the last when nothing follows it), opens it in place, takes the digest of what it
// held and writes that out. On a long file the reading, opening and writing run on a
// thread of their own and the caller's thread only digests: the digest is the slower
// half, so it sets the pace, as when sealing. Each record is handed over, and each
// slot given back, one at a time: in batches the hand-over measured slower and less
// steady. Where no thread can be had, both run here in turn.
class StreamOpen {
 public:
  StreamOpen(ByteSource& in, ByteSink& out, ChunkCipher& cipher, std::uint64_t size, Sha256& sha)
      : in_(in), out_(out), cipher_(cipher), size_(size), sha_(sha) {}
  ~StreamOpen() { stop(); }
  StreamOpen(const StreamOpen&) = delete;
  StreamOpen& operator=(const StreamOpen&) = delete;

  // The plaintext's size once every record is opened, written and digested.
  std::expected<std::uint64_t, OpenFailure> run(bool threaded) {
    if (threaded) {
      threaded_ = true;
      try {
        opener_ = std::jthread([this] {
          // A sink that throws (out of memory, say) throws from here as it did on the
          // caller's thread, not ending the process.
          try {
            open_all();
          } catch (...) {
            std::lock_guard lock(mutex_);
            thrown_ = std::current_exception();
            stopping_ = true;
            opened_cv_.notify_all();
            space_cv_.notify_all();
          }
        });
      } catch (const std::system_error&) {
        threaded_ = false;
      }
    }
    if (threaded_) {
      while (digest_next()) {
      }
      opener_.join();
      if (thrown_) std::rethrow_exception(thrown_);
    } else {
      open_all();
    }
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(std::move(*failure_));
    return total_;
  }

 private:
  static constexpr std::size_t kOpenSlots = 8;

  WipedBuffer& slot(std::uint64_t chunk) {
    auto& s = slots_[chunk % kOpenSlots];
    if (!s) s.emplace(kRecordBytes);
    return *s;
  }

  // Under no lock, on either side: the first failure stops both. False.
  bool fail(OpenFailure::Kind kind, std::string detail) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = OpenFailure{kind, std::move(detail)};
    stopping_ = true;
    opened_cv_.notify_all();
    space_cv_.notify_all();
    return false;
  }
  bool storage(const std::error_code& e) { return fail(OpenFailure::Kind::storage, "file: " + e.message()); }
  bool malformed(const char* detail) { return fail(OpenFailure::Kind::malformed, detail); }

  // Waits until the slot of `chunk` is digested; false once stopping.
  bool wait_for_slot(std::uint64_t chunk) {
    std::unique_lock lock(mutex_);
    space_cv_.wait(lock, [&] { return stopping_ || chunk < digested_ + kOpenSlots; });
    return !stopping_;
  }

  void open_all() {
    auto first = slot(0).read_into(in_, 0, kRecordBytes);
    if (!first) {
      storage(first.error());
      return;
    }
    std::size_t n = first->size();
    for (std::uint64_t index = 0;; ++index) {
      if (n < kTagBytes) {
        malformed("cut short");
        return;
      }
      std::size_t m = 0;
      if (n == kRecordBytes) {
        if (!wait_for_slot(index + 1)) return;
        auto more = slot(index + 1).read_into(in_, 0, kRecordBytes);
        if (!more) {
          storage(more.error());
          return;
        }
        m = more->size();
      }
      const bool last = m == 0;
      const std::size_t plain = n - kTagBytes;
      const auto record = slot(index).first(n);
      std::span<std::uint8_t> chunk = record.first(plain);
      std::span<const std::uint8_t, kTagBytes> tag(record.data() + plain, kTagBytes);
      if (!cipher_.open(static_cast<std::uint32_t>(index), last, chunk, tag)) {
        malformed("changed, reordered or cut short");
        return;
      }
      total_ += plain;
      if (total_ > size_) {
        malformed("larger than the message says");
        return;
      }
      if (!opened(index, plain, last)) return;
      if (auto w = out_.write(chunk); !w) {
        storage(w.error());
        return;
      }
      if (last) return;
      if (index == kMaxChunks - 1) {
        malformed("changed, reordered or cut short");
        return;
      }
      n = m;
    }
  }

  // Hands an opened chunk to the digest (digests it here, when there is no thread for
  // it) before the opening side writes it out.
  bool opened(std::uint64_t index, std::size_t plain, bool last) {
    if (!threaded_) {
      digested_ = index + 1;
      sha_.update(slot(index).first(plain));
      return true;
    }
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    plain_[index % kOpenSlots] = plain;
    opened_ = index + 1;
    ended_ = last;
    opened_cv_.notify_one();
    return true;
  }

  // On the caller's thread: digests the next opened chunk; false once all is digested
  // or something failed.
  bool digest_next() {
    std::uint64_t index = 0;
    std::size_t plain = 0;
    {
      std::unique_lock lock(mutex_);
      opened_cv_.wait(lock, [&] { return stopping_ || opened_ > digested_; });
      if (opened_ == digested_) return false;
      index = digested_;
      plain = plain_[index % kOpenSlots];
    }
    // The opening side writes the chunk beside this and reuses its slot only once
    // digested_ passes it; both only read it.
    sha_.update(slot(index).first(plain));
    std::lock_guard lock(mutex_);
    digested_ = index + 1;
    space_cv_.notify_one();
    return !(ended_ && digested_ == opened_) && !(stopping_ && digested_ == opened_);
  }

  void stop() {
    if (!opener_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    opened_cv_.notify_all();
    space_cv_.notify_all();
    opener_.join();
  }

  ByteSource& in_;
  ByteSink& out_;
  ChunkCipher& cipher_;
  const std::uint64_t size_;
  Sha256& sha_;
  bool threaded_ = false;
  std::uint64_t total_ = 0;  // the opening side's
  std::optional<WipedBuffer> slots_[kOpenSlots];  // before the thread: it outlives it
  std::size_t plain_[kOpenSlots] = {};
  std::mutex mutex_;
  std::condition_variable opened_cv_;  // opened_ moved, or stopping
  std::condition_variable space_cv_;   // digested_ moved, or stopping
  std::uint64_t opened_ = 0;
  bool ended_ = false;
  std::uint64_t digested_ = 0;
  bool stopping_ = false;
  std::optional<OpenFailure> failure_;
  std::exception_ptr thrown_;  // by the opening thread
  std::jthread opener_;  // last: it starts once the rest is in place
};

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  auto* c = static_cast<EVP_MD_CTX*>(ctx_);
  if (c != nullptr && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(c);
    ctx_ = nullptr;
  }
}
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
bool Sha256::update(std::span<const std::uint8_t> b) {
  return ctx_ != nullptr && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), b.data(), b.size()) == 1;
}
bool Sha256::finish(Digest& out) {
  unsigned int n = 0;
  return ctx_ != nullptr && EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &n) == 1 && n == out.size();
}

void wipe(std::span<std::uint8_t> bytes) {
  // explicit_bzero is kept like OPENSSL_cleanse and runs at memset's pace, a few
  // times OpenSSL's.
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

std::uint64_t encrypted_size_for(std::uint64_t plain_size) {
  std::uint64_t chunks = std::max<std::uint64_t>(1, (plain_size + kChunkBytes - 1) / kChunkBytes);
  return kHeaderBytes + plain_size + kTagBytes * chunks;
}

std::expected<std::size_t, std::error_code> read_full(ByteSource& source, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = source.read(out.subspan(got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

FdSource::FdSource(int fd) : fd_(fd) {
  // Advice only: a pipe refuses it, and reading works the same.
  [[maybe_unused]] const int advised = ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::expected<std::size_t, std::error_code> FdSource::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EPIPE) return 0;
    return std::unexpected(last_error());
  }
}

std::expected<void, std::error_code> FdSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (used_ == 0 && bytes.size() >= buffer_.size()) {
      // Large writes skip the buffer.
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    std::size_t take = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), take);
    used_ += take;
    bytes = bytes.subspan(take);
    if (used_ == buffer_.size())
      if (auto f = flush(); !f) return f;
  }
  return {};
}

std::expected<void, std::error_code> FdSink::flush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return {};
}

std::optional<std::span<const std::uint8_t>> MemorySource::take_in_memory() {
  auto all = bytes_;
  bytes_ = {};
  return all;
}

std::expected<std::size_t, std::error_code> MemorySource::read(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), bytes_.size());
  if (n > 0) std::memcpy(out.data(), bytes_.data(), n);
  bytes_ = bytes_.subspan(n);
  return n;
}

ChunkCipher::ChunkCipher(const FileKey& key, const NoncePrefix& prefix) : prefix_(prefix) {
  auto* enc = EVP_CIPHER_CTX_new();
  auto* dec = EVP_CIPHER_CTX_new();
  bool good = enc != nullptr && dec != nullptr &&
              EVP_EncryptInit_ex(enc, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_EncryptInit_ex(enc, nullptr, nullptr, key.data(), nullptr) == 1 &&
              EVP_DecryptInit_ex(dec, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
              EVP_DecryptInit_ex(dec, nullptr, nullptr, key.data(), nullptr) == 1;
  if (!good) {
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    return;
  }
  enc_ = enc;
  dec_ = dec;
}

ChunkCipher::~ChunkCipher() {
  EVP_CIPHER_CTX_free(ctx_of(enc_));
  EVP_CIPHER_CTX_free(ctx_of(dec_));
}

std::array<std::uint8_t, 12> ChunkCipher::nonce(std::uint32_t index, bool last) const {
  std::array<std::uint8_t, 12> n{};
  std::copy(prefix_.begin(), prefix_.end(), n.begin());
  n[7] = static_cast<std::uint8_t>(index >> 24);
  n[8] = static_cast<std::uint8_t>(index >> 16);
  n[9] = static_cast<std::uint8_t>(index >> 8);
  n[10] = static_cast<std::uint8_t>(index);
  n[11] = last ? 1 : 0;
  return n;
}

bool ChunkCipher::seal(std::uint32_t index, bool last, std::span<std::uint8_t> chunk,
                       std::span<std::uint8_t, kTagBytes> tag) {
  return seal(index, last, std::span<const std::uint8_t>(chunk), chunk.data(), tag);
}

bool ChunkCipher::seal(std::uint32_t index, bool last, std::span<const std::uint8_t> plain, std::uint8_t* out,
                       std::span<std::uint8_t, kTagBytes> tag) {
  if (!ok()) return false;
  auto* c = ctx_of(enc_);
  auto iv = nonce(index, last);
  int n = 0;
  int fin = 0;
  if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  if (!plain.empty() && EVP_EncryptUpdate(c, out, &n, plain.data(), static_cast<int>(plain.size())) != 1)
    return false;
  if (EVP_EncryptFinal_ex(c, out + n, &fin) != 1) return false;
  return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1;
}

bool ChunkCipher::open(std::uint32_t index, bool last, std::span<std::uint8_t> chunk,
                       std::span<const std::uint8_t, kTagBytes> tag) {
  if (!ok()) return false;
  auto* c = ctx_of(dec_);
  auto iv = nonce(index, last);
  std::array<std::uint8_t, kTagBytes> t{};
  std::copy(tag.begin(), tag.end(), t.begin());
  int n = 0;
  int fin = 0;
  if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, iv.data()) != 1) return false;
  if (!chunk.empty() &&
      EVP_DecryptUpdate(c, chunk.data(), &n, chunk.data(), static_cast<int>(chunk.size())) != 1)
    return false;
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), t.data()) != 1) return false;
  // The tag comparison inside EVP_DecryptFinal_ex runs in constant time.
  return EVP_DecryptFinal_ex(c, chunk.data() + n, &fin) == 1;
}

std::expected<Sealed, std::string> seal_stream(ByteSource& plain, ByteSink& out, const FileKey& key,
                                               const NoncePrefix& prefix) {
  ChunkCipher cipher(key, prefix);
  if (!cipher.ok()) return std::unexpected(std::string("could not encrypt"));
  std::array<std::uint8_t, kHeaderBytes> header{};
  std::copy(kMagic.begin(), kMagic.end(), header.begin());
  std::copy(prefix.begin(), prefix.end(), header.begin() + 4);
  if (auto w = out.write(header); !w) return std::unexpected(w.error().message());

  RecordWriter writer(cipher, out);
  Sha256 sha;
  Sealed sealed;
  if (auto memory = plain.take_in_memory()) {
    if (auto s = seal_memory(*memory, writer, sha); !s) return std::unexpected(std::move(s.error()));
    sealed.size = memory->size();
  } else {
    StreamSeal stream(plain, writer, sha);
    auto size = stream.run();
    if (!size) return std::unexpected(std::move(size.error()));
    sealed.size = *size;
  }
  sealed.encrypted_size = kHeaderBytes + writer.written();
  if (auto f = out.flush(); !f) return std::unexpected(f.error().message());
  if (!sha.finish(sealed.sha256)) return std::unexpected(std::string("could not encrypt"));
  return sealed;
}

std::string OpenFailure::display() const {
  return kind == Kind::storage ? "storage: " + detail : "malformed encrypted file: " + detail;
}

std::expected<void, OpenFailure> decrypt_stream(ByteSource& in, ByteSink& out, const FileKey& key,
                                                std::uint64_t size, const Digest& sha256) {
  auto storage = [](const std::error_code& e) {
    return std::unexpected(OpenFailure{OpenFailure::Kind::storage, "file: " + e.message()});
  };
  auto malformed = [](const char* detail) {
    return std::unexpected(OpenFailure{OpenFailure::Kind::malformed, detail});
  };
  std::array<std::uint8_t, kHeaderBytes> header{};
  auto h = read_full(in, header);
  if (!h) return storage(h.error());
  if (*h < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), header.begin()))
    return malformed("not an encrypted file");
  NoncePrefix prefix{};
  std::copy(header.begin() + 4, header.end(), prefix.begin());
  ChunkCipher cipher(key, prefix);
  if (!cipher.ok()) return storage(std::make_error_code(std::errc::not_enough_memory));
  Sha256 sha;
  std::uint64_t total = 0;
  {
    StreamOpen open(in, out, cipher, size, sha);
    auto opened = open.run(size >= kThreadedFrom);
    if (!opened) return std::unexpected(std::move(opened.error()));
    total = *opened;
  }
  if (total != size) return malformed("does not match the message");
  Digest got{};
  if (!sha.finish(got) || CRYPTO_memcmp(got.data(), sha256.data(), got.size()) != 0)
    return malformed("does not match the message");
  if (auto f = out.flush(); !f) return storage(f.error());
  return {};
}

}  // namespace murmelo::core::file_crypto
