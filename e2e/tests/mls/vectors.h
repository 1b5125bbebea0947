// Reading the public MLS interoperability vectors in tests.
#pragma once

#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mls/cipher_suite.h"

namespace murmelo::e2e::mls::testing {

// The parsed file, or nullopt when the vector folder is not available.
std::optional<boost::json::array> load_vectors(std::string_view file);

// The cases for cipher suite 1 (files without the field apply to every suite).
std::vector<boost::json::object> suite1_cases(const boost::json::array& all);

std::vector<std::uint8_t> hex(std::string_view s);
std::vector<std::uint8_t> hex_field(const boost::json::object& o, std::string_view key);
std::string to_hex(const std::vector<std::uint8_t>& b);

// The suite the vectors are checked for.
CipherSuite suite1();
// A public copy of a secret, for comparing with a vector.
Bytes view_bytes(const SecretBytes& s);

}  // namespace murmelo::e2e::mls::testing

// Fails the test with the reason when the vector file cannot be read: missing
// data must not pass for a passing test.
#define MLS_LOAD_VECTORS(var, file)                                                \
  auto var##_opt = ::murmelo::e2e::mls::testing::load_vectors(file);               \
  if (!var##_opt) GTEST_FAIL() << "MLS test vectors not found (" << file << ")"; \
  const boost::json::array& var = *var##_opt
