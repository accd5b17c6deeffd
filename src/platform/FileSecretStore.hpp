#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/SecretStore.hpp"

namespace velto {

// Secrets kept as files that only this user can read: under a root folder (mode 0700) one
// folder per service (mode 0700), and in it one file per key (mode 0600). A write replaces
// its file atomically (temporary file, then rename), and no symbolic link below the root is
// ever followed. It needs nothing but a file system, so it serves where no keyring runs.
class FileSecretStore final : public SecretStore {
 public:
  FileSecretStore(std::filesystem::path root, std::string_view service);

  SecretLookup lookup(const std::string& key) override;
  // Throws KeychainError with the errno of the step that failed.
  void write(const std::string& key, const Bytes& data) override;
  void remove(const std::string& key) override;
  // An advisory lock on a file in the service's folder: excludes other processes too.
  std::unique_ptr<SecretStoreLock> lockExclusive() override;

  // The folder that holds this service's files.
  const std::filesystem::path& folder() const { return folder_; }
  // The file name that stands for a key (or a service): letters, digits, "_", "-" and "."
  // as they are, every other byte and a leading "." as "%" and two hexadecimal digits, the
  // empty text as "%". Distinct keys never share a name, and no name is hidden or special.
  static std::string fileName(std::string_view key);

 private:
  std::filesystem::path root_;
  std::string serviceName_;
  std::filesystem::path folder_;
};

}  // namespace velto
