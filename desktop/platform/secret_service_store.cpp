#include "platform/secret_service_store.h"

#include <libsecret/secret.h>

#include <map>
#include <mutex>

#include "api/error_codes.h"
#include "logging/log.h"
#include "result/try.h"

namespace vy::desktop {

using murmelo::core::ClientError;
using murmelo::core::CredentialEntry;
using murmelo::core::CredentialStore;
using murmelo::core::Result;
using murmelo::core::SecretText;
namespace codes = murmelo::core::codes;

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "vy.session.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

ClientError storage_error(GError* error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return ClientError::storage(std::move(text));
}

Result<void> check_entry(const CredentialEntry& entry) {
  if (entry.service.empty() || entry.user.empty())
    return std::unexpected(ClientError::storage("the credential entry has no name"));
  return {};
}

// A keyring that asks the user: its default collection is missing (to be made) or
// locked. Only then can an operation fail because a prompt was dismissed, which is
// told apart from a keyring that does not run at all.
bool default_collection_needs_prompt() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (!service) return false;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  bool prompts = !collection || secret_collection_get_locked(collection);
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return prompts;
}

constexpr const char* kSecretsName = "org.freedesktop.secrets";

bool bus_answers_true(GDBusConnection* bus, const char* method, GVariant* args) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", method, args, G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return false;
  gboolean yes = FALSE;
  g_variant_get(r, "(b)", &yes);
  g_variant_unref(r);
  return yes;
}

bool bus_can_start(GDBusConnection* bus, const char* name) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return false;
  bool found = false;
  GVariantIter* names = nullptr;
  const gchar* n = nullptr;
  g_variant_get(r, "(as)", &names);
  while (!found && g_variant_iter_next(names, "&s", &n)) found = std::string_view(n) == name;
  g_variant_iter_free(names);
  g_variant_unref(r);
  return found;
}

// Whether a Secret Service answers on the session bus: one runs (the name has an owner)
// or the bus can start one. libsecret hands out a proxy either way, and a missing
// keyring would then read as a default collection still to be made, that is as a
// prompt the user dismissed.
bool keyring_on_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const bool present =
      bus_answers_true(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName)) || bus_can_start(bus, kSecretsName);
  g_object_unref(bus);
  return present;
}

ClientError keyring_dismissed() { return ClientError::code(std::string(codes::client_keyring_dismissed)); }

// Our item exists but stays locked: the unlock prompt of the lookup was dismissed.
bool item_still_locked(const CredentialEntry& entry) {
  GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, nullptr, "service",
                                             entry.service.c_str(), "user", entry.user.c_str(), nullptr);
  bool locked = false;
  for (GList* i = items; i; i = i->next)
    if (SECRET_IS_ITEM(i->data) && secret_item_get_locked(SECRET_ITEM(i->data))) locked = true;
  g_list_free_full(items, g_object_unref);
  return locked;
}

// Without a keyring the sign-in is kept in memory, for this run only: the user signs in
// and uses the program, and signs in again at the next start. Once the store has found
// no keyring it stays in memory for the run, so that what it holds is read back.
class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<SecretText>> read(const CredentialEntry& entry) override {
    VY_TRY_VOID(check_entry(entry));
    if (session_only()) {
      std::lock_guard lock(mutex_);
      auto it = memory_.find(key(entry));
      if (it == memory_.end()) return std::optional<SecretText>{};
      return std::optional<SecretText>(it->second.copy());
    }
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", entry.service.c_str(),
                                                "user", entry.user.c_str(), nullptr);
    if (error) {
      if (secret) secret_password_free(secret);
      return std::unexpected(storage_error(error, "could not read the keyring"));
    }
    if (!secret && item_still_locked(entry)) return std::unexpected(keyring_dismissed());
    if (!secret) return std::optional<SecretText>{};
    SecretText text{std::string_view(secret)};
    secret_password_free(secret);  // clears the memory before freeing
    return std::optional<SecretText>(std::move(text));
  }

  Result<void> write(const CredentialEntry& entry, std::string_view secret) override {
    if (auto ok = check_entry(entry); !ok) return ok;
    if (session_only()) {
      std::lock_guard lock(mutex_);
      memory_.insert_or_assign(key(entry), SecretText(secret));
      return {};
    }
    GError* error = nullptr;
    SecretText copy(secret);  // std::string keeps it terminated for libsecret
    std::string label = entry.service + " " + entry.user;
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), copy.view().data(), nullptr, &error,
        "service", entry.service.c_str(), "user", entry.user.c_str(), nullptr);
    if (!stored || error) {
      auto failure = storage_error(error, "could not write the keyring");
      if (default_collection_needs_prompt()) return std::unexpected(keyring_dismissed());
      return std::unexpected(std::move(failure));
    }
    return {};
  }

  Result<void> remove(const CredentialEntry& entry) override {
    if (auto ok = check_entry(entry); !ok) return ok;
    if (session_only()) {
      std::lock_guard lock(mutex_);
      memory_.erase(key(entry));
      return {};
    }
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", entry.service.c_str(), "user",
                               entry.user.c_str(), nullptr);
    if (error) return std::unexpected(storage_error(error, "could not delete from the keyring"));
    return {};  // nothing removed: the entry was missing, which is fine
  }

  bool lasts_this_run_only() override { return session_only(); }

 private:
  static std::string key(const CredentialEntry& entry) { return entry.service + '\n' + entry.user; }

  bool session_only() {
    std::lock_guard lock(mutex_);
    if (session_only_) return true;
    if (keyring_on_bus()) return false;
    session_only_ = true;
    murmelo::core::logging::logger("vy_desktop::keyring")
        ->warn("no password keyring is running; the sign-in lasts until the program ends");
    return true;
  }

  std::mutex mutex_;
  bool session_only_ = false;
  std::map<std::string, SecretText> memory_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace vy::desktop
