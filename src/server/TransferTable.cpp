/*
 * Keeps the accepted transfers in memory and bounds what they may hold. An offer first reserves
 * room against its owner's share and the total; that reservation is either released or handed to
 * `insert`, which turns it into the transfer's own room. Uploads then move each file from pending
 * through uploading to done, or back to pending when one fails, and the last file done takes the
 * transfer out. One lock guards the map, the transfers in it and the counts, and whatever leaves
 * the table also gives back its room and wakes the requests waiting on it.
 */
#include "server/TransferTable.hpp"

#include <algorithm>
#include <utility>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {
namespace {

// A bit marks a field that was offered, so that an empty name or a size of zero stays distinct
// from one left out.
enum Present : std::uint8_t { hasName = 1, hasSize = 2, hasMime = 4 };

// A burst of transfers this large gives its memory back once it has mostly gone.
constexpr std::size_t burstFiles = 10'000;

// Turns the bound that stopped a newcomer within the shares into the table's answer. `allFull` is
// not among them: `admitsLocked` finds that from the table's own totals.
TransferTable::Admission admissionPast(FairShares::Room::Bound bound) {
  switch (bound) {
    case FairShares::Room::Bound::group: return TransferTable::Admission::networkFull;
    case FairShares::Room::Bound::all: return TransferTable::Admission::strangersFull;
    case FairShares::Room::Bound::member:
    case FairShares::Room::Bound::none: break;
  }
  return TransferTable::Admission::shareFull;
}

}  // namespace

// Packs the file items into one text and small records; items of other kinds are skipped. The
// first pass only measures, so that the second fills both without reallocating. A first file with
// id "a1", name "x.txt" and type "text/plain" is stored as "a1x.txttext/plain" at offset 0, with
// lengths 2, 5 and 10.
Transfer::Transfer(const TransferInfo& info, Date now)
    : lastActivity(now),
      id_(info.id),
      sender_(std::make_shared<const RemoteSender>(info.sender)) {
  std::size_t bytes = 0, count = 0;
  for (const auto& item : info.items) {
    if (item.kind != OfferItemKind::file) continue;
    bytes += item.id.size() + item.name.value_or("").size() + item.mime.value_or("").size();
    ++count;
  }
  text_.reserve(bytes);
  files_.reserve(count);
  for (const auto& item : info.items) {
    if (item.kind != OfferItemKind::file) continue;
    File file;
    file.at = static_cast<std::uint32_t>(text_.size());
    file.idBytes = static_cast<std::uint32_t>(item.id.size());
    text_ += item.id;
    if (item.name) {
      file.present |= hasName;
      file.nameBytes = static_cast<std::uint32_t>(item.name->size());
      text_ += *item.name;
    }
    if (item.size) {
      file.present |= hasSize;
      file.size = *item.size;
    }
    if (item.mime) {
      file.present |= hasMime;
      file.mimeBytes = static_cast<std::uint32_t>(item.mime->size());
      text_ += *item.mime;
    }
    files_.push_back(file);
  }
  // By id, for look-ups without an index of their own; of items with one id the first offered.
  std::stable_sort(files_.begin(), files_.end(),
                   [this](const File& a, const File& b) { return idOf(a) < idOf(b); });
  // Only the records of repeated ids go. Their text stays in `text_`, since taking it out would
  // shift the offsets of the others.
  files_.erase(std::unique(files_.begin(), files_.end(),
                           [this](const File& a, const File& b) { return idOf(a) == idOf(b); }),
               files_.end());
  // Counted after the repeats are gone: an id offered twice is completed once, and a count of two
  // would never reach zero.
  filesLeft_ = files_.size();
}

// A binary search that needs the order set by the constructor. `lower_bound` stops at the first id
// not below the wanted one, which may be a greater one, hence the second comparison.
const Transfer::File* Transfer::find(std::string_view itemID) const {
  const auto found = std::lower_bound(files_.begin(), files_.end(), itemID,
                                      [this](const File& file, std::string_view id) { return idOf(file) < id; });
  if (found == files_.end() || idOf(*found) != itemID) return nullptr;
  return &*found;
}

