// Encrypted-file sealing and opening in bytes per second beside one-shot AES-256-GCM
// of OpenSSL over the same 8 MiB buffer, beside AES-256-GCM plus the SHA-256 of the
// plaintext that the format also takes, and beside that SHA-256 alone: sealing takes
// the digest on a second thread beside the cipher, so the digest is its bound (the
// goal is at least 90 % of its rate). Times are wall times; give it two cores
// (taskset -c 3,4). Figures only; never a test.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

#include "file_crypto/encrypted_file.h"

namespace murmelo::core::file_crypto {
namespace {

constexpr std::size_t kBufferBytes = 8 * 1024 * 1024;
const std::vector<std::uint8_t> kPlain(kBufferBytes, 0x5a);
const FileKey kKey{1, 2, 3};
const NoncePrefix kPrefix{9, 8, 7, 6, 5, 4, 3};

// Keeps the bytes in a buffer reused across iterations, so only the cipher is measured.
class ReusedSink final : public ByteSink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> b) override {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return {};
  }
  std::expected<void, std::error_code> flush() override { return {}; }
  std::vector<std::uint8_t> bytes;
};

void BM_OpenSslAes256Gcm(benchmark::State& state) {
  std::vector<std::uint8_t> out(kBufferBytes + 16);
  std::uint8_t iv[12] = {};
  auto* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey.data(), iv);
  for (auto _ : state) {
    int n = 0;
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, kPlain.data(), static_cast<int>(kPlain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

// The least work the format asks of every byte: the cipher and the plaintext digest.
void BM_OpenSslAes256GcmAndSha256(benchmark::State& state) {
  std::vector<std::uint8_t> out(kBufferBytes + 16);
  std::uint8_t iv[12] = {};
  Digest digest{};
  auto* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey.data(), iv);
  for (auto _ : state) {
    int n = 0;
    SHA256(kPlain.data(), kPlain.size(), digest.data());
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, kPlain.data(), static_cast<int>(kPlain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(digest.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void BM_OpenSslSha256(benchmark::State& state) {
  Digest digest{};
  for (auto _ : state) {
    SHA256(kPlain.data(), kPlain.size(), digest.data());
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void BM_SealStream(benchmark::State& state) {
  ReusedSink sink;
  sink.bytes.reserve(encrypted_size_for(kBufferBytes));
  for (auto _ : state) {
    sink.bytes.clear();
    MemorySource in(kPlain);
    if (!seal_stream(in, sink, kKey, kPrefix)) throw std::runtime_error("seal failed");
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void BM_DecryptStream(benchmark::State& state) {
  ReusedSink sealed;
  MemorySource plain(kPlain);
  if (!seal_stream(plain, sealed, kKey, kPrefix)) throw std::runtime_error("seal failed");
  Digest digest{};
  SHA256(kPlain.data(), kPlain.size(), digest.data());
  ReusedSink sink;
  sink.bytes.reserve(kBufferBytes);
  for (auto _ : state) {
    sink.bytes.clear();
    MemorySource in(sealed.bytes);
    if (!decrypt_stream(in, sink, kKey, kBufferBytes, digest)) throw std::runtime_error("open failed");
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

BENCHMARK(BM_OpenSslAes256Gcm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslAes256GcmAndSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace murmelo::core::file_crypto

BENCHMARK_MAIN();
