#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto {

// Where each file of a running incoming transfer was saved, so that all of them can go on
// the clipboard together when the transfer completes. Used on one thread; holds no lock.
class ReceivedFilesCollector {
 public:
  // Appends the file to the transfer's list; an absent file is ignored.
  void add(const std::optional<std::filesystem::path>& url, const std::string& transferID);
  // Removes the transfer's list and returns it (empty when there is none).
  std::vector<std::filesystem::path> finish(const std::string& transferID);
  // Drops the transfer's list.
  void end(const std::string& transferID);

 private:
  std::map<std::string, std::vector<std::filesystem::path>> saved_;
};

}  // namespace velto
