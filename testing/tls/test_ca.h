#pragma once
// A certificate authority made fresh for a test run, and the server identities it
// issues. The CA's certificate is written to a bundle file that clients trust through
// SSL_CERT_FILE; nothing here touches the system's trust store.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vy::testing {

// A server's certificate chain and private key, both PEM.
struct TlsIdentity {
  std::string cert_chain_pem;
  std::string key_pem;
};

class TestCa {
 public:
  // Makes a new P-256 CA key and a self-signed CA certificate valid for one day.
  explicit TestCa(const std::string& common_name = "Vy Test CA");
  // The CA kept in `dir` (its certificate as ca-bundle.pem, its key as ca-key.pem, the
  // user's alone) when both are there, match and hold for another day; else a new one,
  // valid for a year, kept there. For a service that keeps its identity across runs.
  TestCa(const std::string& common_name, const std::filesystem::path& dir);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& ca_pem() const { return ca_pem_; }

  // A leaf certificate for a TLS server, signed by this CA, for the given names.
  TlsIdentity issue_server(const std::vector<std::string>& dns_names = {"localhost"},
                           const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) const;

  // Writes the CA certificate as `dir/name` and returns the path.
  std::filesystem::path write_bundle(const std::filesystem::path& dir,
                                     const std::string& name = "ca-bundle.pem") const;

 private:
  struct Keys;
  Keys* keys_;
  std::string ca_pem_;
};

// Points SSL_CERT_FILE at a file for its lifetime and restores the old value after.
class ScopedCertFile {
 public:
  explicit ScopedCertFile(const std::filesystem::path& bundle);
  ~ScopedCertFile();
  ScopedCertFile(const ScopedCertFile&) = delete;
  ScopedCertFile& operator=(const ScopedCertFile&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace vy::testing
