#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct stat;

#include "platform/Bytes.hpp"

namespace velto {

// A suite of user defaults: small named values (data, integers, strings, Booleans) kept as
// one JSON object in one file under $XDG_CONFIG_HOME/velto/. Both executables open the same
// suites, so every read checks the file and sees the latest write of either process; writes
// re-read the file under a lock shared by all processes and replace it atomically, so
// concurrent writers of different keys never undo each other. Any thread may call it.
//
// On disk, Booleans, integers and strings are JSON values of their kind; data is an object
// {"data": "<standard base64>"}.
class UserDefaults {
 public:
  // A suite kept in `file`.
  explicit UserDefaults(std::filesystem::path file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The suite `name` in $XDG_CONFIG_HOME/velto/<name>.json. Every call gives a new handle;
  // handles on one suite agree with each other.
  static std::shared_ptr<UserDefaults> suite(const std::string& name);
  // The application's own suite ("standard").
  static std::shared_ptr<UserDefaults> standard();
  // The suite that both executables share ("app-group").
  static std::shared_ptr<UserDefaults> appGroup();

  const std::filesystem::path& file() const { return file_; }

  bool contains(const std::string& key) const;
  // Each reader answers none when the key is missing or holds a value of another kind, with
  // the conversions the platform's defaults make: integers also read Booleans (0 or 1) and
  // whole-number floats, Booleans also read numbers (non-zero is true).
  std::optional<Bytes> data(const std::string& key) const;
  std::optional<std::int64_t> integer(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;

  // Each writer answers whether the value reached the file; a failure is also logged.
  bool setData(const std::string& key, const Bytes& value);
  bool setInteger(const std::string& key, std::int64_t value);
  bool setString(const std::string& key, const std::string& value);
  bool setBoolean(const std::string& key, bool value);
  bool removeValue(const std::string& key);

 private:
  struct Snapshot;
  nlohmann::json value(const std::string& key) const;
  bool store(const std::string& key, const std::optional<nlohmann::json>& value);
  // Brings the cached object up to date with the file; the caller holds mutex_.
  void refresh() const;
  // The same, with the outcome of a stat of the file taken by the caller (0 or its errno).
  void refresh(int statError, const struct stat& now) const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  // Replaced, never changed in place: a reader may keep one while another thread refreshes.
  mutable std::shared_ptr<const Snapshot> snapshot_;
};

}  // namespace velto
