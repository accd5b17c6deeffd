#include "platform/UserDefaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <spdlog/spdlog.h>

#include "platform/AtomicFile.hpp"
#include "platform/Base64.hpp"
#include "platform/FileDescriptor.hpp"
#include "platform/FileLock.hpp"
#include "platform/Folders.hpp"
#include "platform/Logging.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace velto {
namespace {

constexpr const char* dataMember = "data";

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// The suite as last read. The file stays open while it is cached: its inode cannot be reused
// meanwhile, so a path that still names the same inode (same size and times) still holds
// the same contents, and every write of any process (a new file renamed into place) is seen.
struct UserDefaults::Snapshot {
  Json object = Json::object();
  FileDescriptor fd;
  struct stat identity {};
  bool unreadable = false;  // a file exists but could not be read or is not a JSON object
};

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {}

UserDefaults::~UserDefaults() = default;

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
  return std::make_shared<UserDefaults>(Folders::configHome() / Folders::appFolder / (name + ".json"));
}

std::shared_ptr<UserDefaults> UserDefaults::standard() { return suite("standard"); }

std::shared_ptr<UserDefaults> UserDefaults::appGroup() { return suite("app-group"); }

void UserDefaults::refresh() const {
  struct stat now {};
  const int statError = ::stat(file_.c_str(), &now) == 0 ? 0 : errno;
  refresh(statError, now);
}

void UserDefaults::refresh(int statError, const struct stat& now) const {
  if (statError != 0) {
    auto next = std::make_shared<Snapshot>();
    next->unreadable = statError != ENOENT;
    snapshot_ = std::move(next);
    return;
  }
  if (snapshot_ && sameFile(snapshot_->identity, now)) return;

  auto next = std::make_shared<Snapshot>();
  next->identity = now;
  next->fd.reset(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
  std::error_code error;
  std::optional<std::string> text;
  if (next->fd.isOpen() && ::fstat(next->fd.get(), &next->identity) == 0) text = AtomicFile::read(next->fd.get(), error);
  auto parsed = text ? Json::parse(*text, nullptr, false) : Json(Json::value_t::discarded);
  if (parsed.is_object()) {
    next->object = std::move(parsed);
  } else {
    next->unreadable = true;
    Logging::category("store").warn("user defaults {} unreadable; reading as empty", file_.filename().string());
  }
  snapshot_ = std::move(next);
}

Json UserDefaults::value(const std::string& key) const {
  // The file is looked at before the lock is taken, and the value copied after it is let go:
  // readers on many threads hold the lock only to compare and take the snapshot. A write of
  // this process that lands in between is read as one that came just after this read.
  struct stat now {};
  const int statError = ::stat(file_.c_str(), &now) == 0 ? 0 : errno;
  std::shared_ptr<const Snapshot> current;
  {
    std::lock_guard lock(mutex_);
    refresh(statError, now);
    current = snapshot_;
  }
  const auto it = current->object.find(key);
  return it == current->object.end() ? Json() : *it;
}

bool UserDefaults::contains(const std::string& key) const { return !value(key).is_null(); }

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
  const Json stored = value(key);
  if (!stored.is_object() || stored.size() != 1) return std::nullopt;
  const auto it = stored.find(dataMember);
  if (it == stored.end() || !it->is_string()) return std::nullopt;
  return Base64::decode(it->get<std::string>());
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
  const Json stored = value(key);
  if (stored.is_boolean()) return stored.get<bool>() ? 1 : 0;
  if (stored.is_number_integer()) return stored.get<std::int64_t>();
  if (stored.is_number_float()) {
    const double d = stored.get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  const Json stored = value(key);
  if (!stored.is_string()) return std::nullopt;
  return stored.get<std::string>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
  const Json stored = value(key);
  if (stored.is_boolean()) return stored.get<bool>();
  if (stored.is_number()) return stored.get<double>() != 0;
  return std::nullopt;
}

bool UserDefaults::setData(const std::string& key, const Bytes& value) {
  return store(key, Json{{dataMember, Base64::encode(value)}});
}

bool UserDefaults::setInteger(const std::string& key, std::int64_t value) { return store(key, Json(value)); }

bool UserDefaults::setString(const std::string& key, const std::string& value) { return store(key, Json(value)); }

bool UserDefaults::setBoolean(const std::string& key, bool value) { return store(key, Json(value)); }

bool UserDefaults::removeValue(const std::string& key) { return store(key, std::nullopt); }

bool UserDefaults::store(const std::string& key, const std::optional<Json>& value) {
  auto& log = Logging::category("store");
  std::lock_guard lock(mutex_);
  std::error_code error;
  fs::create_directories(file_.parent_path().parent_path(), error);
  ::mkdir(file_.parent_path().c_str(), 0700);

  // Read-change-write under the lock that every process takes, so that each write starts
  // from the latest file and no other writer's keys are lost.
  FileLock fileLock(fs::path(file_).concat(".lock"));
  refresh();
  if (snapshot_->unreadable) {
    // Keep what the file may still hold instead of writing over it.
    const auto aside = AtomicFile::setAside(file_);
    if (!aside) {
      log.warn("cannot set user defaults {} aside; not writing", file_.filename().string());
      return false;
    }
    log.warn("user defaults {} set aside as {}", file_.filename().string(), aside->filename().string());
  }
  Json object = snapshot_->object;
  if (value) object[key] = *value;
  else object.erase(key);
  error = AtomicFile::write(file_, object.dump(-1, ' ', false, Json::error_handler_t::replace));
  snapshot_.reset();
  if (error) {
    log.warn("cannot write user defaults {}: {}", file_.filename().string(), error.message());
    return false;
  }
  return true;
}

}  // namespace velto
