// What the encoding of a Welcome's group secrets leaves behind in freed memory: the
// program's allocator is replaced here (this test has a program of its own), and every
// block freed while the encoding runs is searched for the joiner secret.

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "mls/welcome.h"

namespace {

std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0};
std::uint8_t g_secret[32];

void inspect(void* p) {
  if (!p || !g_watching.load(std::memory_order_relaxed)) return;
  const auto* bytes = static_cast<const std::uint8_t*>(p);
  const std::size_t n = malloc_usable_size(p);
  // Any 16 bytes of the secret in a row count as a copy of it.
  if (n >= 16 && std::search(bytes, bytes + n, g_secret + 8, g_secret + 24) != bytes + n) ++g_found;
}

void* allocate(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  inspect(p);
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  inspect(p);
  std::free(p);
}

namespace murmelo::e2e::mls {
namespace {

TEST(FreedSecrets, TheGroupSecretsEncodingLeavesNoCopyInFreedMemory) {
  for (std::size_t i = 0; i < sizeof g_secret; ++i) g_secret[i] = static_cast<std::uint8_t>(0xA0 ^ (i * 7));
  GroupSecrets gs;
  gs.joiner_secret = SecretBytes::copy_of(BytesView(g_secret, sizeof g_secret));
  gs.path_secret = PathSecret{SecretBytes::copy_of(BytesView(g_secret, sizeof g_secret))};
  const Bytes plain = tls::encode(gs);  // the reference form, made before watching

  g_found = 0;
  g_watching = true;
  {
    const SecretBytes encoded = tls::encode_secret(gs);
    g_watching = false;
    EXPECT_TRUE(std::equal(encoded.view().begin(), encoded.view().end(), plain.begin(), plain.end()));
    g_watching = true;
  }
  g_watching = false;
  EXPECT_EQ(g_found.load(), 0) << "the secrets were left in freed buffers";
}

}  // namespace
}  // namespace murmelo::e2e::mls
