#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/KnownDevicesStore.hpp"
#include "kit/WireBodies.hpp"
#include "server/RemoteSender.hpp"

namespace velto {

// Where the save hook put a received file.
struct SavedFile {
  std::optional<std::filesystem::path> url;
  bool savedToPhotos = false;
  std::optional<std::filesystem::path> pasteURL;  // for the pasteboard when `url` is absent

  std::optional<std::filesystem::path> clipboardURL() const { return url ? url : pasteURL; }

  bool operator==(const SavedFile&) const = default;
};

// A transfer that was accepted.
struct TransferInfo {
  std::string id;  // the lowercase UUID that the acceptance gave the peer
  RemoteSender sender;
  std::vector<OfferItem> items;  // in the offer's order

  bool operator==(const TransferInfo&) const = default;
};

// What the receiver reports to the application.
struct ReceiverEvent {
  // An offer was accepted and the acceptance reached the peer.
  struct TransferAccepted {
    TransferInfo info;
  };
  // A text item of an accepted offer (empty when it had none).
  struct TextReceived {
    std::string text;
    std::string transferID;
    RemoteSender from;
  };
  // A link item of an accepted offer, as sent.
  struct URLReceived {
    std::string url;
    std::string transferID;
    RemoteSender from;
  };
  // Bytes of a file item written so far, and the item's size.
  struct FileProgress {
    std::string transferID;
    std::string itemID;
    std::int64_t received = 0;
    std::int64_t total = 0;
  };
  // The save hook placed a file item.
  struct FileSaved {
    std::string transferID;
    OfferItem item;
    SavedFile saved;
    RemoteSender from;
  };
  // Every item of the transfer is in.
  struct TransferFinished {
    std::string transferID;
  };
  // The transfer was removed unfinished: "cancelled", "expired" or "stopped".
  struct TransferEnded {
    std::string transferID;
    std::string reason;
  };
  // The user accepted an unpaired sender's offer and asked to pair with it.
  struct AddDeviceRequested {
    RemoteSender sender;
  };
  // An incoming pairing was stored and its answer reached the peer.
  struct Paired {
    KnownDevice device;
  };
  // A paired device removed its pairing; its record is gone already.
  struct Unpaired {
    std::string deviceID;
  };
  // The number of transfers the receiver now holds.
  struct ActiveTransfersChanged {
    std::int64_t count = 0;
  };

  std::variant<TransferAccepted, TextReceived, URLReceived, FileProgress, FileSaved, TransferFinished, TransferEnded,
               AddDeviceRequested, Paired, Unpaired, ActiveTransfersChanged>
      value;

  // The case's name: "transferAccepted", "textReceived", ..., "activeTransfersChanged".
  std::string_view caseName() const;
};

}  // namespace velto
