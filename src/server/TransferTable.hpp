#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "https/FairShares.hpp"
#include "https/HostKey.hpp"
#include "kit/Date.hpp"
#include "platform/BurstLog.hpp"
#include "server/OneShot.hpp"
#include "server/PendingSave.hpp"
#include "server/ReceiverEvent.hpp"
#include "server/ServerOptions.hpp"

namespace velto {

// An accepted transfer whose files are still to come. Only its file items stay (its texts and
// links were delivered when it was accepted), packed into one string and a small record each,
// so that an offer of 10,000 files costs about the bytes of their ids, names and types.
class Transfer {
 public:
  enum class FileState : std::uint8_t { pending, uploading, done };

  // Every file item of the offer pending, last active `now`; of items with one id, the first.
  explicit Transfer(const TransferInfo& info, Date now = Date::now());

  const std::string& id() const { return id_; }
  const std::shared_ptr<const RemoteSender>& sender() const { return sender_; }
  // Whose share it counts in, as the reservation it entered its table with says: the paired
  // device that sent it (`ShareHolder::device`), or the address, within its /64, of a sender
  // that showed no token (`ShareHolder::of`). Nobody's until it is in a table.
  const ShareHolder& owner() const { return owner_; }
  std::size_t fileCount() const { return files_.size(); }
  std::size_t filesLeft() const { return filesLeft_; }
  // The file item of that id as it was offered; none when the transfer has none of that id.
  std::optional<OfferItem> file(std::string_view itemID) const;
  std::optional<FileState> state(std::string_view itemID) const;
  // The save that the item's upload handed over; kept once the file is done, for a cancel to
  // wait until the upload has reported it.
  std::shared_ptr<PendingSave> save(std::string_view itemID) const;
  // Every save that a cancel must stop and wait for.
  std::vector<std::shared_ptr<PendingSave>> saves() const;

  Date lastActivity;

 private:
  friend class TransferTable;
  struct File {
    std::uint32_t at = 0;  // where its id, name and type begin in `text_`
    std::uint32_t idBytes = 0;
    std::uint32_t nameBytes = 0;
    std::uint32_t mimeBytes = 0;
    std::int64_t size = 0;
    std::uint8_t present = 0;  // which of name, size and type the offer gave
    FileState state = FileState::pending;
  };

  std::string_view idOf(const File& file) const { return std::string_view(text_).substr(file.at, file.idBytes); }
  const File* find(std::string_view itemID) const;
  File* find(std::string_view itemID) { return const_cast<File*>(std::as_const(*this).find(itemID)); }
  void setSave(const File& file, std::shared_ptr<PendingSave> save);
  void dropSave(const File& file);

  std::string id_;
  std::shared_ptr<const RemoteSender> sender_;
  ShareHolder owner_;
  bool paired_ = false;  // counts in the paired devices' shares, not the strangers'
  std::string text_;
  std::vector<File> files_;  // by id
  std::size_t filesLeft_ = 0;
  std::vector<std::pair<std::uint32_t, std::shared_ptr<PendingSave>>> saves_;  // by index in `files_`
  // Until the peer has the transfer's id: the signals of the requests that wait for that.
  bool announcing_ = false;
  std::vector<std::shared_ptr<OneShot>> waiters_;
};

// What an upload learns of its transfer in one look-up.
struct UploadTarget {
  std::shared_ptr<const RemoteSender> sender;
  std::optional<OfferItem> item;  // the file item of that id; none when there is none
  // Whose transfer it is: its uploads count against that holder, wherever they come from.
  ShareHolder owner;
};

// The accepted transfers, keyed by their lowercase id. Each operation is one atomic step,
// whichever thread calls it; none waits for anything, and none that an upload calls copies
// the offer or walks its items.
//
// A paired device with a bug, or a stolen one, may send offers that are accepted at once: what
// the transfers of one device, and of all together, hold is bounded. An offer that the person
// is asked about reserves its room before the question, so that an answer "accept" always finds
// it; so a sender without a token holds room for as long as the question waits, and may ask
// again from a fresh address at once. What strangers hold is shared by address within its IPv6
// /64 under a ceiling of their own (`FairShares`, one for transfers and one for files): one
// address, or one /64, cannot keep another stranger's offer from being asked, while a crowd of
// addresses each holding its whole share can still fill the strangers' ceiling (four, with the
// default `TransferBounds`), never a paired device's share. Room held is never given up for a
// newcomer (the person may be reading the question, or have accepted the transfer): an offer
// past its owner's share, its network's, the strangers' ceiling or the whole bound is turned
// away, logged once per burst with the bound that was full.
class TransferTable {
 public:
  explicit TransferTable(std::function<Date()> clock = &Date::now, TransferBounds bounds = {});

