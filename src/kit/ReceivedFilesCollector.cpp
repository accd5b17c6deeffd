/*
 * Gathers saved paths per transfer id until `finish` hands them over or `end` discards them;
 * either way the entry is gone, so a second `finish` returns an empty list.
 */
#include "kit/ReceivedFilesCollector.hpp"

namespace velto {

void ReceivedFilesCollector::add(const std::optional<std::filesystem::path>& url, const std::string& transferID) {
  if (url) saved_[transferID].push_back(*url);
}

std::vector<std::filesystem::path> ReceivedFilesCollector::finish(const std::string& transferID) {
  const auto it = saved_.find(transferID);
  if (it == saved_.end()) return {};
  // Moved out first, because erasing the entry destroys its vector.
  auto files = std::move(it->second);
  saved_.erase(it);
  return files;
}

void ReceivedFilesCollector::end(const std::string& transferID) { saved_.erase(transferID); }

}  // namespace velto
