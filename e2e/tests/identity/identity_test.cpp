// e2e.db on real SQLCipher files, the device identity, pins and trusted devices,
// device certificates, the recovery words (against the BIP-39 vectors) and blob.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <boost/json.hpp>

#include "crypto/hash.h"
#include "identity/account_key.h"
#include "identity/certificate.h"
#include "identity/device_identity.h"
#include "identity/directory_trust.h"
#include "identity/link_code.h"
#include "identity/recovery.h"
#include "support/temp_dir.h"
#include "text/ascii.h"

namespace murmelo::e2e::identity {
namespace {

// Exercises the identity code from the database file up to the link code. The StoreTest cases
// share a fixture that opens a fresh encrypted e2e.db in a temporary directory. Most of them
// create an identity, pins or trusted devices through the library, then read or damage the rows
// with plain SQL to see what the library makes of them. The other cases need no database: they
// check id parsing, certificates, recovery words, the recovery blob and link codes on values
// alone. Order matters in the store cases, since an account key is pinned only once an identity
// exists, and trust in a device depends on the pinned key.
constexpr std::string_view kUser = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view kDevice = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
constexpr std::string_view kPeer = "22222222-2222-4333-8444-555555555555";

// Repeats one byte 32 times, so two different numbers give two different database keys: key_of(1)
// creates the files here and key_of(2) is the key that must not open them.
std::array<std::uint8_t, 32> key_of(std::uint8_t n) {
  std::array<std::uint8_t, 32> k{};
  k.fill(n);
  return k;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string hex(BytesView b) { return murmelo::text::hex_encode(b); }

// Takes two digits at a time, so "0a1f" gives the bytes 10 and 31. An odd last digit is dropped,
// because the loop needs i + 1 inside the text, and std::stoi throws when a pair does not start
// with a hex digit.
Bytes unhex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

class StoreTest : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because a fatal assertion returns void, which a function
  // returning a store cannot do. The message is picked by a condition so that error() is not
  // called on a successful result. Passing false for classic gives an identity of suite 16, which
  // the signer test reads back.
  E2eStore open(bool classic = true, std::uint8_t k = 1) {
    auto s = open_e2e_database(path, key_of(k), classic);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return std::move(*s);
  }
  // Must stay above path: members are initialised in the order they are declared, and path is
  // built from dir. GoogleTest makes a new fixture for each test, so tests do not see each other's
  // database.
  vy::testing::TempDir dir;
  std::filesystem::path path = dir / "e2e.db";
};

TEST_F(StoreTest, OpensCreatesAndReopensWithEveryTable) {
  {
    auto s = open();
    // The exact count is deliberate: adding or dropping an e2e_ table means changing the 15 below.
    // In LIKE the underscore matches any one character, not just an underscore.
    auto st = s.conn.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'e2e_%'");
    ASSERT_TRUE(st && *st->step());
    EXPECT_EQ(st->column_int64(0), 15);
    // Written before the block ends and closes the store, so that the load after reopening shows
    // the identity came from the file and not from memory.
    ASSERT_TRUE(create_identity(s, kUser, kDevice));
  }
  auto again = open();
  EXPECT_TRUE(load_own_identity(again));
}

// The file is first created under key 1 and closed. Each case then puts its own content at the
// same path and opens it with key 2.
TEST_F(StoreTest, WrongKeyRandomBytesAndPlainFilesAreWrongKeysAndStayUnchanged) {
  { auto s = open(true, 1); }
  // The cases build on each other in this order: the first keeps the file made under key 1, the
  // second overwrites it, the third deletes that and makes an unencrypted database.
  const auto cases = std::vector<std::pair<std::string, std::function<void()>>>{
      {"another key", [] {}},
      {"random bytes", [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, '\x5a'); }},
      {"plain sqlite", [&] {
         // The random bytes of the previous case have to go first, as SQLite would refuse them as
         // not being a database.
         std::filesystem::remove(path);
         auto db = sqlite::Database::open(path);
         ASSERT_TRUE(db && db->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1);"));
       }},
  };
  for (const auto& [name, prepare] : cases) {
    prepare();
    // Read after prepare, so the comparison below covers only what open_e2e_database does.
    // Comparing whole contents catches a store that was recreated or partly written on failure.
    const std::string before = read_file(path);
    auto s = open_e2e_database(path, key_of(2), true);
    ASSERT_FALSE(s) << name;
    EXPECT_TRUE(s.error().is<E2eError::WrongDatabaseKey>()) << name << ": " << s.error().message();
    EXPECT_EQ(read_file(path), before) << name;
  }
}

TEST_F(StoreTest, ABusyFileIsNotAWrongKeyAndIsKept) {
  { auto s = open(); }
  auto other = sqlite::Database::open_encrypted(path, std::as_bytes(std::span<const std::uint8_t, 32>(key_of(1))));
  ASSERT_TRUE(other);
  // The transaction is not committed, so the lock lasts until this connection closes at the end of
  // the test, well past the attempt to open.
  ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE; CREATE TABLE held(x);"));
  const std::string before = read_file(path);
  auto s = open_e2e_database(path, key_of(1), true);
  ASSERT_FALSE(s);
  // Rules out just the one error. Which other error is reported is left open, and the message is
  // printed if the check fails.
  EXPECT_FALSE(s.error().is<E2eError::WrongDatabaseKey>()) << s.error().message();
  EXPECT_EQ(read_file(path), before);
}

// SQLite's busy wait on a connection, counted: each call is one sleep of that wait.
int count_busy_wait(void* calls, int) {
  // Atomic because SQLite calls this on the thread running the second connection, while the
  // counter belongs to the test's own thread.
  ++*static_cast<std::atomic<int>*>(calls);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A non-zero result tells SQLite to try the lock again. Zero would end the wait and surface as a
  // busy error, mixing up the two things this test tells apart.
  return 1;
}

// The engine's connection and its second one each read, then write, in a transaction:
// while one holds the write lock the other waits its turn, never refused as locked, and
// on the lock they share rather than in SQLite's busy wait, which sleeps between tries.
TEST_F(StoreTest, TwoConnectionsThatReadThenWriteTakeTurns) {
  auto first = open();
  ASSERT_TRUE(first.conn.exec("CREATE TABLE turns(n INTEGER)"));
  auto second = open_e2e_side_connection(path, key_of(1), true, first);
  ASSERT_TRUE(second) << second.error().message();
  std::atomic<int> busy_waits{0};
  // A SQLite connection has one busy handler, so this replaces whatever wait was set when the
  // connection opened, and a wait inside SQLite on this connection has to pass through the
  // counter.
  sqlite3_busy_handler(second->conn.handle(), count_busy_wait, &busy_waits);
  // Returns the first error as text, or "" on success, so the result can travel through the future
  // and be checked on the test's thread.
  auto read_then_write = [](E2eStore& s, int n) -> std::string {
    // The write turn is taken before the SELECT. A transaction that starts as a reader and asks
    // for the write lock later can be refused at once when another connection is writing.
    auto tx = begin_write(s);
    if (!tx) return tx.error().message();
    if (auto r = s.conn.exec("SELECT count(*) FROM turns"); !r) return r.error().message;
    if (auto r = s.conn.exec("INSERT INTO turns VALUES (" + std::to_string(n) + ")"); !r) return r.error().message;
    if (auto r = tx->commit(); !r) return r.error().message;
    return "";
  };
  // Begun before the other thread starts, so the second connection is certain to find the turn
  // taken.
  auto tx = begin_write(first);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(first.conn.exec("SELECT count(*) FROM turns"));
  ASSERT_TRUE(first.conn.exec("INSERT INTO turns VALUES (1)"));
  auto other = std::async(std::launch::async, [&] { return read_then_write(*second, 2); });
  // Time for a refusal to come back while the first still holds the lock; the outcome
  // is read only after the first commits.
  other.wait_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(tx->commit());
  // get() waits for the thread to finish, so the row count and the counter below are read when
  // nothing is running any more.
  EXPECT_EQ(other.get(), "");
  auto count = first.conn.prepare("SELECT count(*) FROM turns");
  ASSERT_TRUE(count);
  ASSERT_TRUE(count->step());
  EXPECT_EQ(count->column_int64(0), 2);
  EXPECT_EQ(busy_waits.load(), 0);
}

TEST_F(StoreTest, IdentityOnceWithTheStoresSuiteAndItsSigner) {
  auto s = open(false);
  auto pub = create_identity(s, kUser, kDevice);
  ASSERT_TRUE(pub);
  // A second create is refused even with the same ids, so an existing device key is not
  // overwritten.
  EXPECT_TRUE(create_identity(s, kUser, kDevice).error().is<E2eError::IdentityExists>());
  auto signer = load_identity_signer(s);
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->public_key, *pub);
  EXPECT_EQ(signer->user_id, kUser);
  auto st = s.conn.prepare("SELECT suite FROM e2e_identity");
  ASSERT_TRUE(st && *st->step());
  EXPECT_EQ(st->column_int64(0), 16);
  // Changes the stored row behind the library's back. The loader must refuse a suite it does not
  // support, and the message shows it as four hex digits, so 2 becomes 0x0002.
  ASSERT_TRUE(s.conn.exec("UPDATE e2e_identity SET suite = 2"));
  EXPECT_EQ(load_identity_signer(s).error(), E2eError(E2eError::UnsupportedSuite{2}));
  EXPECT_EQ(load_identity_signer(s).error().message(), "unsupported cipher suite 0x0002");
}