std::optional<OfferItem> Transfer::file(std::string_view itemID) const {
  const auto* file = find(itemID);
  if (!file) return std::nullopt;
  OfferItem item;
  item.id = std::string(idOf(*file));
  item.kind = OfferItemKind::file;
  auto at = file->at + file->idBytes;
  if (file->present & hasName) item.name = text_.substr(at, file->nameBytes);
  // Needs a length of zero where no name was offered, so that `at` then still points to the type.
  at += file->nameBytes;
  if (file->present & hasSize) item.size = file->size;
  if (file->present & hasMime) item.mime = text_.substr(at, file->mimeBytes);
  return item;
}

std::optional<Transfer::FileState> Transfer::state(std::string_view itemID) const {
  const auto* file = find(itemID);
  if (!file) return std::nullopt;
  return file->state;
}

// Saves are kept under the file's index, not its address, so that they still match in a copy of
// the transfer. The list is short, as `setSave` clears out settled ones, and is simply walked.
std::shared_ptr<PendingSave> Transfer::save(std::string_view itemID) const {
  const auto* file = find(itemID);
  if (!file) return nullptr;
  const auto index = static_cast<std::uint32_t>(file - files_.data());
  for (const auto& [at, save] : saves_)
    if (at == index) return save;
  return nullptr;
}

std::vector<std::shared_ptr<PendingSave>> Transfer::saves() const {
  std::vector<std::shared_ptr<PendingSave>> all;
  for (const auto& [at, save] : saves_) all.push_back(save);
  return all;
}

// `file` must be an element of `files_`, because its index is its distance from the first. An
// earlier save of the same file is replaced.
void Transfer::setSave(const File& file, std::shared_ptr<PendingSave> save) {
  const auto index = static_cast<std::uint32_t>(&file - files_.data());
  // Saves that have settled need no waiting for: a transfer of many files keeps few.
  std::erase_if(saves_, [index](const auto& entry) { return entry.first == index || entry.second->isSettled(); });
  saves_.emplace_back(index, std::move(save));
}

void Transfer::dropSave(const File& file) {
  const auto index = static_cast<std::uint32_t>(&file - files_.data());
  std::erase_if(saves_, [index](const auto& entry) { return entry.first == index; });
}

// Paired devices are bounded one by one; senders without a token by address, by network and all
// together. Both kinds also count towards the single total in `held_`.
TransferTable::TransferTable(std::function<Date()> clock, TransferBounds bounds)
    : clock_(std::move(clock)),
      bounds_(bounds),
      devices_{FairShares({.perMember = bounds.transfersPerDevice}), FairShares({.perMember = bounds.filesPerDevice})},
      strangers_{FairShares({bounds.strangersTransfers, bounds.transfersPerAddress, bounds.transfersPerNetwork}),
                 FairShares({bounds.strangersFiles, bounds.filesPerAddress, bounds.filesPerNetwork})},
      refusals_(Logging::category("receiver"), "offers refused", "while transfers held all that their shares may") {}

// Tests room for one more transfer and `files` more files without counting them in; the caller
// holds the lock. Shares come before the totals, so the answer names the first bound met. With
// 95,000 of 100,000 files held and room in the share, an offer of 5,000 is admitted and one of
// 5,001 gets `allFull`.
TransferTable::Admission TransferTable::admitsLocked(const ShareHolder& owner, bool paired, std::size_t files) const {
  const auto& shares = paired ? devices_ : strangers_;
  for (const auto& [fair, amount] : {std::pair(&shares.transfers, std::size_t(1)), std::pair(&shares.files, files)}) {
    // Nobody's room is taken for a newcomer: a reservation holds a question the person may be
    // reading, and a transfer was accepted.
    const auto room = fair->roomFor(owner, FairShares::nobodyGives, amount);
    if (room.kind != FairShares::Room::Kind::free) return admissionPast(room.bound);
  }
  if (held_.transfers + 1 > bounds_.transfers || held_.files + files > bounds_.files) return Admission::allFull;
  return Admission::admitted;
}