  enum class Admission {
    admitted,
    shareFull,      // the owner's own share: its paired device's, or its address's
    networkFull,    // the share of the /64 of a sender without a token
    strangersFull,  // what all senders without a token may hold together
    allFull,        // what all transfers may hold together
    unreserved,     // no room of this table was reserved for it
  };

  // Room in the bounds for one transfer of so many files from one owner, held while the person
  // is asked whether to accept it: what the person accepts is never turned away afterwards for
  // bounds that others filled meanwhile. Given back when it goes (the offer was declined, timed
  // out or withdrawn), or turned into the transfer by `insert`. Must not outlive its table.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept { *this = std::move(other); }
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }
    explicit operator bool() const { return table_ != nullptr; }
    // `admitted` while it holds room; else which bound had none when it was asked for.
    Admission admission() const { return table_ ? Admission::admitted : admission_; }

   private:
    friend class TransferTable;
    Reservation(TransferTable& table, ShareHolder owner, bool paired, std::size_t files)
        : table_(&table), owner_(std::move(owner)), paired_(paired), files_(files) {}
    explicit Reservation(Admission refused) : admission_(refused) {}
    void release();

    TransferTable* table_ = nullptr;
    ShareHolder owner_;
    bool paired_ = false;
    std::size_t files_ = 0;
    Admission admission_ = Admission::unreserved;
  };

  // Stores the transfer under its id, replacing an entry with that id, when the bounds leave
  // room for it: the room that `reservation` (of this table, for this transfer) held becomes
  // the transfer's, and the reservation's owner its owner. Without such a reservation nothing
  // is stored. `announcing` holds its uploads and its cancel until `announced`.
  Admission insert(Transfer transfer, bool announcing, Reservation reservation);
  // Room for a transfer of `files` files, held until the reservation goes: from the paired
  // device of that id, in its share; or from a sender at `host` that showed no token, in its
  // address's and its /64's shares of the strangers' room. None when the bounds leave none now
  // (a refusal that counts for the log).
  Reservation reserve(const std::string& deviceID, std::size_t files);
  Reservation reserve(const HostKey& host, std::size_t files);
  // The peer has the transfer's id: the requests that waited for it go on.
  void announced(const std::string& transferID);
  // A signal that fires once the transfer is announced or gone; none when it is not announcing.
  std::shared_ptr<OneShot> whenAnnounced(const std::string& transferID);

  std::size_t count() const;
  // File items that the transfers and the reservations hold, done ones included.
  std::size_t fileCount() const;
  bool contains(const std::string& transferID) const;
  // A copy of the transfer as it is now, its file records and all (not for an upload's path);
  // none without such a transfer.
  std::optional<Transfer> copyOf(const std::string& transferID) const;
  // The transfer's sender and its file item of that id; none without such a transfer.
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
  // True once after the transfers that held many files have mostly gone: the memory they
  // freed may then go back to the system.
  bool burstEnded();
  // The item's state; none without such a transfer or item. Changes nothing, its transfer's
  // last activity included.
  std::optional<Transfer::FileState> fileState(const std::string& transferID, const std::string& itemID) const;

 private:
  struct Held {
    std::size_t transfers = 0;
    std::size_t files = 0;
  };
  // What the transfers and reservations of the paired devices, or of the strangers, hold,
  // shared by owner.
  struct Shares {
    FairShares transfers;
    FairShares files;
  };
  using Transfers = std::map<std::string, Transfer>;

  Reservation reserve(ShareHolder owner, bool paired, std::size_t files);
  // With `lock_` held.
  Admission admitsLocked(const ShareHolder& owner, bool paired, std::size_t files) const;
  // A transfer, or a reservation, counted in (`sign` 1) or out (-1).
  void count(const ShareHolder& owner, bool paired, std::size_t files, int sign);
  void refused(const ShareHolder& owner, bool paired, std::size_t files, Admission admission);
  // Out of the table, its waiters gone on; `take` counts it out too.
  Transfer detach(Transfers::iterator found);
  Transfer take(Transfers::iterator found);

  std::function<Date()> clock_;
  const TransferBounds bounds_;
  mutable std::mutex lock_;
  Transfers transfers_;
  Shares devices_;
  Shares strangers_;
  Held held_;  // of all transfers and reservations
  std::size_t peakFiles_ = 0;
  BurstLog refusals_;
};

}  // namespace velto
