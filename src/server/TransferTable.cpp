#include "server/TransferTable.hpp"

#include <algorithm>
#include <utility>

#include <spdlog/logger.h>

#include "platform/Logging.hpp"

namespace velto {
namespace {

enum Present : std::uint8_t { hasName = 1, hasSize = 2, hasMime = 4 };

// A burst of transfers this large gives its memory back once it has mostly gone.
constexpr std::size_t burstFiles = 10'000;

}  // namespace

Transfer::Transfer(const TransferInfo& info, Date now)
    : lastActivity(now),
      id_(info.id),
      sender_(std::make_shared<const RemoteSender>(info.sender)),
      owner_(info.sender.isKnown() ? info.sender.id : std::string()) {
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
  files_.erase(std::unique(files_.begin(), files_.end(),
                           [this](const File& a, const File& b) { return idOf(a) == idOf(b); }),
               files_.end());
  filesLeft_ = files_.size();
}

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

TransferTable::TransferTable(std::function<Date()> clock, TransferBounds bounds)
    : clock_(std::move(clock)),
      bounds_(bounds),
      refusals_(Logging::category("receiver"), "offers refused", "while transfers held as many files as they may") {}

TransferTable::Admission TransferTable::admitsLocked(const std::string& owner, std::size_t files,
                                                     const Transfer* replaced) const {
  Held device;
  if (const auto found = byOwner_.find(owner); found != byOwner_.end()) device = found->second;
  Held all = held_;
  if (replaced) {
    all.transfers -= 1;
    all.files -= replaced->fileCount();
    if (replaced->owner() == owner) {
      device.transfers -= 1;
      device.files -= replaced->fileCount();
    }
  }
  if (device.transfers + 1 > bounds_.transfersPerDevice || device.files + files > bounds_.filesPerDevice)
    return Admission::deviceFull;
  if (all.transfers + 1 > bounds_.transfers || all.files + files > bounds_.files) return Admission::allFull;
  return Admission::admitted;
}

void TransferTable::count(const std::string& owner, std::size_t files, int sign) {
  auto& device = byOwner_[owner];
  if (sign > 0) {
    ++device.transfers;
    device.files += files;
    ++held_.transfers;
    held_.files += files;
    peakFiles_ = std::max(peakFiles_, held_.files);
    return;
  }
  --device.transfers;
  device.files -= files;
  --held_.transfers;
  held_.files -= files;
  if (device.transfers == 0) byOwner_.erase(owner);
  if (held_.transfers == 0) refusals_.atRest();
}

TransferTable::Reservation& TransferTable::Reservation::operator=(Reservation&& other) noexcept {
  if (this == &other) return *this;
  release();
  table_ = std::exchange(other.table_, nullptr);
  owner_ = std::move(other.owner_);
  files_ = other.files_;
  return *this;
}

void TransferTable::Reservation::release() {
  if (!table_) return;
  std::lock_guard guard(table_->lock_);
  table_->count(owner_, files_, -1);
  table_ = nullptr;
}

TransferTable::Reservation TransferTable::reserve(const std::string& owner, std::size_t files) {
  std::lock_guard guard(lock_);
  if (admitsLocked(owner, files, nullptr) != Admission::admitted) {
    refused(owner, files);
    return {};
  }
  count(owner, files, +1);
  return Reservation(*this, owner, files);
}

Transfer TransferTable::take(Transfers::iterator found) {
  Transfer transfer = std::move(found->second);
  transfers_.erase(found);
  count(transfer.owner(), transfer.fileCount(), -1);
  // Requests that waited for the peer to learn of it find it gone.
  for (const auto& waiter : transfer.waiters_) waiter->fire();
  transfer.waiters_.clear();
  return transfer;
}

void TransferTable::refused(const std::string& owner, std::size_t files) {
  if (!refusals_.refused()) return;
  const auto found = byOwner_.find(owner);
  const auto device = found != byOwner_.end() ? found->second : Held{};
  Logging::category("receiver").warn(
      "refused an offer of {} files from {}: its transfers hold {} of {} transfers and {} of {} files, all transfers "
      "{} of {} and {} of {}",
      files, owner.empty() ? std::string_view("devices without a token") : std::string_view(owner), device.transfers,
      bounds_.transfersPerDevice, device.files, bounds_.filesPerDevice, held_.transfers, bounds_.transfers,
      held_.files, bounds_.files);
}

TransferTable::Admission TransferTable::insert(Transfer transfer, bool announcing) {
  return insert(std::move(transfer), announcing, Reservation());
}

TransferTable::Admission TransferTable::insert(Transfer transfer, bool announcing, Reservation reservation) {
  std::lock_guard guard(lock_);
  // The reserved room becomes the transfer's.
  if (reservation.table_ == this) {
    count(reservation.owner_, reservation.files_, -1);
    reservation.table_ = nullptr;
  }
  const auto existing = transfers_.find(transfer.id());
  const auto admission =
      admitsLocked(transfer.owner(), transfer.fileCount(), existing != transfers_.end() ? &existing->second : nullptr);
  if (admission != Admission::admitted) {
    refused(transfer.owner(), transfer.fileCount());
    return admission;
  }
  if (existing != transfers_.end()) take(existing);
  transfer.announcing_ = announcing;
  count(transfer.owner(), transfer.fileCount(), +1);
  const auto id = transfer.id();
  transfers_.emplace(id, std::move(transfer));
  return Admission::admitted;
}

void TransferTable::announced(const std::string& transferID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return;
  auto& transfer = found->second;
  transfer.announcing_ = false;
  for (const auto& waiter : transfer.waiters_) waiter->fire();
  transfer.waiters_.clear();
}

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

std::size_t TransferTable::fileCount() const {
  std::lock_guard guard(lock_);
  return held_.files;
}

bool TransferTable::contains(const std::string& transferID) const {
  std::lock_guard guard(lock_);
  return transfers_.count(transferID) > 0;
}

std::optional<UploadTarget> TransferTable::uploadTarget(const std::string& transferID, const std::string& itemID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return UploadTarget{found->second.sender(), found->second.file(itemID)};
}

std::optional<Transfer> TransferTable::remove(const std::string& transferID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return take(found);
}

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
  take(found);
  return Completion::transferDone;
}

std::vector<Transfer> TransferTable::removeExpired(Date cutoff) {
  std::lock_guard guard(lock_);
  std::vector<Transfer> expired;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    const auto& transfer = it->second;
    const bool uploading = std::any_of(transfer.files_.begin(), transfer.files_.end(), [](const auto& file) {
      return file.state == Transfer::FileState::uploading;
    });
    const auto next = std::next(it);
    if (transfer.lastActivity < cutoff && !uploading) expired.push_back(take(it));
    it = next;
  }
  return expired;
}

bool TransferTable::burstEnded() {
  std::lock_guard guard(lock_);
  if (peakFiles_ < burstFiles || held_.files > peakFiles_ / 4) return false;
  peakFiles_ = held_.files;
  return true;
}

std::optional<Transfer::FileState> TransferTable::fileState(const std::string& transferID,
                                                            const std::string& itemID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return found->second.state(itemID);
}

}  // namespace velto
