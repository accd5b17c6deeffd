// "known-devices.json" is a file any program of the user may have written. Whatever it
// holds, the store loads it without crashing: a file that is not a list of readable records
// reads as no devices, a readable one as exactly its records. Written back, the list reads
// the same (the tokens from the secret store, where the write moved any that the file
// carried), and the file keeps no token.

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.hpp"
#include "kit/KnownDevicesStore.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Logging.hpp"

namespace fs = std::filesystem;

namespace {

using velto::KnownDevice;
using velto::fuzz::require;

// Every write of the store is flushed to disk, which on a disk costs most of the run; a
// file system in memory makes the flush free.
fs::path scratchRoot() {
  std::error_code error;
  if (::access("/dev/shm", W_OK) == 0 && fs::is_directory("/dev/shm", error)) return "/dev/shm";
  return fs::temp_directory_path();
}

// One folder for the whole run, removed when the process ends.
class RunFolder {
 public:
  RunFolder() {
    std::string pattern = (scratchRoot() / "velto-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The records as the store's own rules read the file: all of them, or none when any fails.
std::optional<std::vector<KnownDevice>> decodeFile(std::string_view bytes) {
  const auto array = velto::json::parse(bytes);
  if (!array || !array->is_array()) return std::nullopt;
  std::vector<KnownDevice> records;
  for (const auto& element : *array) {
    KnownDevice device;
    if (!velto::fromJSON(element, device)) return std::nullopt;
    records.push_back(std::move(device));
  }
  return records;
}

// Tokens live in the secret store under the device id, so only the first record of an id
// (the one every look-up sees) keeps its own; later records of the same id share them.
std::vector<KnownDevice> withTokensByID(std::vector<KnownDevice> records) {
  std::map<std::string, const KnownDevice*> first;
  for (auto& record : records) {
    const auto [it, inserted] = first.emplace(record.id, &record);
    if (inserted) continue;
    record.issuedToken = it->second->issuedToken;
    record.peerToken = it->second->peerToken;
  }
  return records;
}

void write(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unreadable files are the point here; their warnings would only slow the run down.
  velto::Logging::category("store").set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const RunFolder folder;
  const auto input = velto::fuzz::text(data, size);
  const fs::path file = folder.path() / "known-devices.json";
  write(file, input);

  const auto expected = decodeFile(input);
  const auto secrets = std::make_shared<velto::MemorySecretStore>();
  velto::KnownDevicesStore store(file, secrets);
  const auto loaded = store.all();
  if (!expected) {
    require(loaded.empty(), "a file that cannot be read holds no devices");
    return 0;
  }
  require(loaded == *expected, "a readable file loads as its records");

  // A change that changes nothing still writes the file.
  store.update("", [](KnownDevice&) {});
  std::error_code error;
  const auto written = velto::AtomicFile::read(file, error);
  require(written.has_value(), "the file is written back");
  const auto array = velto::json::parse(*written);
  require(array && array->is_array() && array->size() == loaded.size(), "the written file is the list");
  for (const auto& record : *array)
    require(!record.contains("issuedToken") && !record.contains("peerToken"), "the written file holds no token");

  velto::KnownDevicesStore reread(file, secrets);
  require(reread.all() == withTokensByID(loaded), "a written list reads back the same");
  return 0;
}
