#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/SecretStore.hpp"

typedef struct _SecretService SecretService;

namespace velto {

// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret: one item per key, found by the attributes "service" and "account" (the key).
class SecretServiceStore final : public SecretStore {
 public:
  // A store for the service's items when a Secret Service answers on the session bus, else
  // none. May start the keyring through D-Bus activation.
  static std::unique_ptr<SecretServiceStore> connect(std::string service);
  ~SecretServiceStore() override;
  SecretServiceStore(const SecretServiceStore&) = delete;
  SecretServiceStore& operator=(const SecretServiceStore&) = delete;

  // An item in a locked keyring reads as failed, never as absent: nothing is unlocked here,
  // since no prompt may be shown, and an item that cannot be read now may still exist.
  SecretLookup lookup(const std::string& key) override;
  // One search for all of this service's items.
  std::vector<SecretLookup> lookupAll(const std::vector<std::string>& keys) override;
  // Throws KeychainError with libsecret's error code (also when the keyring is locked).
  void write(const std::string& key, const Bytes& data) override;
  void remove(const std::string& key) override;

 private:
  SecretServiceStore(std::string service, SecretService* secretService)
      : service_(std::move(service)), secretService_(secretService) {}
  std::string service_;
  SecretService* secretService_;  // one reference held
};

}  // namespace velto
