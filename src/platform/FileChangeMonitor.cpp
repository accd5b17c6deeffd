#include "platform/FileChangeMonitor.hpp"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FileDescriptor.hpp"

namespace fs = std::filesystem;

namespace velto {
namespace {

// Whatever may change what a path in the folder reads: its contents, its replacement, its
// removal, its permissions; and the folder itself going away or moving.
constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                       IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Inotify instances are few for all of a user's programs together (128 by default): threads
// beyond this many check by reading the file.
constexpr int maxInstances = 16;

std::atomic<std::uint64_t> versionClock{0};
std::atomic<int> instances{0};

// Versions come from one clock, so that they never repeat, whichever thread hands them out.
std::uint64_t fresh() { return versionClock.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

struct FileChangeMonitor::State {
  explicit State(const fs::path& file) : folder(file.parent_path()), name(file.filename().string()), path(file) {}

  // Every thread that sees an event about the file moves its version on.
  void changed() {
    version.store(fresh(), std::memory_order_release);
    lookAgain.store(true, std::memory_order_release);
  }

  const std::uint64_t id = fresh();
  const fs::path folder;
  const std::string name;
  const fs::path path;
  std::atomic<std::uint64_t> version{fresh()};
  std::atomic<bool> lookAgain{true};  // whether the name is a symbolic link is to be found out
  std::atomic<bool> link{false};
};

namespace {

using State = FileChangeMonitor::State;

// The inotify instance of one thread: its checks read its own queue, so threads never wait
// for each other, and each sees every event (each instance gets its own copy).
class ThreadWatcher {
 public:
  static ThreadWatcher& current() {
    thread_local ThreadWatcher watcher;
    return watcher;
  }

  ~ThreadWatcher() { close(); }

  // Brings the versions of the files this thread watches up to date with its queue; false
  // when `state` cannot be watched from this thread.
  bool watch(const std::shared_ptr<State>& state) {
    if (!open()) return false;
    takeEvents();
    if (watchOf_.contains(state->id)) return true;
    // Gives the folder's watch when this instance has one already.
    const int watch = ::inotify_add_watch(inotify_.get(), state->folder.c_str(), folderEvents);
    if (watch < 0) return false;  // tried again at the next check
    std::erase_if(folders_[watch], [](const auto& weak) { return weak.expired(); });
    folders_[watch].push_back(state);
    watchOf_[state->id] = watch;
    // Changes made while this thread did not watch went by unseen.
    state->changed();
    return true;
  }

  // In the child of a fork: the queue is the parent's too, and must be left to it.
  void forgetAfterFork() {
    inotify_.reset();
    opened_ = false;
    folders_.clear();
    watchOf_.clear();
    instances.store(0);
  }

 private:
  bool open() {
    if (opened_) return inotify_.isOpen();
    opened_ = true;
    static std::once_flag forkHandler;
    std::call_once(forkHandler,
                   [] { ::pthread_atfork(nullptr, nullptr, [] { ThreadWatcher::current().forgetAfterFork(); }); });
    if (instances.fetch_add(1) >= maxInstances) {
      instances.fetch_sub(1);
      return false;
    }
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.isOpen()) instances.fetch_sub(1);
    return inotify_.isOpen();
  }

  void close() {
    if (inotify_.isOpen()) instances.fetch_sub(1);
    inotify_.reset();
  }

  void takeEvents() {
    alignas(inotify_event) char buffer[4096];
    while (true) {
      const auto got = ::read(inotify_.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // nothing queued
      for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const auto& event = *reinterpret_cast<const inotify_event*>(buffer + at);
        at += sizeof(inotify_event) + event.len;
        take(event);
      }
    }
  }

  void take(const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      for (auto& [watch, files] : folders_) changedAll(files);
      return;
    }
    const auto folder = folders_.find(event.wd);
    if (folder == folders_.end()) return;
    if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
      // The folder is gone from its path: its files are watched anew at their next check.
      changedAll(folder->second);
      if ((event.mask & IN_IGNORED) == 0) ::inotify_rm_watch(inotify_.get(), event.wd);
      std::erase_if(watchOf_, [&](const auto& entry) { return entry.second == event.wd; });
      folders_.erase(folder);
      return;
    }
    if (event.len == 0) return;
    const std::string_view name(event.name);
    for (const auto& weak : folder->second)
      if (const auto state = weak.lock(); state && state->name == name) state->changed();
  }

  static void changedAll(const std::vector<std::weak_ptr<State>>& files) {
    for (const auto& weak : files)
      if (const auto state = weak.lock()) state->changed();
  }

  FileDescriptor inotify_;
  bool opened_ = false;
  std::unordered_map<int, std::vector<std::weak_ptr<State>>> folders_;  // by watch
  std::unordered_map<std::uint64_t, int> watchOf_;                      // by state id
};

}  // namespace

FileChangeMonitor::FileChangeMonitor(fs::path file) : state_(std::make_shared<State>(file)) {}

std::uint64_t FileChangeMonitor::version() const {
  if (!ThreadWatcher::current().watch(state_)) return fresh();
  if (state_->lookAgain.exchange(false, std::memory_order_acq_rel)) {
    struct stat status {};
    state_->link.store(::lstat(state_->path.c_str(), &status) == 0 && S_ISLNK(status.st_mode),
                       std::memory_order_release);
  }
  return state_->link.load(std::memory_order_acquire) ? fresh() : state_->version.load(std::memory_order_acquire);
}

const fs::path& FileChangeMonitor::file() const { return state_->path; }

}  // namespace velto
