// Sealing: plaintext from memory or a stream into the records of the format.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "file_crypto/encrypted_file.h"
#include "file_crypto/piece_ring.h"

namespace murmelo::core::file_crypto {

namespace {

// The plaintext is worked on a piece at a time: a read, a step of the digest, the
// chunks the cipher seals and writes at once.
constexpr std::size_t kPieceBytes = 2 * kChunkBytes;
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

  // What a thread throws stops every part and is thrown again from run().
  template <typename Work>
  void start(std::jthread& thread, Work work) {
    start_thread(thread, std::move(work), [this](std::exception_ptr thrown) {
      std::lock_guard lock(mutex_);
      if (!thrown_) thrown_ = std::move(thrown);
      stopping_ = true;
      readable_.notify_all();
      space_.notify_all();
    });
  }

  std::uint64_t consumed() const { return std::min(digested_, sealed_); }
  WipedBuffer& slot_of(std::uint64_t offset) { return slots_.made(offset / kPieceBytes); }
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
    auto got = slots_.slot(at / kPieceBytes).read_into(source_, 0, kPieceBytes);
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
      slots_.free(p);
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
  PieceRing<kSlots> slots_{kPieceBytes};  // before the threads: they outlive them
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

}  // namespace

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

}  // namespace murmelo::core::file_crypto
