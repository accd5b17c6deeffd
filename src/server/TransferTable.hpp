#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/Date.hpp"
#include "server/PendingSave.hpp"
#include "server/ReceiverEvent.hpp"

namespace velto {

// An accepted transfer whose files are still to come.
struct Transfer {
  enum class FileState { pending, uploading, done };
  struct File {
    std::size_t item = 0;  // its index in the offer's items
    FileState state = FileState::pending;
    // Its upload's save, from the hand-over to the save hook on; kept once the file is done,
    // for a cancel to wait until the upload has reported it.
    std::shared_ptr<PendingSave> save;
  };

  // The accepted offer never changes: every look-up shares it instead of copying it, so an
  // upload costs the same in an offer of one item as in one of thousands.
  std::shared_ptr<const TransferInfo> info;
  std::unordered_map<std::string, File> files;  // the file items by id; texts and links have none
  std::size_t filesLeft = 0;                    // files not done yet
  Date lastActivity;

  // Every file item pending, last active `now`.
  explicit Transfer(TransferInfo info, Date now = Date::now());

  const std::string& id() const { return info->id; }
};

// What an upload learns of its transfer in one look-up.
struct UploadTarget {
  std::shared_ptr<const TransferInfo> transfer;
  const OfferItem* item = nullptr;  // the file item of that id, inside `transfer`; none when there is none
};

// The accepted transfers, keyed by their lowercase id. Each operation is one atomic step,
// whichever thread calls it; none waits for anything, and none that an upload calls copies
// the offer or walks its items.
class TransferTable {
 public:
  explicit TransferTable(std::function<Date()> clock = &Date::now);

  std::size_t count() const;
  // Stores the transfer under its id, replacing an entry with that id.
  void insert(Transfer transfer);
  std::optional<Transfer> get(const std::string& transferID) const;
  bool contains(const std::string& transferID) const;
  // The transfer and its file item of that id; none without such a transfer.
  std::optional<UploadTarget> uploadTarget(const std::string& transferID, const std::string& itemID) const;
  std::optional<Transfer> remove(const std::string& transferID);
  std::vector<Transfer> removeAll();
  // Marks the transfer active now; false when there is no such transfer.
  bool touch(const std::string& transferID);
  // Moves a pending file item to uploading; false (and no change) in every other case.
  bool beginUpload(const std::string& transferID, const std::string& itemID);
  // Records that the uploading item's whole body is in and goes to the save hook; false (and no
  // change) when the transfer is gone or the item is not uploading.
  bool beginSave(const std::string& transferID, const std::string& itemID, std::shared_ptr<PendingSave> save);
  // Puts an uploading item back to pending; marks the transfer active whatever the item's state.
  void resetUpload(const std::string& transferID, const std::string& itemID);
  enum class Completion {
    fileDone,      // other files are still to come
    transferDone,  // that was the last file: the transfer left the table
    transferGone,  // no such transfer (cancelled meanwhile): nothing changed
  };
  // Marks the item done.
  Completion completeUpload(const std::string& transferID, const std::string& itemID);
  // Removes every transfer last active before the cut-off with no upload running.
  std::vector<Transfer> removeExpired(Date cutoff);

 private:
  std::function<Date()> clock_;
  mutable std::mutex lock_;
  std::map<std::string, Transfer> transfers_;
};

}  // namespace velto
