#include "server/TransferTable.hpp"

#include <algorithm>

namespace velto {

Transfer::Transfer(TransferInfo transferInfo, Date now) : info(std::move(transferInfo)), lastActivity(now) {
  for (const auto& item : info.items)
    if (item.kind == OfferItemKind::file) files.emplace(item.id, FileState::pending);
}

TransferTable::TransferTable(std::function<Date()> clock) : clock_(std::move(clock)) {}

std::size_t TransferTable::count() const {
  std::lock_guard guard(lock_);
  return transfers_.size();
}

void TransferTable::insert(Transfer transfer) {
  std::lock_guard guard(lock_);
  const auto id = transfer.info.id;
  transfers_.insert_or_assign(id, std::move(transfer));
}

std::optional<Transfer> TransferTable::get(const std::string& transferID) const {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return std::nullopt;
  return found->second;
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
  if (file == found->second.files.end() || file->second != Transfer::FileState::pending) return false;
  file->second = Transfer::FileState::uploading;
  found->second.lastActivity = clock_();
  return true;
}

void TransferTable::resetUpload(const std::string& transferID, const std::string& itemID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return;
  const auto file = found->second.files.find(itemID);
  if (file != found->second.files.end() && file->second == Transfer::FileState::uploading)
    file->second = Transfer::FileState::pending;
  found->second.lastActivity = clock_();
}

bool TransferTable::completeUpload(const std::string& transferID, const std::string& itemID) {
  std::lock_guard guard(lock_);
  const auto found = transfers_.find(transferID);
  if (found == transfers_.end()) return false;
  auto& transfer = found->second;
  transfer.files[itemID] = Transfer::FileState::done;
  transfer.lastActivity = clock_();
  const bool finished = std::all_of(transfer.files.begin(), transfer.files.end(),
                                    [](const auto& file) { return file.second == Transfer::FileState::done; });
  if (finished) transfers_.erase(found);
  return finished;
}

std::vector<Transfer> TransferTable::removeExpired(Date cutoff) {
  std::lock_guard guard(lock_);
  std::vector<Transfer> expired;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    const auto& transfer = it->second;
    const bool uploading = std::any_of(transfer.files.begin(), transfer.files.end(), [](const auto& file) {
      return file.second == Transfer::FileState::uploading;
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
