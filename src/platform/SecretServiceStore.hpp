#pragma once

#include <memory>
#include <string>

#include "platform/SecretStore.hpp"

namespace velto {

// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret: one item per key, found by the attributes "service" and "account" (the key).
class SecretServiceStore final : public SecretStore {
 public:
  // A store for the service's items when a Secret Service answers on the session bus, else
  // none. May start the keyring through D-Bus activation.
  static std::unique_ptr<SecretServiceStore> connect(std::string service);

  // A locked keyring that cannot be unlocked without a prompt reads as failed, not absent.
  SecretLookup lookup(const std::string& key) override;
  // Throws KeychainError with libsecret's error code.
  void write(const std::string& key, const Bytes& data) override;
  void remove(const std::string& key) override;

 private:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}
  std::string service_;
};

}  // namespace velto
