#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "kit/ClipboardItem.hpp"
#include "kit/ClipboardLedger.hpp"
#include "kit/ReceiveSettings.hpp"
#include "server/ClipboardHooks.hpp"

namespace velto::peer {

// A clipboard that lives in memory, for the headless peer: it shares with a device while
// clipboard sync is on and the device may share, takes pushes through a ledger, offers the
// last item it applied, and serves on demand only the file of an item of its own (`offer`).
class MemoryClipboard {
 public:
  explicit MemoryClipboard(std::function<ReceiveSettings()> settings) : settings_(std::move(settings)) {}

  // Makes an item of this device (`ownID`) with the file as its one representation, offered on
  // demand under the rep id "file", the current item. Throws when the file cannot be read.
  void offer(const std::filesystem::path& file, const std::string& ownID);

  // Hooks that call this clipboard; it must outlive them.
  ClipboardHooks hooks();

 private:
  // Takes the item over: the applied one is kept, never copied.
  ClipboardApplyResult receive(ClipboardItem item);

  std::function<ReceiveSettings()> settings_;
  std::mutex lock_;
  ClipboardLedger ledger_;
  std::optional<ClipboardItem> current_;
  std::optional<std::filesystem::path> offeredFile_;
};

}  // namespace velto::peer
