/*
 * Keeps one current clipboard item, either offered here or pushed by another device, and answers
 * the server's hooks from it. The mutex guards the item, the offered file and the ledger together.
 * The settings are asked for anew at each call, so a switch of clipboard sync takes effect at
 * once.
 */
#include "MemoryClipboard.hpp"

#include <chrono>

#include "kit/VeltoCrypto.hpp"

namespace velto::peer {
namespace {

constexpr const char* offeredRep = "file";

}  // namespace

void MemoryClipboard::offer(const std::filesystem::path& file, const std::string& ownID) {
  // Throws for a missing file before anything is changed, so the previous item stays current.
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  auto rep = ClipRep::makeFile(file.filename().string(), size, std::nullopt, offeredRep);
  std::lock_guard guard(lock_);
  current_ = ClipboardItem(VeltoCrypto::randomUUID(), ownID, now.count(), {std::move(rep)});
  offeredFile_ = file;
}

ClipboardHooks MemoryClipboard::hooks() {
  ClipboardHooks hooks;
  hooks.isSharing = [this](const KnownDevice& device) { return settings_().clipboardSync && device.sharesClipboard(); };
  hooks.receive = [this](ClipboardItem item, KnownDevice, Reply<ClipboardApplyResult> reply) {
    reply(receive(std::move(item)));
  };
  hooks.current = [this](KnownDevice, Reply<std::optional<ClipboardItem>> reply) {
    std::lock_guard guard(lock_);
    reply(current_);
  };
  hooks.lazyRep = [this](std::string itemID, std::string repID, KnownDevice, Reply<std::optional<LazyRepSource>> reply) {
    std::optional<LazyRepSource> source;
    {
      std::lock_guard guard(lock_);
      // A push replaces current_ but leaves offeredFile_ set; the id comparison is what keeps the
      // file from being served for the pushed item.
      if (offeredFile_ && current_ && current_->id == itemID && repID == offeredRep)
        source = LazyRepSource::file(*offeredFile_);
    }
    reply(source);
  };
  return hooks;
}

ClipboardApplyResult MemoryClipboard::receive(ClipboardItem item) {
  if (!settings_().clipboardActive()) return ClipboardApplyResult::notSyncing;
  std::lock_guard guard(lock_);
  switch (ledger_.receive(item, ClipboardLedger::Clock::now())) {
    case ClipboardLedger::Verdict::apply:
      current_ = std::move(item);
      return ClipboardApplyResult::applied;
    // A repeated push is answered like the first, and the current item stays as it is.
    case ClipboardLedger::Verdict::duplicate:
      return ClipboardApplyResult::applied;
    case ClipboardLedger::Verdict::stale:
      return ClipboardApplyResult::stale;
  }
  return ClipboardApplyResult::stale;
}

}  // namespace velto::peer