// An empty error means the pair must parse. Upper-case hex is refused although it names the same
// UUID, and substr(1) leaves 35 characters, one too few.
TEST(DeviceIds, CanonicalTextOnly) {
  struct Case {
    std::string user, device, error;
  };
  const std::vector<Case> cases = {
      {std::string(kUser), std::string(kDevice), ""},
      {std::string(kUser), "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "bad credential: device id is not a UUID"},
      {std::string(kUser.substr(1)), std::string(kDevice), "bad credential: user id is not a UUID"},
  };
  for (const auto& c : cases) {
    auto r = parse_device_ids(c.user, c.device);
    EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.user << " " << c.device;
  }
}

TEST_F(StoreTest, TrustCounterCountsFromItsStoredBytes) {
  auto s = open();
  EXPECT_EQ(*next_trust_seq(s), 1u);
  EXPECT_EQ(*next_trust_seq(s), 2u);
  // The counter is stored as 8 bytes, most significant first: 0x29 is 41, so the next number is
  // 42.
  ASSERT_TRUE(s.conn.exec("UPDATE e2e_meta SET value = x'0000000000000029' WHERE key = 'trust_seq'"));
  EXPECT_EQ(*next_trust_seq(s), 42u);
  // A value that is not 8 bytes long is not read as a number. The count starts over, giving 1
  // instead of 2.
  ASSERT_TRUE(s.conn.exec("UPDATE e2e_meta SET value = x'00000001' WHERE key = 'trust_seq'"));
  EXPECT_EQ(*next_trust_seq(s), 1u);
}

TEST_F(StoreTest, AccountSeedAndOwnPin) {
  auto s = open();
  // The star unwraps the result, which must be a success; what is false is the optional inside. A
  // missing seed is not an error.
  EXPECT_FALSE(*load_account_key(s));
  auto key = *generate_account_key();
  ASSERT_TRUE(store_account_seed(s, key));  // no identity: stored, nothing pinned
  // Gives -1 when the query fails, so a broken statement cannot pass for an empty table.
  auto count = [&] {
    auto st = s.conn.prepare("SELECT count(*) FROM e2e_pins");
    return st && *st->step() ? st->column_int64(0) : -1;
  };
  EXPECT_EQ(count(), 0);
  ASSERT_TRUE(create_identity(s, kUser, kDevice));
  // Storing the same seed a second time is allowed, and now that there is an identity it also pins
  // the account key for kUser.
  ASSERT_TRUE(store_account_seed(s, key));
  EXPECT_EQ(count(), 1);
  // Two stars: one for the result, one for the optional key. For a user who is not this account
  // the optional is empty, as the next line shows.
  EXPECT_EQ(**own_account_public_key(s, kUser), key.public_key);
  EXPECT_FALSE(*own_account_public_key(s, kPeer));
  // The own account's key is never replaced by accepting a change.
  EXPECT_TRUE(repin_account_key(s, kUser, key.public_key).error().is<E2eError::OwnAccountKeyMismatch>());
  EXPECT_EQ(repin_account_key(s, kPeer, Bytes(31)).error().message(), "bad credential: an account key is 32 bytes");
  // Cuts the stored seed to 31 bytes. Loading must fail with the length found rather than report
  // that there is no key.
  ASSERT_TRUE(s.conn.exec("UPDATE e2e_meta SET value = zeroblob(31) WHERE key = 'account_seed'"));
  EXPECT_EQ(load_account_key(s).error().message(), "malformed account key: 31");
}

TEST_F(StoreTest, DirectoryPinsOnFirstUseTrustsCertifiedDevicesAndRefusesAChangedKey) {
  auto s = open();
  ASSERT_TRUE(create_identity(s, kUser, kDevice));
  auto peer_key = *generate_account_key();
  const Bytes dev_key(32, 7);
  constexpr std::string_view kDev1 = "33333333-2222-4333-8444-555555555555";
  constexpr std::string_view kDev2 = "44444444-2222-4333-8444-555555555555";
  DirectoryKeys dir{std::string(kPeer), peer_key.public_key, {}, {}};
  dir.devices.push_back({std::string(kDev1), 1, dev_key, *sign_device_certificate(peer_key, kPeer, kDev1, 1, dev_key)});
  // A device listed both as current and as revoked ends revoked; a forged one is bad.
  dir.revoked_devices.push_back(dir.devices[0]);
  // The signature has the right length of 64 bytes but was not made by peer_key, so it has to fail
  // on its content.
  dir.devices.push_back({std::string(kDev2), 1, dev_key, Bytes(64, 1)});
  // The bad one is named, and an id that is no device id is not repeated.
  dir.devices.push_back({"not a device\n", 1, dev_key, Bytes(64, 1)});
  // The result lists the refused devices in directory order. kDev1 is missing from it because its
  // certificate is good; being revoked does not make it bad.
  EXPECT_EQ(*trust_directory(s, dir), (std::vector<std::string>{std::string(kDev2), std::string(kUnreadableDeviceId)}));
  // Gives the stored flag, or -1 when there is no row, which separates a revoked device from one
  // that was not recorded.
  auto revoked = [&](std::string_view dev) {
    auto st = s.conn.prepare("SELECT revoked FROM e2e_trusted WHERE identity = ?1");
    const std::string idt = identity_string(kPeer, dev);
    EXPECT_TRUE(st && st->bind(1, std::string_view(idt)));
    return *st->step() ? st->column_int64(0) : -1;
  };
  EXPECT_EQ(revoked(kDev1), 1);
  EXPECT_EQ(revoked(kDev2), -1);
  auto other = *generate_account_key();
  // Same user, different account key, no devices: the key alone must be enough to refuse the
  // directory.
  DirectoryKeys changed{std::string(kPeer), other.public_key, {}, {}};
  EXPECT_EQ(trust_directory(s, changed).error(), E2eError(E2eError::AccountKeyChanged{std::string(kPeer)}));
  // Accepting the change empties the old trusted rows, then the new key is learned.
  ASSERT_TRUE(repin_account_key(s, kPeer, other.public_key));
  EXPECT_EQ(revoked(kDev1), -1);
  EXPECT_TRUE(trust_directory(s, changed)->empty());
}

TEST_F(StoreTest, ADeviceTheDirectoryNoLongerListsLosesItsTrust) {
  auto s = open();
  ASSERT_TRUE(create_identity(s, kUser, kDevice));
  auto peer_key = *generate_account_key();
  const Bytes dev_key(32, 7);
  constexpr std::string_view kDev1 = "33333333-2222-4333-8444-555555555555";
  constexpr std::string_view kDev2 = "44444444-2222-4333-8444-555555555555";
  DirectoryKeys dir{std::string(kPeer), peer_key.public_key, {}, {}};
  // Both devices carry certificates from the peer's real key, so the first pass trusts both and
  // returns no bad ones.
  for (auto dev : {kDev1, kDev2})
    dir.devices.push_back({std::string(dev), 1, dev_key, *sign_device_certificate(peer_key, kPeer, dev, 1, dev_key)});
  ASSERT_TRUE(trust_directory(s, dir)->empty());
  // Removes kDev2, the last one pushed, without listing it as revoked. Its absence is the only
  // signal.
  dir.devices.pop_back();
  ASSERT_TRUE(trust_directory(s, dir)->empty());
  auto st = s.conn.prepare("SELECT identity, revoked FROM e2e_trusted ORDER BY identity");
  ASSERT_TRUE(st);
  std::vector<std::pair<std::string, std::int64_t>> rows;
  while (*st->step()) rows.emplace_back(st->column_text(0), st->column_int64(1));
  // The row of kDev2 stays with revoked set to 1 rather than being deleted, unlike after
  // repin_account_key, which removes the rows.
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int64_t>>{{identity_string(kPeer, kDev1), 0},
                                                                      {identity_string(kPeer, kDev2), 1}}));
}

