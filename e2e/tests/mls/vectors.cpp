/*
 * Reads a JSON vector file whole, narrows it to the cases for one cipher suite and turns their hex
 * fields into bytes. An unreadable file is reported as nullopt, while malformed JSON or bad hex
 * throws and so fails the test that asked for it.
 */
#include "mls/vectors.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "text/ascii.h"

namespace murmelo::e2e::mls::testing {

std::optional<boost::json::array> load_vectors(std::string_view file) {
  const std::string dir = VY_MLS_VECTOR_DIR;
  if (dir.empty()) return std::nullopt;
  std::ifstream in(dir + "/" + std::string(file), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return boost::json::parse(ss.str()).as_array();
}

std::vector<boost::json::object> suite1_cases(const boost::json::array& all) {
  std::vector<boost::json::object> out;
  for (const auto& v : all) {
    const auto& o = v.as_object();
    auto it = o.find("cipher_suite");
    if (it == o.end() || it->value().to_number<int>() == 1) out.push_back(o);
  }
  return out;
}

std::vector<std::uint8_t> hex(std::string_view s) {
  auto bytes = text::hex_decode(s);
  if (!bytes) throw std::invalid_argument("bad hex");
  return std::move(*bytes);
}

std::vector<std::uint8_t> hex_field(const boost::json::object& o, std::string_view key) {
  const auto& v = o.at(key);
  // A JSON null stands for empty bytes, but a missing key still throws from at().
  if (v.is_null()) return {};
  return hex(v.as_string());
}

std::string to_hex(const std::vector<std::uint8_t>& b) { return text::hex_encode(b); }

CipherSuite suite1() {
  return *CipherSuite::get(CipherSuiteId::MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519);
}

Bytes view_bytes(const SecretBytes& s) { return Bytes(s.view().begin(), s.view().end()); }

}  // namespace murmelo::e2e::mls::testing
