// ML-KEM-768 and X-Wing against an independent implementation (the npm package
// in reference/, run with node) on 100 seeded key pairs and encapsulations each.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/mlkem.h"
#include "crypto/xwing.h"
#include "hex.h"
#include "support/temp_dir.h"

// Declared at global scope because inside the namespace it would name a different variable and not
// the one the C library defines.
extern char** environ;

namespace murmelo::e2e::crypto {
namespace {

using test::hex;
using test::unhex;

// Must stay at 256 or below: seed() appends the case number as a single byte, so case 256 would
// repeat the seeds of case 0.
constexpr int kCases = 100;

// Deterministic seed material: SHAKE256(label || case number).
Bytes seed(std::string_view label, int i, std::size_t n) {
  Bytes in(label.begin(), label.end());
  // The label keeps the streams apart within a case, and this byte keeps the cases apart. For
  // "mlkem d" and case 3 the hash input is the 7 label bytes followed by 0x03.
  in.push_back(static_cast<std::uint8_t>(i));
  return shake256(in, n);
}

// Runs the script, waits for it and returns its exit status, 0 to 255. A failed spawn, a failed
// wait or death by a signal gives -1, which no exit status can equal.
int run_node(const std::string& script, const std::string& in, const std::string& out) {
  std::vector<std::string> args = {VY_NODE_PROGRAM, script, in, out};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which is complete by now and lives until the child
  // has been waited for. The array must end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the program has to be given as a path. It returns an
  // error number directly and not through errno.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes all inputs to one file, runs the other implementation once over it and compares its
// answers by index, so a single process start serves all cases.
TEST(PqReference, AgreesOnSeededKeysAndEncapsulations) {
  const std::string ref_dir = VY_CRYPTO_REFERENCE_DIR;
  ASSERT_TRUE(std::filesystem::exists(ref_dir + "/node_modules/@noble/post-quantum"))
      << "the reference packages are missing: run scripts/install-deps.sh";

  boost::json::array mlkem_cases, xwing_cases;
  for (int i = 0; i < kCases; ++i) {
    // Pseudorandom bytes of the right length pass the size check and so reach implicit rejection.
    Bytes forged = seed("forged ciphertext", i, kMlKem768CiphertextSize);
    mlkem_cases.push_back({{"d", hex(seed("mlkem d", i, 32))},
                           {"z", hex(seed("mlkem z", i, 32))},
                           {"m", hex(seed("mlkem m", i, 32))},
                           {"forged_ct", hex(forged)}});
    // X-Wing encapsulation takes 64 bytes of randomness, 32 for ML-KEM and 32 for the ephemeral
    // X25519 key.
    xwing_cases.push_back({{"seed", hex(seed("xwing seed", i, 32))}, {"eseed", hex(seed("xwing eseed", i, 64))}});
  }
  vy::testing::TempDir dir;
  const auto in_path = (dir / "cases.json").string();
  const auto out_path = (dir / "answers.json").string();
  {
    // The enclosing block closes the stream, which flushes the file before the script reads it.
    std::ofstream in(in_path);
    in << boost::json::serialize(boost::json::object{{"mlkem", mlkem_cases}, {"xwing", xwing_cases}});
  }
  ASSERT_EQ(run_node(ref_dir + "/reference.mjs", in_path, out_path), 0);
  std::ifstream out(out_path);
  std::stringstream text;
  text << out.rdbuf();
  const auto answers = boost::json::parse(text.str());

  const auto& mlkem = answers.at("mlkem").as_array();
  ASSERT_EQ(mlkem.size(), static_cast<std::size_t>(kCases));
  for (int i = 0; i < kCases; ++i) {
    const auto& want = mlkem[static_cast<std::size_t>(i)];
    const auto& c = mlkem_cases[static_cast<std::size_t>(i)];
    // The inputs are decoded from the same JSON that was sent out, so both sides start from
    // identical hex.
    auto pair = mlkem768_keygen_derand(unhex(c.at("d").as_string()), unhex(c.at("z").as_string()));
    ASSERT_TRUE(pair);
    EXPECT_EQ(hex(pair->encapsulation_key), want.at("ek").as_string()) << "case " << i;
    EXPECT_EQ(hex(pair->decapsulation_key.view()), want.at("dk").as_string()) << "case " << i;
    auto enc = mlkem768_encaps_derand(pair->encapsulation_key, unhex(c.at("m").as_string()));
    ASSERT_TRUE(enc);
    EXPECT_EQ(hex(enc->enc), want.at("ct").as_string()) << "case " << i;
    EXPECT_EQ(hex(enc->shared_secret.view()), want.at("ss").as_string()) << "case " << i;
    // Compares two answers of the reference with each other, so that a fault on its side is not
    // taken for one on ours.
    EXPECT_EQ(want.at("ss_decaps").as_string(), want.at("ss").as_string()) << "case " << i;
    auto ss = mlkem768_decaps(pair->decapsulation_key.view(), enc->enc);
    ASSERT_TRUE(ss);
    EXPECT_EQ(hex(ss->view()), want.at("ss").as_string()) << "case " << i;
    // Decapsulation succeeds even here. It returns a secret derived from z and the ciphertext, and
    // both sides must agree on it.
    auto rejected = mlkem768_decaps(pair->decapsulation_key.view(), unhex(c.at("forged_ct").as_string()));
    ASSERT_TRUE(rejected);
    EXPECT_EQ(hex(rejected->view()), want.at("ss_forged").as_string()) << "case " << i;
  }

  const auto& xwing = answers.at("xwing").as_array();
  ASSERT_EQ(xwing.size(), static_cast<std::size_t>(kCases));
  for (int i = 0; i < kCases; ++i) {
    const auto& want = xwing[static_cast<std::size_t>(i)];
    const auto& c = xwing_cases[static_cast<std::size_t>(i)];
    const Bytes sk = unhex(c.at("seed").as_string());
    auto pk = xwing_public_key(sk);
    ASSERT_TRUE(pk);
    EXPECT_EQ(hex(*pk), want.at("pk").as_string()) << "case " << i;
    auto enc = xwing_encapsulate_derand(*pk, unhex(c.at("eseed").as_string()));
    ASSERT_TRUE(enc);
    EXPECT_EQ(hex(enc->enc), want.at("ct").as_string()) << "case " << i;
    EXPECT_EQ(hex(enc->shared_secret.view()), want.at("ss").as_string()) << "case " << i;
    EXPECT_EQ(want.at("ss_decaps").as_string(), want.at("ss").as_string()) << "case " << i;
    // The seed is the whole private key; the ML-KEM and X25519 keys are expanded from it again.
    auto ss = xwing_decapsulate(enc->enc, sk);
    ASSERT_TRUE(ss);
    EXPECT_EQ(hex(ss->view()), want.at("ss").as_string()) << "case " << i;
  }
}

}  // namespace
}  // namespace murmelo::e2e::crypto