// One valid certificate is checked first, then again with a single argument changed each time, so
// each refusal points at the one field that differs. kPeer also serves as a different device id.
TEST(Certificates, VerifyOnlyTheSignedFields) {
  auto key = *generate_account_key();
  auto other = *generate_account_key();
  const Bytes sig_key(32, 9);
  const Bytes cert = *sign_device_certificate(key, kUser, kDevice, 1, sig_key);
  EXPECT_TRUE(verify_device_certificate(key.public_key, kUser, kDevice, 1, sig_key, cert));
  Bytes changed_key = sig_key;
  // Flips a single bit, the smallest change a key can have.
  changed_key[3] ^= 1;
  EXPECT_FALSE(verify_device_certificate(key.public_key, kPeer, kDevice, 1, sig_key, cert));
  EXPECT_FALSE(verify_device_certificate(key.public_key, kUser, kPeer, 1, sig_key, cert));
  EXPECT_FALSE(verify_device_certificate(key.public_key, kUser, kDevice, 16, sig_key, cert));
  EXPECT_FALSE(verify_device_certificate(key.public_key, kUser, kDevice, 1, changed_key, cert));
  EXPECT_FALSE(verify_device_certificate(other.public_key, kUser, kDevice, 1, sig_key, cert));
  EXPECT_FALSE(verify_device_certificate(key.public_key, kUser, kDevice, 1, sig_key, Bytes(cert.begin(), cert.end() - 1)));
  // The neutral element as account key is refused.
  Bytes neutral(32, 0);
  // A first byte of 1 followed by zeros is y = 1 in little-endian order, which is how Ed25519
  // encodes its neutral point.
  neutral[0] = 1;
  EXPECT_FALSE(verify_device_certificate(neutral, kUser, kDevice, 1, sig_key, cert));
  // Only the ids' bytes enter the message.
  std::string upper(kUser);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(*device_certificate_message(upper, kDevice, 1, sig_key), *device_certificate_message(kUser, kDevice, 1, sig_key));
  // The label has 24 characters, so the message is 24 + 67 = 91 bytes. Changing the layout changes
  // what is signed, and certificates already issued would stop verifying.
  EXPECT_EQ(device_certificate_message(kUser, kDevice, 1, sig_key)->size(), std::string("vy device certificate v1").size() + 67);
}