// Moves the owner's share and the totals together, under the caller's lock. Room must be given
// back with the same owner, kind and number of files it was counted in with, or the shares and the
// totals drift apart.
void TransferTable::count(const ShareHolder& owner, bool paired, std::size_t files, int sign) {
  auto& shares = paired ? devices_ : strangers_;
  if (sign > 0) {
    shares.transfers.add(owner);
    shares.files.add(owner, files);
    ++held_.transfers;
    held_.files += files;
    peakFiles_ = std::max(peakFiles_, held_.files);
    return;
  }
  // Never more than was counted in: the shares give back at most what the owner holds.
  shares.transfers.remove(owner);
  shares.files.remove(owner, files);
  // Both counts are unsigned: without the clamp, one taken from zero would wrap round to a huge
  // number.
  held_.transfers -= std::min<std::size_t>(held_.transfers, 1);
  held_.files -= std::min(held_.files, files);
  if (held_.transfers == 0) refusals_.atRest();
}

// Gives back the room held so far before taking over the other's. `other` is left without a table,
// so that the same room is not given back twice.
TransferTable::Reservation& TransferTable::Reservation::operator=(Reservation&& other) noexcept {
  if (this == &other) return *this;
  release();
  table_ = std::exchange(other.table_, nullptr);
  owner_ = std::move(other.owner_);
  paired_ = other.paired_;
  files_ = other.files_;
  admission_ = other.admission_;
  return *this;
}

// Without a table there is nothing to give back: the room was moved away, handed to `insert` or
// released before. Otherwise this takes the table's lock itself, and the table must still exist.
void TransferTable::Reservation::release() {
  if (!table_) return;
  std::lock_guard guard(table_->lock_);
  table_->count(owner_, paired_, files_, -1);
  table_ = nullptr;
}

TransferTable::Reservation TransferTable::reserve(const std::string& deviceID, std::size_t files) {
  return reserve(ShareHolder::device(deviceID), true, files);
}

TransferTable::Reservation TransferTable::reserve(const HostKey& host, std::size_t files) {
  return reserve(ShareHolder::of(host), false, files);
}

// Check and count share one hold of the lock, so two offers arriving together cannot both take the
// last room.
TransferTable::Reservation TransferTable::reserve(ShareHolder owner, bool paired, std::size_t files) {
  std::lock_guard guard(lock_);
  if (const auto admission = admitsLocked(owner, paired, files); admission != Admission::admitted) {
    refused(owner, paired, files, admission);
    return Reservation(admission);
  }
  count(owner, paired, files, +1);
  return Reservation(*this, std::move(owner), paired, files);
}

// Leaves the counts alone: the caller must already have counted the transfer out, as `take` and
// `insert` do.
Transfer TransferTable::detach(Transfers::iterator found) {
  Transfer transfer = std::move(found->second);
  transfers_.erase(found);
  // Requests that waited for the peer to learn of it find it gone.
  for (const auto& waiter : transfer.waiters_) waiter->fire();
  transfer.waiters_.clear();
  return transfer;
}

// Counts first, because `detach` moves from and erases the entry that the owner and the number of
// files are read from.
Transfer TransferTable::take(Transfers::iterator found) {
  count(found->second.owner_, found->second.paired_, found->second.fileCount(), -1);
  return detach(found);
}

// Logs the figures of the bound that was met: the totals, unless a branch below puts those of a
// share in their place. `refusals_` decides whether this refusal gets a line of its own.
void TransferTable::refused(const ShareHolder& owner, bool paired, std::size_t files, Admission admission) {
  if (!refusals_.refused()) return;
  const auto& shares = paired ? devices_ : strangers_;
  const auto& transferLimits = shares.transfers.limits();
  const auto& fileLimits = shares.files.limits();
  std::string full = "all transfers";
  Held held = held_, bound{bounds_.transfers, bounds_.files};
  if (admission == Admission::shareFull) {
    full = "its share";
    held = {shares.transfers.heldBy(owner.member), shares.files.heldBy(owner.member)};
    bound = {transferLimits.perMember, fileLimits.perMember};
  } else if (admission == Admission::networkFull) {
    full = "the share of its network " + owner.group;
    held = {shares.transfers.heldByGroup(owner.group), shares.files.heldByGroup(owner.group)};
    bound = {transferLimits.perGroup, fileLimits.perGroup};
  } else if (admission == Admission::strangersFull) {
    full = "the share of all senders without a token";
    held = {shares.transfers.total(), shares.files.total()};
    bound = {transferLimits.capacity, fileLimits.capacity};
  }
  const auto who = paired ? owner.member
                          : (owner.member.empty() ? std::string("an unknown address") : owner.member) + " (no token)";
  Logging::category("receiver").warn(
      "refused an offer of {} files from {}: {} held {} of {} transfers and {} of {} files (accepted transfers and "
      "offers waiting for the person)",
      files, who, full, held.transfers, bound.transfers, held.files, bound.files);
}

