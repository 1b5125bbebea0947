// The credential store against a real Secret Service (gnome-keyring in a private D-Bus
// session, started by with_keyring.sh), and its failure without one.

#include <gtest/gtest.h>

#include <cstdlib>

#include "session/credential_record.h"
#include "session/credential_store.h"

namespace murmelo::core {
namespace {

// The service name differs from the one in the session fixture, so this test works on an entry of
// its own.
const CredentialEntry kEntry{"dod.oz.aridura.test", "session"};

// Only the presence of the variable counts, not its value. It decides which of the two tests below
// runs; the other is skipped.
bool no_keyring_expected() { return std::getenv("VY_EXPECT_NO_KEYRING") != nullptr; }

// Removing first clears what an earlier run may have left behind, so the read that follows must
// find nothing.
TEST(SecretService, StoresReadsReplacesAndDeletes) {
  if (no_keyring_expected()) GTEST_SKIP() << "run without a keyring";
  auto store = make_secret_service_store();
  ASSERT_TRUE(store->remove(kEntry));  // a missing entry is fine
  auto missing = store->read(kEntry);
  ASSERT_TRUE(missing) << describe(missing.error());
  // A read has two levels: the outer result tells whether the store answered, the inner value
  // whether the entry exists.
  EXPECT_FALSE(*missing);

  V2 record;
  record.t = SecretText(std::string("bearer-token"));
  record.p.push_back(Kept{*Uuid::parse("10000000-0000-0000-0000-000000000001"), KeyBytes{}});
  ASSERT_TRUE(store->write(kEntry, encode_credential_record(record).view()));
  auto read = store->read(kEntry);
  ASSERT_TRUE(read && *read);
  // Moves the text out of the result, so `read` is assigned anew before it is looked at again.
  EXPECT_TRUE(parse_credential_record(std::move(**read)).same_as(record));

  ASSERT_TRUE(store->write(kEntry, "second"));
  read = store->read(kEntry);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->view(), "second");
  // Another user name is another entry.
  auto other = store->read(CredentialEntry{kEntry.service, "someone-else"});
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  ASSERT_TRUE(store->remove(kEntry));
  read = store->read(kEntry);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
}

// Removal has to fail here too, although removing a missing entry succeeds when a keyring is
// running.
TEST(SecretService, WithoutAKeyringEveryOperationFailsWithStorage) {
  if (!no_keyring_expected()) GTEST_SKIP() << "run with a keyring";
  auto store = make_secret_service_store();
  auto read = store->read(kEntry);
  ASSERT_FALSE(read);
  EXPECT_EQ(client_error_code(read.error()), "client.storage");
  auto written = store->write(kEntry, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(client_error_code(written.error()), "client.storage");
  EXPECT_FALSE(store->remove(kEntry));
}

}  // namespace
}  // namespace murmelo::core