TEST(RecoveryWords, TheBuiltInListIsTheReferenceList) {
  const std::string file = read_file(std::filesystem::path(VY_BIP39_DIR) / "english.txt");
  // read_file gives an empty string when the file cannot be opened, so this catches a wrong data
  // directory before the comparison.
  ASSERT_FALSE(file.empty()) << "the BIP-39 test data is missing";
  std::string joined;
  // A newline follows each word, the last included, so the file must end in one too and use bare
  // line feeds.
  for (auto w : bip39_english()) {
    joined += w;
    joined += '\n';
  }
  EXPECT_EQ(joined, file);
  const std::string digest = hex(crypto::sha256(BytesView(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size())));
  EXPECT_EQ(digest, "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  // The digest is also written in SOURCE.md next to the data, so the list, the constant above and
  // that note have to change together.
  EXPECT_NE(read_file(std::filesystem::path(VY_BIP39_DIR) / "SOURCE.md").find(digest), std::string::npos);
}

TEST(RecoveryWords, MatchTheReferenceVectorsBothWays) {
  const std::string text = read_file(std::filesystem::path(VY_BIP39_DIR) / "vectors.json");
  ASSERT_FALSE(text.empty()) << "the BIP-39 vectors are missing";
  int seen = 0;
  const boost::json::value doc = boost::json::parse(text);
  for (const auto& v : doc.at("english").as_array()) {
    const std::string entropy(v.as_array()[0].as_string());
    // 32 hex digits are 16 bytes, or 128 bits, the size that gives 12 words. Vectors with longer
    // entropy are skipped because a recovery key here has 12 words.
    if (entropy.size() != 32) continue;
    const std::string words(v.as_array()[1].as_string());
    RecoveryKey key{SecretBytes::copy_of(unhex(entropy))};
    EXPECT_EQ(recovery_words_from_entropy(key), words);
    auto parsed = parse_recovery_words(words);
    ASSERT_TRUE(parsed) << words;
    EXPECT_EQ(hex(parsed->entropy.view()), entropy);
    ++seen;
  }
  // Without a minimum the test would pass even if the loop had skipped each vector.
  EXPECT_GE(seen, 8);
}

TEST(RecoveryWords, ParsingRules) {
  auto key = *generate_recovery_key();
  const std::string words = recovery_words_from_entropy(key);
  std::string messy = "  \t";
  // Turns each space into a newline, a no-break space and a space, and each letter into upper
  // case. The no-break space is two bytes in UTF-8, so the parser has to recognise it as a whole.
  for (char c : words) messy += c == ' ' ? std::string("\n\u00a0 ") : std::string(1, static_cast<char>(std::toupper(c)));
  EXPECT_EQ(parse_recovery_words(messy)->entropy, key.entropy);
  struct Case {
    std::string text, error;
  };
  const std::string w = "abandon ";
  std::string twelve_bad;
  // "abandon" is word 0 of the list, so twelve of them mean 128 zero bits with checksum 0. The
  // right checksum for that entropy is 3, whose word is "about", so the count and the words are
  // fine and only the checksum fails.
  for (int i = 0; i < 12; ++i) twelve_bad += w;
  std::string misspelt = words;
  std::size_t pos = 0;
  // After four rounds pos is at the start of the fifth word. The expected message says position 4,
  // so positions count from zero.
  for (int i = 0; i < 4; ++i) pos = misspelt.find(' ', pos) + 1;
  misspelt.insert(pos, "qq");
  // Zero, 11 and 13 words give the same message, so the count is reported before the words
  // themselves are judged.
  const std::vector<Case> cases = {
      {"", "recovery: a recovery key is 12 words"},
      {words.substr(0, words.rfind(' ')), "recovery: a recovery key is 12 words"},
      {words + " abandon", "recovery: a recovery key is 12 words"},
      {twelve_bad, "recovery: not a recovery key: the checksum does not match"},
      {misspelt, "recovery: not a recovery key: unknown word at position 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_recovery_words(c.text).error().message(), c.error) << c.text;
}

TEST(RecoveryBlob, SealsAndOpensBoundToUserAndKey) {
  auto account = *generate_account_key();
  auto other = *generate_account_key();
  auto recovery = *generate_recovery_key();
  auto blob = *seal_recovery_blob(account, kUser, recovery);
  ASSERT_EQ(blob.size(), 93u);
  // Sealing the same seed twice must give different bytes, so the blob contains fresh randomness
  // and cannot be compared to see whether two hold the same seed.
  EXPECT_NE(*seal_recovery_blob(account, kUser, recovery), blob);
  auto opened = open_recovery_blob(blob, kUser, recovery, account.public_key);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->seed, account.seed);
  auto wrong = *generate_recovery_key();
  Bytes swapped = blob;
  // The account's public key sits unencrypted in bytes 1 to 32, after the version byte. Here both
  // it and the expected key are replaced, so the two agree and the change has to be caught on
  // decryption.
  std::copy(other.public_key.begin(), other.public_key.end(), swapped.begin() + 1);
  Bytes v2 = blob;
  v2[0] = 2;
  struct Case {
    Bytes blob;
    std::string_view user;
    // Points at the local keys above, which outlive the table.
    const RecoveryKey* key;
    Bytes expected;
    std::string error;
  };
  // The cases fall into three groups: a wrong length or version is unreadable, a differing public
  // key names another account, and what fails to decrypt is a wrong recovery key. A wrong user
  // therefore reads as a wrong key.
  const std::vector<Case> cases = {
      {Bytes(blob.begin(), blob.end() - 1), kUser, &recovery, account.public_key, "not a recovery blob this app can read"},
      {v2, kUser, &recovery, account.public_key, "not a recovery blob this app can read"},
      {blob, kUser, &recovery, other.public_key, "the recovery blob is for another account key"},
      {blob, kUser, &wrong, account.public_key, "wrong recovery key"},
      {blob, kPeer, &recovery, account.public_key, "wrong recovery key"},
      {swapped, kUser, &recovery, other.public_key, "wrong recovery key"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(open_recovery_blob(c.blob, c.user, *c.key, c.expected).error().message(), "recovery: " + c.error);
}

TEST(LinkCode, SixUniformDigitsAndNoPartialCode) {
  // Bytes from 250 up are thrown away, because 256 is not a multiple of 10 and keeping them would
  // favour the digits 0 to 5. So 255 and 250 are skipped, and 7, 0, 19, 249, 3, 30 give 7, 0, 9,
  // 9, 3, 0.
  std::vector<std::uint8_t> bytes = {255, 250, 7, 0, 19, 249, 3, 30};
  std::size_t i = 0;
  auto code = random_link_code([&]() -> crypto::CryptoResult<std::uint8_t> { return bytes[i++]; });
  EXPECT_EQ(*code, "709930");
  i = 0;
  auto failing = random_link_code([&]() -> crypto::CryptoResult<std::uint8_t> {
    // Fails on the fourth call, after three usable digits. The error must come back instead of a
    // code of three digits.
    if (i++ == 3) return crypto::crypto_fail(crypto::CryptoErrc::RandomFailure);
    return std::uint8_t{1};
  });
  ASSERT_FALSE(failing);
  EXPECT_TRUE(failing.error().message().starts_with("storage: no randomness: "));
  auto real = *random_link_code();
  EXPECT_EQ(real.size(), 6u);
  EXPECT_TRUE(std::all_of(real.begin(), real.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace
}  // namespace murmelo::e2e::identity
