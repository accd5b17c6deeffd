#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "kit/ClipboardItem.hpp"
#include "kit/ClipboardLedger.hpp"
#include "kit/ReceiveSettings.hpp"
#include "server/ClipboardHooks.hpp"

namespace velto::peer {

// A clipboard that lives in memory, for the headless peer: it shares with a device while
// clipboard sync is on and the device may share, takes pushes through a ledger, offers the
// last item it applied, and serves no representation on demand.
class MemoryClipboard {
 public:
  explicit MemoryClipboard(std::function<ReceiveSettings()> settings) : settings_(std::move(settings)) {}

  // Hooks that call this clipboard; it must outlive them.
  ClipboardHooks hooks();

 private:
  ClipboardApplyResult receive(const ClipboardItem& item);

  std::function<ReceiveSettings()> settings_;
  std::mutex lock_;
  ClipboardLedger ledger_;
  std::optional<ClipboardItem> current_;
};

}  // namespace velto::peer