// Trades the reservation for the transfer in one hold of the lock, so no other offer slips into
// the room between. The check is made anew with the transfer's own number of files, which can
// differ from the reserved one: of three files of which two share an id, two are left. A
// reservation that is not this table's is turned away before anything changes.
TransferTable::Admission TransferTable::insert(Transfer transfer, bool announcing, Reservation reservation) {
  std::lock_guard guard(lock_);
  if (reservation.table_ != this) return Admission::unreserved;
  // The reserved room, and its owner, become the transfer's.
  count(reservation.owner_, reservation.paired_, reservation.files_, -1);
  // A later `release` of this reservation now finds nothing to give back.
  reservation.table_ = nullptr;
  transfer.owner_ = std::move(reservation.owner_);
  transfer.paired_ = reservation.paired_;
  // One of its id makes room for it, and stays when it is turned away.
  const auto existing = transfers_.find(transfer.id());
  const auto recount = [&](int sign) {
    if (existing != transfers_.end())
      count(existing->second.owner_, existing->second.paired_, existing->second.fileCount(), sign);
  };
  // Counted out before the check, so that a transfer offered again is not refused for the room its
  // predecessor would free.
  recount(-1);
  const auto admission = admitsLocked(transfer.owner_, transfer.paired_, transfer.fileCount());
  if (admission != Admission::admitted) {
    // The old transfer stays, so its room is counted in again, and before the log reads the
    // figures.
    recount(+1);
    refused(transfer.owner_, transfer.paired_, transfer.fileCount(), admission);
    return admission;
  }
  // `detach` and not `take`: the old transfer's room was already counted out above, and doing it
  // twice would give back room that others hold.
  if (existing != transfers_.end()) detach(existing);
  transfer.announcing_ = announcing;
  count(transfer.owner_, transfer.paired_, transfer.fileCount(), +1);
  const auto id = transfer.id();
  transfers_.emplace(id, std::move(transfer));
  return Admission::admitted;
}

// Wakes the requests held back by `whenAnnounced`. If the transfer has left the table meanwhile,
// `detach` has already fired them.
void TransferTable::announced(const std::string& transferID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return;
  auto& transfer = found->second;
  transfer.announcing_ = false;
  for (const auto& waiter : transfer.waiters_) waiter->fire();
  transfer.waiters_.clear();
}

// Null means there is nothing to wait for: the transfer is unknown or already announced. A signal
// fires on the announcement but also when the transfer is removed or replaced, so the caller has
// to look it up again afterwards.
std::shared_ptr<OneShot> TransferTable::whenAnnounced(const std::string& transferID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end() || !found->second.announcing_) return nullptr;
  auto waiter = std::make_shared<OneShot>();
  auto& waiters = found->second.waiters_;
  // Waits given up (a connection closed meanwhile) leave fired signals: no peer piles them up.
  std::erase_if(waiters, [](const auto& signal) { return signal->isFired(); });
  waiters.push_back(waiter);
  return waiter;
}

std::size_t TransferTable::count() const {
  std::lock_guard guard(lock_);
  return transfers_.size();
}

// Includes files that are only reserved, unlike `count()`, which looks at the transfers in the
// table: one waiting offer of 40 files gives 40 here and 0 there.
std::size_t TransferTable::fileCount() const {
  std::lock_guard guard(lock_);
  return held_.files;
}

bool TransferTable::contains(const std::string& transferID) const {
  std::lock_guard guard(lock_);
  return transfers_.count(transferID) > 0;
}

// The caller reads the copy without the lock, so later changes to the files' states do not show in
// it; the saves in it are shared with the table's.
std::optional<Transfer> TransferTable::copyOf(const std::string& transferID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  auto copy = found->second;
  copy.waiters_.clear();  // the table's to fire
  return copy;
}

// No target means an unknown transfer. For an unknown item there is a target without a file, so
// the caller can tell the two apart.
std::optional<UploadTarget> TransferTable::uploadTarget(const std::string& transferID, const std::string& itemID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return UploadTarget{found->second.sender(), found->second.file(itemID), found->second.owner()};
}

