/*
 * Derives per-message keys and nonces from one secret for the whole tree. SecretTree starts with
 * only the root's secret; the first use of a leaf walks down to it, replacing each parent on the
 * way by its two children, and turns the leaf's secret into a handshake and an application
 * ratchet. From then on get(), consume() and next() work on those ratchets, whose secret moves
 * forward one generation at a time and is overwritten, so an earlier key exists only if it was
 * kept. The write() and read() pairs must agree on field order, and read() reports bad input
 * through the reader's error.
 */
#include "mls/secret_tree.h"

#include <string_view>

#include "result/try.h"

namespace murmelo::e2e::mls {

HashRatchet::HashRatchet(const CipherSuite& cs, SecretBytes secret, SecretTreeLimits limits)
    : cs_(cs), secret_(std::move(secret)), limits_(limits) {}

// Key and nonce come from the same ratchet secret under different labels. It does not move the
// ratchet, so a caller must follow it with advance() or the same pair comes out again.
KeyAndNonce HashRatchet::derive_current() const {
  return KeyAndNonce{next_, derive_tree_secret(cs_, secret_.view(), "key", next_, cs_.key_size()),
                     derive_tree_secret(cs_, secret_.view(), "nonce", next_, cs_.nonce_size())};
}

// The new secret is derived with the old generation number, so next_ may change only afterwards.
// At UINT32_MAX next_ stays put instead of wrapping to 0, and exhausted_ records that this last
// generation has been used.
void HashRatchet::advance() {
  secret_ = derive_tree_secret(cs_, secret_.view(), "secret", next_, cs_.hash_size());
  if (next_ == UINT32_MAX) {
    exhausted_ = true;
  } else {
    ++next_;
  }
}

MlsResult<KeyAndNonce> HashRatchet::get(std::uint32_t generation) {
  auto copy = [](const KeyAndNonce& k) { return KeyAndNonce{k.generation, k.key.clone(), k.nonce.clone()}; };
  // Everything below next_ can come only from kept_, as its secret is gone. Once exhausted, that
  // holds for UINT32_MAX too, though it equals next_.
  if (generation < next_ || exhausted_) {
    auto it = kept_.find(generation);
    if (it == kept_.end()) return mls_fail(MlsErrc::GenerationTooOld);
    return copy(it->second);
  }
  // The subtraction cannot wrap, because smaller generations returned above. With next_ at 5 and a
  // distance of 1000, generation 1005 is accepted and 1006 refused, leaving the ratchet untouched.
  if (generation - next_ > limits_.maximum_forward_distance) return mls_fail(MlsErrc::GenerationTooFarAhead);
  // Keep the skipped generations that stay inside the out-of-order window.
  const std::uint32_t window_start =
      generation > limits_.out_of_order_tolerance ? generation - limits_.out_of_order_tolerance : 0;
  // For generation UINT32_MAX the first condition stays true forever, so exhausted_ is what ends
  // the loop.
  while (next_ <= generation && !exhausted_) {
    if (next_ >= window_start) kept_.emplace(next_, derive_current());
    advance();
  }
  // Moves the window for older entries as well: after generation 40 with a tolerance of 32, those
  // below 8 go and 8 to 40 may remain. The requested generation is never below window_start, so
  // at() finds it.
  kept_.erase(kept_.begin(), kept_.lower_bound(window_start));
  return copy(kept_.at(generation));
}

void HashRatchet::consume(std::uint32_t generation) { kept_.erase(generation); }

// Hands the key out without putting it in kept_, so a later get() of the same generation gives
// GenerationTooOld.
MlsResult<KeyAndNonce> HashRatchet::next() {
  if (exhausted_) return mls_fail(MlsErrc::GenerationTooOld);
  KeyAndNonce k = derive_current();
  advance();
  return k;
}

SecretTree::SecretTree(const CipherSuite& cs, SecretBytes encryption_secret, LeafCount leaves,
                       SecretTreeLimits limits)
    : cs_(cs), leaves_(leaves), limits_(limits) {
  nodes_.emplace(tree_math::root(leaves).value, std::move(encryption_secret));
}

// Finds a leaf's ratchets, creating both on first use. In a fresh tree of 4 leaves, leaf 2 is node
// 4 with path 4, 5, 3; node 3 is split into 1 and 5, then 5 into 4 and 6. Node 4 is taken for the
// ratchets, and 1 and 6 stay for the other leaves.
MlsResult<HashRatchet*> SecretTree::ratchet(LeafIndex leaf, RatchetType type) {
  if (leaf.value >= leaves_.value) return mls_fail(MlsErrc::UnknownLeaf);
  auto it = ratchets_.find(leaf.value);
  if (it == ratchets_.end()) {
    const NodeIndex target = tree_math::to_node(leaf);
    // The lowest ancestor (or the leaf itself) whose secret is still held.
    std::vector<NodeIndex> path{target};
    for (auto p : tree_math::direct_path(target, leaves_)) path.push_back(p);
    std::size_t held = 0;
    while (held < path.size() && !nodes_.contains(path[held].value)) ++held;
    if (held == path.size()) return mls_fail(MlsErrc::UnknownLeaf);  // not reachable in a sound tree
    // Walk down, deriving both children and dropping each parent's secret.
    for (std::size_t i = held; i > 0; --i) {
      const NodeIndex p = path[i];
      auto node = nodes_.extract(p.value);
      // Entries of path after the first are parents, so both children exist and the optionals hold
      // a value.
      const auto l = *tree_math::left(p);
      const auto r = *tree_math::right(p);
      const auto lr = std::string_view("left");
      const auto rr = std::string_view("right");
      nodes_.emplace(l.value, expand_with_label(cs_, node.mapped().view(), "tree", as_bytes(lr), cs_.hash_size()));
      nodes_.emplace(r.value, expand_with_label(cs_, node.mapped().view(), "tree", as_bytes(rr), cs_.hash_size()));
    }
    auto leaf_secret = nodes_.extract(target.value);
    // A view into the extracted node, which must outlive both derivations below.
    const auto s = leaf_secret.mapped().view();
    it = ratchets_
             .emplace(leaf.value,
                      Ratchets{HashRatchet(cs_, expand_with_label(cs_, s, "handshake", {}, cs_.hash_size()), limits_),
                               HashRatchet(cs_, expand_with_label(cs_, s, "application", {}, cs_.hash_size()),
                                           limits_)})
             .first;
  }
  // The pointer stays valid when other leaves are added, since std::map does not move its
  // elements.
  return type == RatchetType::handshake ? &it->second.handshake : &it->second.application;
}

MlsResult<KeyAndNonce> SecretTree::get(LeafIndex leaf, RatchetType type, std::uint32_t generation) {
  VY_TRY(auto r, ratchet(leaf, type));
  return r->get(generation);
}

// A leaf outside the tree is ignored, as there is no key to delete.
void SecretTree::consume(LeafIndex leaf, RatchetType type, std::uint32_t generation) {
  if (auto r = ratchet(leaf, type)) (*r)->consume(generation);
}

MlsResult<KeyAndNonce> SecretTree::next(LeafIndex leaf, RatchetType type) {
  VY_TRY(auto r, ratchet(leaf, type));
  return r->next();
}

namespace {

SecretBytes read_secret(tls::Reader& r) {
  SecretBytes s;
  tls::read(r, s);
  return s;
}

}  // namespace

void HashRatchet::write(tls::Writer& w) const {
  tls::write(w, secret_);
  w.u32(next_);
  w.u8(exhausted_ ? 1 : 0);
  auto mark = w.begin_vector();
  for (const auto& [g, k] : kept_) {
    w.u32(g);
    tls::write(w, k.key);
    tls::write(w, k.nonce);
  }
  w.end_vector(mark);
}

HashRatchet HashRatchet::read(const CipherSuite& cs, SecretTreeLimits limits, tls::Reader& r) {
  HashRatchet h(cs, read_secret(r), limits);
  h.next_ = r.u32();
  const auto ex = r.u8();
  if (ex > 1) r.fail(tls::DecodeError::InvalidValue);
  h.exhausted_ = ex == 1;
  auto saved = r.begin_vector(r.varint());
  while (r.ok() && !r.at_limit()) {
    KeyAndNonce k;
    k.generation = r.u32();
    k.key = read_secret(r);
    k.nonce = read_secret(r);
    // A kept generation must already have been passed. The exception is an exhausted ratchet,
    // where next_ stays at UINT32_MAX and that generation may itself be kept.
    if (r.ok() && k.generation >= h.next_ && !h.exhausted_) r.fail(tls::DecodeError::InvalidValue);
    if (r.ok()) h.kept_.emplace(k.generation, std::move(k));
  }
  r.end_vector(saved);
  return h;
}

void SecretTree::write(tls::Writer& w) const {
  w.u32(leaves_.value);
  w.u32(limits_.out_of_order_tolerance);
  w.u32(limits_.maximum_forward_distance);
  auto mark = w.begin_vector();
  for (const auto& [x, secret] : nodes_) {
    w.u32(x);
    tls::write(w, secret);
  }
  w.end_vector(mark);
  mark = w.begin_vector();
  for (const auto& [l, rs] : ratchets_) {
    w.u32(l);
    rs.handshake.write(w);
    rs.application.write(w);
  }
  w.end_vector(mark);
}

SecretTree SecretTree::read(const CipherSuite& cs, tls::Reader& r) {
  LeafCount leaves{r.u32()};
  SecretTreeLimits limits;
  limits.out_of_order_tolerance = r.u32();
  limits.maximum_forward_distance = r.u32();
  // The node arithmetic relies on a full tree, hence a power of two: 4 and 8 pass, 0 and 6 do not.
  const bool sane = leaves.value >= 1 && leaves.value <= kMaxLeaves && (leaves.value & (leaves.value - 1)) == 0;
  if (!sane) {
    r.fail(tls::DecodeError::InvalidValue);
    // Construction goes on after the failure, so it gets a count for which a root exists. The
    // caller must check the reader before using the result.
    leaves = LeafCount{1};
  }
  SecretTree t(cs, SecretBytes{}, leaves, limits);
  // The constructor put a placeholder at the root. It has to go, because emplace() would keep it
  // in place of a stored root secret.
  t.nodes_.clear();
  const std::uint32_t width = tree_math::node_width(leaves);
  auto saved = r.begin_vector(r.varint());
  while (r.ok() && !r.at_limit()) {
    const auto x = r.u32();
    auto secret = read_secret(r);
    if (r.ok() && x >= width) r.fail(tls::DecodeError::InvalidValue);
    if (r.ok()) t.nodes_.emplace(x, std::move(secret));
  }
  r.end_vector(saved);
  saved = r.begin_vector(r.varint());
  while (r.ok() && !r.at_limit()) {
    const auto l = r.u32();
    auto hs = HashRatchet::read(cs, limits, r);
    auto app = HashRatchet::read(cs, limits, r);
    if (r.ok() && l >= leaves.value) r.fail(tls::DecodeError::InvalidValue);
    if (r.ok()) t.ratchets_.emplace(l, Ratchets{std::move(hs), std::move(app)});
  }
  r.end_vector(saved);
  return t;
}

namespace {

// The min is required, since first() must not be asked for more bytes than the view has.
BytesView sample(const CipherSuite& cs, BytesView ciphertext) {
  return ciphertext.first(std::min(ciphertext.size(), cs.hash_size()));
}

}  // namespace

SecretBytes sender_data_key(const CipherSuite& cs, BytesView sender_data_secret, BytesView ciphertext) {
  return expand_with_label(cs, sender_data_secret, "key", sample(cs, ciphertext), cs.key_size());
}

SecretBytes sender_data_nonce(const CipherSuite& cs, BytesView sender_data_secret, BytesView ciphertext) {
  return expand_with_label(cs, sender_data_secret, "nonce", sample(cs, ciphertext), cs.nonce_size());
}

}  // namespace murmelo::e2e::mls
