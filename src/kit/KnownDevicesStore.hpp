#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/Date.hpp"
#include "kit/DevicePlatform.hpp"
#include "kit/Json.hpp"
#include "kit/ReceivePolicy.hpp"
#include "platform/SecretStore.hpp"

namespace velto {

// A peer this device has paired with.
struct KnownDevice {
  std::string id;  // the peer's device id
  std::string name;  // the name the peer announced at pairing
  std::optional<std::string> localName;  // the name the user gave it here
  DevicePlatform platform = DevicePlatform::ios;
  std::string issuedToken;  // issued to the peer at pairing; its bearer token. Empty: never authenticated
  std::string peerToken;    // the peer's token for this device, presented when sending to it
  std::optional<KnownPolicy> policyOverride;  // none: the receive settings' policy for known devices
  bool blocked = false;
  Date addedAt;
  std::optional<std::string> lastHost;
  std::optional<std::int64_t> lastPort;
  std::optional<bool> clipboardAllowed;  // none: allowed

  KnownDevice() = default;
  KnownDevice(std::string id, std::string name, DevicePlatform platform, std::string issuedToken, std::string peerToken,
              std::optional<KnownPolicy> policyOverride, bool blocked, Date addedAt);

  const std::string& displayName() const { return localName && !localName->empty() ? *localName : name; }
  bool sharesClipboard() const { return clipboardAllowed.value_or(true); }

  bool operator==(const KnownDevice&) const = default;
};

// The record as the known-devices file holds it: without its tokens.
Json toJSON(const KnownDevice& device);
// Reads a record; "issuedToken" and "peerToken", which files of earlier versions carry, are
// read into the record when present.
bool fromJSON(const Json& json, KnownDevice& out);

// The list of known devices, in memory and in "known-devices.json", with the tokens in the
// secret store. Any thread may call it. Every change re-reads the file under a lock that
// both executables take and applies itself to what the file holds, so neither executable
// undoes the other's changes and a newer list is never overwritten by an older one.
class KnownDevicesStore final {
 public:
  using Observer = std::function<void(const std::vector<KnownDevice>&)>;
  enum class TokenRole { issued, peer };

  // Loads the list from the file. Without a file location the store lives in memory (and
  // keeps tokens in `secrets` when it has one).
  explicit KnownDevicesStore(std::optional<std::filesystem::path> fileURL = std::nullopt,
                             std::shared_ptr<SecretStore> secrets = nullptr);
  ~KnownDevicesStore();
  KnownDevicesStore(const KnownDevicesStore&) = delete;
  KnownDevicesStore& operator=(const KnownDevicesStore&) = delete;

  // A new store on "known-devices.json" in the shared container, with `secrets` (the
  // identity's secret store) holding the tokens.
  static std::shared_ptr<KnownDevicesStore> shared(std::shared_ptr<SecretStore> secrets);
  // The secret-store key of one token of a device; both executables use these.
  static std::string tokenKey(TokenRole role, const std::string& deviceID);

  std::vector<KnownDevice> all() const;
  // The first record with exactly this id.
  std::optional<KnownDevice> device(const std::string& id) const;
  // Re-reads the file; keeps the list when the file cannot be read or decoded.
  void reload();
  // The same, only when the file holds something else than this store last read or wrote
  // there: what a watch of the file calls, also after this store's own writes.
  void reloadIfChanged();
  // Replaces the first record with the same id in its place, or appends the record.
  void upsert(KnownDevice device);
  // Runs `change` on the first record with the id, holding the list's lock: it must not call
  // the store. Nothing changes when there is no such record.
  //
  // Every change (upsert, update, remove) writes the file only when that changes what it
  // holds, and tells the observers in every case.
  void update(const std::string& id, const std::function<void(KnownDevice&)>& change);
  // Removes every record with the id, and its tokens.
  void remove(const std::string& id);
  // The record of the claimed id when it is not blocked and its issued token equals the
  // bearer token (compared in constant time); none otherwise.
  std::optional<KnownDevice> authenticate(const std::optional<std::string>& claimedID,
                                          const std::optional<std::string>& bearer) const;

  // Observers get the whole list after each change and reload, on the thread that made it.
  std::string observe(Observer observer);
  void removeObserver(const std::string& token);

  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

 private:
  using Change = std::function<void(std::vector<KnownDevice>&)>;
  struct FileContents;
  class TokenBook;

  FileContents readFile() const;
  void reload(bool onlyIfChanged);
  std::vector<KnownDevice> completeTokens(FileContents contents, const std::vector<KnownDevice>& current,
                                          bool lookUpEveryToken);
  // Applies a change (which holds its own copies of what it needs) and persists the list.
  void change(Change apply);
  std::vector<KnownDevice> withUnsavedChanges(std::vector<KnownDevice> list) const;
  void storeTokens(const std::vector<KnownDevice>& before, const std::vector<KnownDevice>& after);
  std::string encodeFile(const std::vector<KnownDevice>& list) const;
  bool writeFile(const std::string& text);
  void notify();

  const std::optional<std::filesystem::path> fileURL_;
  const std::shared_ptr<SecretStore> secrets_;

  mutable std::mutex listMutex_;
  std::vector<KnownDevice> list_;

  mutable std::mutex observersMutex_;
  std::map<std::string, Observer> observers_;

  // Held through each change from re-reading the file to writing it, and by reload, so that
  // changes persist one at a time and in the order in which they were made. Guards the two
  // members below.
  std::mutex persistMutex_;
  // Changes that are in the list but not yet in the file (its write failed, or the file could
  // not be read): applied again on top of what the file holds, until a write succeeds.
  std::vector<Change> unsavedChanges_;
  std::unique_ptr<TokenBook> tokens_;
  // The file's text as this store last read or wrote it.
  std::string lastText_;
};

}  // namespace velto

template <>
struct std::hash<velto::KnownDevice> {
  std::size_t operator()(const velto::KnownDevice& device) const noexcept;
};
