/*
 * Reads and writes the receive settings through two caches: one keyed by the file's version, one
 * by the stored bytes. `setSettings` leaves both alone, so a read after it relies on the version
 * having changed.
 */
#include "kit/SettingsStore.hpp"

#include "platform/Bytes.hpp"

namespace velto {

// `changes_` takes its file from `defaults_`, so `defaults_` must stay declared before it.
SettingsStore::SettingsStore(std::shared_ptr<UserDefaults> defaults, std::string defaultName)
    : defaults_(defaults ? std::move(defaults) : UserDefaults::standard()),
      defaultName_(std::move(defaultName)),
      changes_(defaults_->file()) {}

ReceiveSettings SettingsStore::settings() const {
  // Taken before the read: a write landing in between is then filed under the older version, and
  // the next call reads again instead of keeping stale settings.
  const auto version = changes_.version();
  {
    std::lock_guard guard(lastLock_);
    if (lastVersion_ == version) return lastRead_;
  }
  // Runs without `lastLock_` held, since `readStored` locks that same non-recursive mutex.
  auto read = readStored();
  std::lock_guard guard(lastLock_);
  lastVersion_ = version;
  lastRead_ = read;
  return read;
}

ReceiveSettings SettingsStore::readStored() const {
  if (const auto data = defaults_->data(std::string(key))) {
    {
      // The receiver reads the settings for every request: the same stored text is decoded once.
      std::lock_guard guard(lastLock_);
      if (!lastData_.empty() && lastData_ == *data) return lastDecoded_;
    }
    if (auto decoded = json::decode<ReceiveSettings>(textOf(*data))) {
      std::lock_guard guard(lastLock_);
      lastData_ = *data;
      lastDecoded_ = *decoded;
      return *decoded;
    }
  }
  return ReceiveSettings::defaults(defaultName_);
}

void SettingsStore::setSettings(const ReceiveSettings& settings) {
  defaults_->setData(std::string(key), bytesOf(json::encode(toJSON(settings))));
}

}  // namespace velto
