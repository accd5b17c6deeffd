#include "kit/SettingsStore.hpp"

#include "platform/Bytes.hpp"

namespace velto {

SettingsStore::SettingsStore(std::shared_ptr<UserDefaults> defaults, std::string defaultName)
    : defaults_(defaults ? std::move(defaults) : UserDefaults::standard()), defaultName_(std::move(defaultName)) {}

ReceiveSettings SettingsStore::settings() const {
  if (const auto data = defaults_->data(std::string(key))) {
    if (auto decoded = json::decode<ReceiveSettings>(textOf(*data))) return *decoded;
  }
  return ReceiveSettings::defaults(defaultName_);
}

void SettingsStore::setSettings(const ReceiveSettings& settings) {
  defaults_->setData(std::string(key), bytesOf(json::encode(toJSON(settings))));
}

}  // namespace velto
