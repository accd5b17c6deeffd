#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/ReceiveSettings.hpp"
#include "platform/FileWatch.hpp"
#include "platform/UserDefaults.hpp"

namespace velto {

// The receive settings, kept as JSON under "velto.receiveSettings" in a user-defaults suite
// (the app group's, which both executables share). Every read sees the latest write of either
// executable, and any thread may call it. The receiver reads the settings for every request:
// a read looks at the suite's file only when the file may have changed since the last read
// (FileWatch), and decodes only stored text that differs from the last.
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
  ReceiveSettings readStored() const;

  std::shared_ptr<UserDefaults> defaults_;
  std::string defaultName_;
  FileWatch changes_;
  mutable std::mutex lastLock_;
  mutable std::optional<std::uint64_t> lastVersion_;  // of the file when `lastRead_` was read
  mutable ReceiveSettings lastRead_;
  mutable Bytes lastData_;  // empty until a stored value decodes
  mutable ReceiveSettings lastDecoded_;
};

}  // namespace velto
