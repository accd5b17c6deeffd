#include "platform/SecretServiceStore.hpp"

#include <libsecret/secret.h>

#include <cerrno>
#include <optional>
#include <string>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {
namespace {

constexpr const char* kContentType = "application/octet-stream";

SecretSchema makeSchema(SecretSchemaFlags flags) {
  SecretSchema schema{};
  schema.name = "velto.Secret";
  schema.flags = flags;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// Items are stored under the schema's name and found by service and account alone: GNOME
// Keyring matches a locked item by its attributes, but not by the schema's name.
const SecretSchema* schema() {
  static const SecretSchema value = makeSchema(SECRET_SCHEMA_NONE);
  return &value;
}

const SecretSchema* searchSchema() {
  static const SecretSchema value = makeSchema(SECRET_SCHEMA_DONT_MATCH_NAME);
  return &value;
}

// Takes a GError out of its slot: its code, 0 when there was none.
std::int32_t takeError(GError*& error) {
  if (!error) return 0;
  const std::int32_t code = error->code != 0 ? error->code : -1;
  g_clear_error(&error);
  return code;
}

}  // namespace

std::unique_ptr<SecretServiceStore> SecretServiceStore::connect(std::string service) {
  GError* error = nullptr;
  // Opening a session proves that something owns (or can be started as) the Secret Service.
  SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!secretService || takeError(error) != 0) {
    if (secretService) g_object_unref(secretService);
    return nullptr;
  }
  return std::unique_ptr<SecretServiceStore>(new SecretServiceStore(std::move(service), secretService));
}

SecretServiceStore::~SecretServiceStore() { g_object_unref(secretService_); }

SecretLookup SecretServiceStore::lookup(const std::string& key) { return lookupAll({key}).front(); }

std::vector<SecretLookup> SecretServiceStore::lookupAll(const std::vector<std::string>& keys) {
  // A plain look-up would try to unlock a locked item through a prompt and, when no prompt can
  // be shown, answer "nothing" with no error: the search below unlocks nothing and tells a
  // locked item from a missing one. One key is searched for by its account; several by the
  // service alone, in one request.
  std::vector<SecretLookup> found(keys.size(), SecretLookup{SecretLookup::Outcome::notFound, {}});
  if (keys.empty()) return found;
  GHashTable* attributes =
      keys.size() == 1
          ? secret_attributes_build(searchSchema(), "service", service_.c_str(), "account", keys.front().c_str(), nullptr)
          : secret_attributes_build(searchSchema(), "service", service_.c_str(), nullptr);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(secretService_, searchSchema(), attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                            nullptr, &error);
  g_hash_table_unref(attributes);
  if (const std::int32_t status = takeError(error); status != 0) {
    g_list_free_full(items, g_object_unref);
    return std::vector<SecretLookup>(keys.size(), SecretLookup{SecretLookup::Outcome::failed, {}, status});
  }
  // An item whose key cannot be told (a locked item may not show its attributes) could be any
  // key's: none of those missing then reads as absent.
  bool unknownItem = false;
  for (GList* entry = items; entry; entry = entry->next) {
    auto* item = static_cast<SecretItem*>(entry->data);
    std::optional<std::string> account;
    if (GHashTable* itemAttributes = secret_item_get_attributes(item)) {
      if (const auto* value = static_cast<const char*>(g_hash_table_lookup(itemAttributes, "account"))) account = value;
      g_hash_table_unref(itemAttributes);
    }
    if (keys.size() == 1) account = keys.front();  // searched for by its account
    if (!account) {
      unknownItem = true;
      continue;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != *account || found[i].outcome == SecretLookup::Outcome::found) continue;
      SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
      if (!value) {
        found[i] = {SecretLookup::Outcome::failed, {}, SECRET_ERROR_IS_LOCKED};
        continue;
      }
      gsize length = 0;
      const auto* data = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
      found[i] = {SecretLookup::Outcome::found, Bytes(data, data + length)};
      secret_value_unref(value);
    }
  }
  g_list_free_full(items, g_object_unref);
  if (unknownItem)
    for (auto& lookup : found)
      if (lookup.outcome == SecretLookup::Outcome::notFound) lookup = {SecretLookup::Outcome::failed, {}, SECRET_ERROR_IS_LOCKED};
  return found;
}

void SecretServiceStore::write(const std::string& key, const Bytes& data) {
  // Storing into a default collection that does not exist has the service ask the user to make
  // a new keyring and wait for the answer: such a service is passed over instead. A locked
  // default collection stays the desktop's usual prompt to unlock it.
  GError* aliasError = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(secretService_, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &aliasError);
  if (const std::int32_t status = takeError(aliasError); status != 0 || !collection) {
    if (collection) g_object_unref(collection);
    if (status == 0) Logging::category("store").info("the keyring has no default collection: not stored there");
    throw KeychainError(status != 0 ? status : ENOENT);
  }
  g_object_unref(collection);
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()), kContentType);
  const std::string label = "Velto " + service_ + " " + key;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                            nullptr, &error, "service", service_.c_str(), "account",
                                                            key.c_str(), nullptr);
  secret_value_unref(value);
  const std::int32_t status = takeError(error);
  if (!stored || status != 0) throw KeychainError(status != 0 ? status : -1);
}

void SecretServiceStore::remove(const std::string& key) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account", key.c_str(), nullptr);
  takeError(error);
}

}  // namespace velto
