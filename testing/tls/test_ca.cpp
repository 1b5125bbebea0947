/*
 * Builds a certificate authority with OpenSSL and signs server certificates with it. Each
 * certificate goes the same way: make_cert fills in an unsigned one, add_ext attaches extensions,
 * X509_sign seals it and to_pem turns it into text. Extensions must come before the signature,
 * which covers them. The authority is either made anew or loaded from a folder and renewed there
 * when it can't be used; issue_server then signs with its key. ScopedCertFile separately changes
 * the environment of the whole process.
 */
#include "tls/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace vy::testing {
namespace {

// Test set-up faults are program faults here: a test cannot go on without its CA.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test CA: ") + what); }

// These deleters let the smart pointers release OpenSSL objects when fail() throws halfway.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Pkey make_key() {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) fail("key generation failed");
  return key;
}

std::string to_pem(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!PEM_write_bio_X509(bio.get(), cert)) fail("certificate encoding failed");
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied out before the BIO is freed on return.
  return std::string(data, static_cast<size_t>(len));
}

std::string to_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
    fail("key encoding failed");
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

// The value uses OpenSSL's configuration syntax. The context names both certificates because the
// key identifier extensions are computed from their keys; for a self-signed certificate both are
// the same object.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) fail("extension failed");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Returns the certificate unsigned, so that the caller can add its own extensions first. A null
// issuer makes it its own issuer.
Cert make_cert(EVP_PKEY* subject_key, const std::string& common_name, X509* issuer,
               EVP_PKEY* issuer_key, long valid_days = 1) {
  // Shared by all authorities in the process, and atomic so that parallel calls get different
  // numbers.
  static std::atomic<long> serial{1};
  Cert cert(X509_new());
  if (!cert) fail("allocation failed");
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Starting an hour ago tolerates a client whose clock is a little behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_days * 24 * 3600);
  X509_set_pubkey(cert.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* issuer_cert = issuer ? issuer : cert.get();
  // The public key must be set by now, as this hashes it. It also comes before the authority
  // identifier, which copies the issuer's subject identifier: a self-signed certificate reads the
  // one just added.
  add_ext(cert.get(), issuer_cert, NID_subject_key_identifier, "hash");
  add_ext(cert.get(), issuer_cert, NID_authority_key_identifier, "keyid:always");
  (void)issuer_key;
  return cert;
}

}  // namespace

struct TestCa::Keys {
  Pkey key;
  Cert cert;
};

TestCa::TestCa(const std::string& common_name) : keys_(new Keys) {
  keys_->key = make_key();
  keys_->cert = make_cert(keys_->key.get(), common_name, nullptr, keys_->key.get());
  add_ext(keys_->cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(keys_->cert.get(), keys_->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!X509_sign(keys_->cert.get(), keys_->key.get(), EVP_sha256())) fail("CA signing failed");
  ca_pem_ = to_pem(keys_->cert.get());
}

// Loads the key and certificate if it can. A missing or unreadable file leaves its pointer null,
// and then both are replaced together, since one is of no use without the other.
TestCa::TestCa(const std::string& common_name, const std::filesystem::path& dir) : keys_(new Keys) {
  const auto key_file = dir / "ca-key.pem", cert_file = dir / "ca-bundle.pem";
  if (FILE* k = std::fopen(key_file.c_str(), "rb")) {
    keys_->key.reset(PEM_read_PrivateKey(k, nullptr, nullptr, nullptr));
    std::fclose(k);
  }
  if (FILE* c = std::fopen(cert_file.c_str(), "rb")) {
    keys_->cert.reset(PEM_read_X509(c, nullptr, nullptr, nullptr));
    std::fclose(c);
  }
  time_t tomorrow = std::time(nullptr) + 24 * 3600;
  // A certificate with 23 hours left is replaced, one with 25 hours left is kept. A comparison
  // that fails gives 0 and also counts as unusable.
  const bool usable = keys_->key && keys_->cert && X509_check_private_key(keys_->cert.get(), keys_->key.get()) == 1 &&
                      X509_cmp_time(X509_get0_notAfter(keys_->cert.get()), &tomorrow) > 0;
  if (!usable) {
    keys_->key = make_key();
    keys_->cert = make_cert(keys_->key.get(), common_name, nullptr, keys_->key.get(), 365);
    add_ext(keys_->cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(keys_->cert.get(), keys_->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!X509_sign(keys_->cert.get(), keys_->key.get(), EVP_sha256())) fail("CA signing failed");
    std::filesystem::create_directories(dir);
    const std::string key_pem = to_pem(keys_->key.get());
    // The key goes to a temporary file that is then renamed, so ca-key.pem is not seen half
    // written. Permissions are narrowed before the key is put into the stream, and the inner block
    // closes the file before the rename.
    const auto tmp = dir / "ca-key.pem.tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      out << key_pem;
      if (!out) fail("could not keep the CA key");
    }
    std::filesystem::rename(tmp, key_file);
  }
  ca_pem_ = to_pem(keys_->cert.get());
  // The certificate is written after the key. If the process dies in between, the next run finds a
  // pair that doesn't match and makes a new one. A reused certificate is written again unchanged.
  write_bundle(dir);
}

TestCa::~TestCa() { delete keys_; }

TlsIdentity TestCa::issue_server(const std::vector<std::string>& dns_names,
                                 const std::vector<std::string>& ip_addresses) const {
  Pkey key = make_key();
  // The common name is the first DNS name, else the first address, else "server".
  std::string cn = dns_names.empty() ? (ip_addresses.empty() ? "server" : ip_addresses[0]) : dns_names[0];
  Cert cert = make_cert(key.get(), cn, keys_->cert.get(), keys_->key.get());
  add_ext(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert.get(), keys_->cert.get(), NID_key_usage, "critical,digitalSignature");
  add_ext(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
  std::string san;
  for (const auto& d : dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  if (!san.empty()) add_ext(cert.get(), keys_->cert.get(), NID_subject_alt_name, san);
  if (!X509_sign(cert.get(), keys_->key.get(), EVP_sha256())) fail("server signing failed");
  // The server's own certificate must come first in the chain, followed by its issuer.
  return TlsIdentity{to_pem(cert.get()) + ca_pem_, to_pem(key.get())};
}

// The folder must exist already; a file of that name is overwritten. A failed open shows up in the
// stream check below.
std::filesystem::path TestCa::write_bundle(const std::filesystem::path& dir,
                                           const std::string& name) const {
  auto path = dir / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << ca_pem_;
  if (!out) fail("could not write the bundle");
  return path;
}

ScopedCertFile::ScopedCertFile(const std::filesystem::path& bundle) {
  // The value is copied because setenv may invalidate the pointer. Nested objects must go in
  // reverse order, or an older value is put back too late.
  if (const char* old = std::getenv("SSL_CERT_FILE")) previous_ = old;
  ::setenv("SSL_CERT_FILE", bundle.c_str(), 1);
}

ScopedCertFile::~ScopedCertFile() {
  // A variable that was unset is removed again, not left empty.
  if (previous_) {
    ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
  } else {
    ::unsetenv("SSL_CERT_FILE");
  }
}

}  // namespace vy::testing
