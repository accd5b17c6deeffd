#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "kit/ClipboardItem.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "platform/Bytes.hpp"
#include "server/Reply.hpp"

namespace velto {

// What became of a clipboard item that a peer pushed.
enum class ClipboardApplyResult { applied, stale, notSyncing };

// The content of a representation served on demand: bytes in memory, or a whole file.
struct LazyRepSource {
  std::variant<Bytes, std::filesystem::path> content;

  static LazyRepSource data(Bytes bytes) { return LazyRepSource{std::move(bytes)}; }
  static LazyRepSource file(std::filesystem::path path) { return LazyRepSource{std::move(path)}; }

  bool operator==(const LazyRepSource&) const = default;
};

// The clipboard part of the hooks, through which the receiver serves the clipboard routes.
// Every member may be called from any thread, also from several at once; the asynchronous
// ones answer through their reply, from any thread, and the receiver waits for that answer
// without a time-out.
struct ClipboardHooks {
  // Whether this device shares its clipboard with the device now. Runs on the receiver's thread.
  std::function<bool(const KnownDevice& device)> isSharing;
  // Takes an item that is valid and comes from the device that pushed it.
  std::function<void(ClipboardItem item, KnownDevice device, Reply<ClipboardApplyResult> reply)> receive;
  // The item this device offers now, or none.
  std::function<void(KnownDevice device, Reply<std::optional<ClipboardItem>> reply)> current;
  // One representation offered on demand; none when it is no longer served. The item id
  // arrives lowercased, the representation id as the peer sent it.
  std::function<void(std::string itemID, std::string repID, KnownDevice device, Reply<std::optional<LazyRepSource>> reply)>
      lazyRep;
};

}  // namespace velto
