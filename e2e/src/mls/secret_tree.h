// The secret tree and its hash ratchets (RFC 9420 section 9), with the limits of
// the group configuration: how many skipped generations stay decryptable, and
// how far ahead of a ratchet a message may be.
//
// Not thread-safe: a group's state is used by one task at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "mls/cipher_suite.h"
#include "mls/error.h"
#include "mls/tree_math.h"

namespace murmelo::e2e::mls {

struct SecretTreeLimits {
  // Keys of up to this many generations behind the newest one seen are kept.
  std::uint32_t out_of_order_tolerance = 32;
  // A generation more than this far ahead of the ratchet is refused.
  std::uint32_t maximum_forward_distance = 1000;
};

enum class RatchetType : std::uint8_t { handshake, application };

struct KeyAndNonce {
  std::uint32_t generation = 0;
  SecretBytes key;
  SecretBytes nonce;
};

// One sender's ratchet of one type.
class HashRatchet {
 public:
  HashRatchet(const CipherSuite& cs, SecretBytes secret, SecretTreeLimits limits);

  // The key of a received generation, kept until consume() so that a damaged
  // copy of a message does not cost the real one its key. A generation
  // consumed already or behind the kept window is GenerationTooOld.
  MlsResult<KeyAndNonce> get(std::uint32_t generation);
  // Deletes a received generation's key once its message has been read.
  void consume(std::uint32_t generation);
  // The key for this member's next message.
  MlsResult<KeyAndNonce> next();

  [[nodiscard]] std::uint32_t next_generation() const { return next_; }

  // The ratchet as stored between runs (its secrets included).
  void write(tls::Writer& w) const;
  static HashRatchet read(const CipherSuite& cs, SecretTreeLimits limits, tls::Reader& r);

 private:
  KeyAndNonce derive_current() const;
  void advance();

  CipherSuite cs_;
  SecretBytes secret_;  // the ratchet secret of generation next_
  std::uint32_t next_ = 0;
  bool exhausted_ = false;
  SecretTreeLimits limits_;
  std::map<std::uint32_t, KeyAndNonce> kept_;
};

class SecretTree {
 public:
  SecretTree(const CipherSuite& cs, SecretBytes encryption_secret, LeafCount leaves, SecretTreeLimits limits = {});

  // Receiving: the key of a sender's generation (UnknownLeaf outside the
  // tree), and its deletion once the message is read.
  MlsResult<KeyAndNonce> get(LeafIndex leaf, RatchetType type, std::uint32_t generation);
  void consume(LeafIndex leaf, RatchetType type, std::uint32_t generation);
  // Sending: the key of the next generation of this member's ratchet.
  MlsResult<KeyAndNonce> next(LeafIndex leaf, RatchetType type);

  [[nodiscard]] LeafCount leaf_count() const { return leaves_; }

  // The tree as stored between runs: every secret not yet used up. A stored
  // tree that does not fit together fails the reader with InvalidValue.
  void write(tls::Writer& w) const;
  static SecretTree read(const CipherSuite& cs, tls::Reader& r);

 private:
  struct Ratchets {
    HashRatchet handshake;
    HashRatchet application;
  };
  MlsResult<HashRatchet*> ratchet(LeafIndex leaf, RatchetType type);

  CipherSuite cs_;
  LeafCount leaves_;
  SecretTreeLimits limits_;
  // Node secrets not yet consumed; a parent's is erased once both children exist.
  std::map<std::uint32_t, SecretBytes> nodes_;
  std::map<std::uint32_t, Ratchets> ratchets_;
};

// sender_data_key / sender_data_nonce (section 6.3.2): from the sender data
// secret and the first KDF.Nh bytes of the content ciphertext (all of it when
// shorter).
[[nodiscard]] SecretBytes sender_data_key(const CipherSuite& cs, BytesView sender_data_secret,
                                          BytesView ciphertext);
[[nodiscard]] SecretBytes sender_data_nonce(const CipherSuite& cs, BytesView sender_data_secret,
                                            BytesView ciphertext);

}  // namespace murmelo::e2e::mls
