#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kit/ReceiveSettings.hpp"
#include "platform/UserDefaults.hpp"

namespace velto {

// The receive settings, kept as JSON under "velto.receiveSettings" in a user-defaults suite
// (the app group's, which both executables share). Every read looks at what is stored, so any
// thread may call it and each read sees the other executable's writes; it keeps only the last
// stored text with its decoded value, so that unchanged settings are not decoded again.
class SettingsStore final {
 public:
  static constexpr std::string_view key = "velto.receiveSettings";

  // Without a suite it uses the application's standard suite. `defaultName` is the name
  // read while nothing readable is stored.
  SettingsStore(std::shared_ptr<UserDefaults> defaults, std::string defaultName);

  // The stored settings, or the defaults (all of them, the name included) when nothing
  // readable is stored.
  ReceiveSettings settings() const;
  // Stores the whole value; a failure is logged, not reported.
  void setSettings(const ReceiveSettings& settings);

  const std::shared_ptr<UserDefaults>& userDefaults() const { return defaults_; }
  const std::string& defaultName() const { return defaultName_; }

 private:
  std::shared_ptr<UserDefaults> defaults_;
  std::string defaultName_;
  mutable std::mutex lastLock_;
  mutable Bytes lastData_;  // empty until a stored value decodes
  mutable ReceiveSettings lastDecoded_;
};

}  // namespace velto