std::optional<Transfer> TransferTable::remove(const std::string& transferID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return take(found);
}

// Room still held by open reservations is not touched; it goes back when they are released.
std::vector<Transfer> TransferTable::removeAll() {
  std::lock_guard guard(lock_);
  std::vector<Transfer> all;
  while (!transfers_.empty()) all.push_back(take(transfers_.begin()));
  return all;
}

bool TransferTable::touch(const std::string& transferID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return false;
  found->second.lastActivity = clock_();
  return true;
}

// Check and change happen under one lock, so of several requests for the same file one wins. A
// file that is uploading or done is refused until `resetUpload` makes it pending, which it does
// only for an uploading one.
bool TransferTable::beginUpload(const std::string& transferID, const std::string& itemID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return false;
  auto* file = found->second.find(itemID);
  if (!file || file->state != Transfer::FileState::pending) return false;
  file->state = Transfer::FileState::uploading;
  found->second.lastActivity = clock_();
  return true;
}

// Must follow `beginUpload`. The file stays in the uploading state while it is saved, which keeps
// a second upload out and `removeExpired` away from the transfer.
bool TransferTable::beginSave(const std::string& transferID, const std::string& itemID,
                              std::shared_ptr<PendingSave> save) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return false;
  auto& transfer = found->second;
  const auto* file = transfer.find(itemID);
  if (!file || file->state != Transfer::FileState::uploading) return false;
  transfer.setSave(*file, std::move(save));
  transfer.lastActivity = clock_();
  return true;
}

// A file already done is left as it is: reopening it would let a second completion lower
// `filesLeft_` again.
void TransferTable::resetUpload(const std::string& transferID, const std::string& itemID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return;
  auto& transfer = found->second;
  if (auto* file = transfer.find(itemID); file && file->state == Transfer::FileState::uploading) {
    file->state = Transfer::FileState::pending;
    transfer.dropSave(*file);
  }
  transfer.lastActivity = clock_();
}

// Only the change to done lowers `filesLeft_`, so a repeated call counts nothing twice. With two
// files, the first completion leaves 1 and answers `fileDone`; the second leaves 0, removes the
// transfer and answers `transferDone`; any further call gets `transferGone`. An unknown item
// answers `fileDone` and changes nothing.
TransferTable::Completion TransferTable::completeUpload(const std::string& transferID, const std::string& itemID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return Completion::transferGone;
  auto& transfer = found->second;
  auto* file = transfer.find(itemID);
  if (!file) return Completion::fileDone;
  if (file->state != Transfer::FileState::done) {
    file->state = Transfer::FileState::done;
    --transfer.filesLeft_;
  }
  transfer.lastActivity = clock_();
  if (transfer.filesLeft_ > 0) return Completion::fileDone;
  // Erases the entry, so `transfer` and `file` must not be used past this point.
  take(found);
  return Completion::transferDone;
}

// Takes out transfers last active before `cutoff`; one active exactly then stays. A file in upload
// or being saved protects its whole transfer, however old its last activity.
std::vector<Transfer> TransferTable::removeExpired(Date cutoff) {
  std::lock_guard guard(lock_);
  std::vector<Transfer> expired;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    const auto& transfer = it->second;
    const bool uploading = std::any_of(transfer.files_.begin(), transfer.files_.end(), [](const auto& file) {
      return file.state == Transfer::FileState::uploading;
    });
    // Fetched before `take` erases the entry, which makes `it` unusable.
    const auto next = std::next(it);
    if (transfer.lastActivity < cutoff && !uploading) expired.push_back(take(it));
    it = next;
  }
  return expired;
}

// After a peak of 12,000 files this answers true once 3,000 or fewer are held. The peak then
// restarts from what is held, so the next call answers false. A peak of 100,000 can answer twice
// on its way down, at 25,000 and again at 6,250.
bool TransferTable::burstEnded() {
  std::lock_guard guard(lock_);
  if (peakFiles_ < burstFiles || held_.files > peakFiles_ / 4) return false;
  peakFiles_ = held_.files;
  return true;
}

// None stands for an unknown transfer as well as an unknown item; a transfer whose last file is
// done has left the table and gives none too.
std::optional<Transfer::FileState> TransferTable::fileState(const std::string& transferID,
                                                            const std::string& itemID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return found->second.state(itemID);
}

}  // namespace velto
