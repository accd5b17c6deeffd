#include "platform/SecretServiceStore.hpp"

#include <libsecret/secret.h>

namespace velto {
namespace {

constexpr const char* kContentType = "application/octet-stream";

const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema schema{};
    schema.name = "velto.Secret";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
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
  g_object_unref(secretService);
  return std::unique_ptr<SecretServiceStore>(new SecretServiceStore(std::move(service)));
}

SecretLookup SecretServiceStore::lookup(const std::string& key) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service_.c_str(),
                                                          "account", key.c_str(), nullptr);
  if (const std::int32_t status = takeError(error); status != 0) {
    if (value) secret_value_unref(value);
    return {SecretLookup::Outcome::failed, {}, status};
  }
  if (!value) return {SecretLookup::Outcome::notFound, {}};
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  Bytes bytes(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + length);
  secret_value_unref(value);
  return {SecretLookup::Outcome::found, std::move(bytes)};
}

void SecretServiceStore::write(const std::string& key, const Bytes& data) {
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
