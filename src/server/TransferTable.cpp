#include "server/TransferTable.hpp"

#include <algorithm>

namespace velto {

Transfer::Transfer(TransferInfo transferInfo, Date now)
    : info(std::make_shared<const TransferInfo>(std::move(transferInfo))), lastActivity(now) {
  const auto& items = info->items;
  files.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == OfferItemKind::file && files.emplace(items[i].id, File{i, FileState::pending, nullptr}).second)
      ++filesLeft;
}

TransferTable::TransferTable(std::function<Date()> clock) : clock_(std::move(clock)) {}

std::size_t TransferTable::count() const {
  std::lock_guard guard(lock_);
  return transfers_.size();
}

void TransferTable::insert(Transfer transfer) {
  std::lock_guard guard(lock_);
  const auto id = transfer.id();
  transfers_.insert_or_assign(id, std::move(transfer));
}

std::optional<Transfer> TransferTable::get(const std::string& transferID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return found->second;
}

bool TransferTable::contains(const std::string& transferID) const {
  std::lock_guard guard(lock_);
  return transfers_.count(transferID) > 0;
}

std::optional<UploadTarget> TransferTable::uploadTarget(const std::string& transferID, const std::string& itemID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  const auto& transfer = found->second;
  UploadTarget target{transfer.info, nullptr};
  if (const auto file = transfer.files.find(itemID); file != transfer.files.end())
    target.item = &transfer.info->items[file->second.item];
  return target;
}

std::optional<Transfer> TransferTable::remove(const std::string& transferID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  Transfer transfer = std::move(found->second);
  transfers_.erase(found);
  return transfer;
}

std::vector<Transfer> TransferTable::removeAll() {
  std::lock_guard guard(lock_);
  std::vector<Transfer> all;
  for (auto& [id, transfer] : transfers_) all.push_back(std::move(transfer));
  transfers_.clear();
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
  const auto file = found->second.files.find(itemID);
  if (file == found->second.files.end() || file->second.state != Transfer::FileState::pending) return false;
  file->second.state = Transfer::FileState::uploading;
  found->second.lastActivity = clock_();
  return true;
}

bool TransferTable::beginSave(const std::string& transferID, const std::string& itemID,
                              std::shared_ptr<PendingSave> save) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return false;
  const auto file = found->second.files.find(itemID);
  if (file == found->second.files.end() || file->second.state != Transfer::FileState::uploading) return false;
  file->second.save = std::move(save);
  found->second.lastActivity = clock_();
  return true;
}

void TransferTable::resetUpload(const std::string& transferID, const std::string& itemID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return;
  const auto file = found->second.files.find(itemID);
  if (file != found->second.files.end() && file->second.state == Transfer::FileState::uploading) {
    file->second.state = Transfer::FileState::pending;
    file->second.save.reset();
  }
  found->second.lastActivity = clock_();
}

TransferTable::Completion TransferTable::completeUpload(const std::string& transferID, const std::string& itemID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return Completion::transferGone;
  auto& transfer = found->second;
  const auto file = transfer.files.find(itemID);
  if (file == transfer.files.end()) return Completion::fileDone;
  if (file->second.state != Transfer::FileState::done) {
    file->second.state = Transfer::FileState::done;
    --transfer.filesLeft;
  }
  transfer.lastActivity = clock_();
  if (transfer.filesLeft > 0) return Completion::fileDone;
  transfers_.erase(found);
  return Completion::transferDone;
}

std::vector<Transfer> TransferTable::removeExpired(Date cutoff) {
  std::lock_guard guard(lock_);
  std::vector<Transfer> expired;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    const auto& transfer = it->second;
    const bool uploading = std::any_of(transfer.files.begin(), transfer.files.end(), [](const auto& file) {
      return file.second.state == Transfer::FileState::uploading;
    });
    if (transfer.lastActivity < cutoff && !uploading) {
      expired.push_back(std::move(it->second));
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

}  // namespace velto
