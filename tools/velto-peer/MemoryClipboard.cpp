#include "MemoryClipboard.hpp"

namespace velto::peer {

ClipboardHooks MemoryClipboard::hooks() {
  ClipboardHooks hooks;
  hooks.isSharing = [this](const KnownDevice& device) { return settings_().clipboardSync && device.sharesClipboard(); };
  hooks.receive = [this](ClipboardItem item, KnownDevice, Reply<ClipboardApplyResult> reply) { reply(receive(item)); };
  hooks.current = [this](KnownDevice, Reply<std::optional<ClipboardItem>> reply) {
    std::lock_guard guard(lock_);
    reply(current_);
  };
  hooks.lazyRep = [](std::string, std::string, KnownDevice, Reply<std::optional<LazyRepSource>> reply) {
    const std::optional<LazyRepSource> nothing;
    reply(nothing);
  };
  return hooks;
}

ClipboardApplyResult MemoryClipboard::receive(const ClipboardItem& item) {
  if (!settings_().clipboardActive()) return ClipboardApplyResult::notSyncing;
  std::lock_guard guard(lock_);
  switch (ledger_.receive(item, ClipboardLedger::Clock::now())) {
    case ClipboardLedger::Verdict::apply:
      current_ = item;
      return ClipboardApplyResult::applied;
    case ClipboardLedger::Verdict::duplicate:
      return ClipboardApplyResult::applied;
    case ClipboardLedger::Verdict::stale:
      return ClipboardApplyResult::stale;
  }
  return ClipboardApplyResult::stale;
}

}  // namespace velto::peer
