// The credential store against a real Secret Service (gnome-keyring in a private D-Bus
// session, started by with_keyring.sh), and the run-long sign-in without one.

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>

#include "session/credential_record.h"
#include "platform/secret_service_store.h"
#include "session/credential_store.h"

namespace vy::desktop {
namespace {

using namespace murmelo::core;

const CredentialEntry kEntry{"dod.oz.aridura.test", "session"};

bool no_keyring_expected() { return std::getenv("VY_EXPECT_NO_KEYRING") != nullptr; }

TEST(SecretService, StoresReadsReplacesAndDeletes) {
  if (no_keyring_expected()) GTEST_SKIP() << "run without a keyring";
  auto store = make_secret_service_store();
  ASSERT_TRUE(store->remove(kEntry));  // a missing entry is fine
  auto missing = store->read(kEntry);
  ASSERT_TRUE(missing) << describe(missing.error());
  EXPECT_FALSE(*missing);

  V2 record;
  record.t = SecretText(std::string("bearer-token"));
  record.p.push_back(Kept{*Uuid::parse("10000000-0000-0000-0000-000000000001"), KeyBytes{}});
  ASSERT_TRUE(store->write(kEntry, encode_credential_record(record).view()));
  auto read = store->read(kEntry);
  ASSERT_TRUE(read && *read);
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

// A keyring that runs but whose unlock prompt gets no answer (the prompter cannot show
// on a display that is not there, as when the user closes it): told apart from a
// keyring that does not run.
TEST(SecretService, ADismissedPromptIsNotNoKeyring) {
  if (no_keyring_expected()) GTEST_SKIP() << "run without a keyring";
  auto store = make_secret_service_store();
  ASSERT_TRUE(store->write(kEntry, "kept"));

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_TRUE(bus) << (error ? error->message : "");
  // The prompter starts from the bus with no display to show on.
  GVariantBuilder env;
  g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&env, "{ss}", "DISPLAY", "");
  g_variant_builder_add(&env, "{ss}", "WAYLAND_DISPLAY", "");
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "UpdateActivationEnvironment", g_variant_new("(a{ss})", &env), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_TRUE(r) << (error ? error->message : "");
  g_variant_unref(r);
  g_object_unref(bus);

  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_TRUE(service) << (error ? error->message : "");
  SecretCollection* login =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(login);
  GList* objects = g_list_append(nullptr, login);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  ASSERT_FALSE(error) << error->message;
  ASSERT_TRUE(secret_collection_get_locked(login));

  auto read = store->read(kEntry);
  ASSERT_FALSE(read);
  EXPECT_EQ(client_error_code(read.error()), "client.keyring_dismissed");
  auto written = store->write(kEntry, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(client_error_code(written.error()), "client.keyring_dismissed");
  g_object_unref(login);
  g_object_unref(service);
}

// No session bus, or one where no Secret Service runs or can be started: the sign-in
// lasts for the run. The entry is kept in the store's memory, never a prompt the user
// dismissed, and a new store (the next start) finds none.
TEST(SecretService, WithoutAKeyringTheEntryLastsForTheRun) {
  if (!no_keyring_expected()) GTEST_SKIP() << "run with a keyring";
  auto store = make_secret_service_store();
  auto missing = store->read(kEntry);
  ASSERT_TRUE(missing) << describe(missing.error());
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(store->write(kEntry, "first"));
  ASSERT_TRUE(store->write(kEntry, "second"));
  auto read = store->read(kEntry);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->view(), "second");
  auto other = store->read(CredentialEntry{kEntry.service, "someone-else"});
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  auto next_start = make_secret_service_store()->read(kEntry);
  ASSERT_TRUE(next_start);
  EXPECT_FALSE(*next_start);

  ASSERT_TRUE(store->remove(kEntry));
  ASSERT_TRUE(store->remove(kEntry));
  read = store->read(kEntry);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
}

}  // namespace
}  // namespace vy::desktop
