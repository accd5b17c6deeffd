#include "platform/FileWatch.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"

namespace velto {
namespace {

// Whatever may change what the file reads: its contents, its replacement, its removal, its
// permissions; and the folder itself going away or moving.
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What `onChange` hears of: the file written in place, or another file renamed over it.
constexpr std::uint32_t rewrittenEvents = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr std::uint32_t folderGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

spdlog::logger& log() { return Logging::category("store"); }

// Versions come from one clock, so that they never repeat, whichever watch or thread hands them out.
std::atomic<std::uint64_t> versionClock{0};
std::uint64_t fresh() { return versionClock.fetch_add(1, std::memory_order_relaxed) + 1; }

bool isLink(const std::filesystem::path& file) {
  struct stat status {};
  return ::lstat(file.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

// The one thread that waits for the changes of every watch in the process: it polls each
// watch's inotify descriptor and delivers what comes. It starts with the first watch and ends
// with the last.
class FileWatchThread {
 public:
  static FileWatchThread& shared() {
    static FileWatchThread instance;
    return instance;
  }
  ~FileWatchThread() { stop(); }

  bool add(FileWatch& watch) {
    std::lock_guard lifecycle(lifecycle_);
    // A thread that ended on its own (its poll failed) is started afresh for the watches.
    if (thread_.joinable() && hasEnded()) thread_.join();
    if (!thread_.joinable()) {
      wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
      if (!wake_.isOpen()) return false;
      stopping_ = false;
      ended_ = false;
      thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "velto-watch");
        run();
      });
    }
    {
      std::lock_guard guard(lock_);
      watches_.push_back(&watch);
    }
    wake();
    return true;
  }

  void remove(FileWatch& watch) {
    std::lock_guard lifecycle(lifecycle_);
    bool last = false;
    {
      std::unique_lock guard(lock_);
      std::erase(watches_, &watch);
      delivered_.wait(guard, [&] { return delivering_ != &watch; });
      last = watches_.empty();
    }
    wake();
    if (last) stopLocked();
  }

 private:
  FileWatchThread() = default;

  bool hasEnded() {
    std::lock_guard guard(lock_);
    return ended_;
  }

  void stop() {
    std::lock_guard lifecycle(lifecycle_);
    stopLocked();
  }
  void stopLocked() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake();
    thread_.join();
  }
  void wake() const {
    const std::uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof one);
  }

  void run() {
    std::vector<pollfd> waits;
    std::vector<FileWatch*> owners;
    for (;;) {
      waits.assign(1, pollfd{wake_.get(), POLLIN, 0});
      owners.assign(1, nullptr);
      {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        for (auto* watch : watches_) {
          waits.push_back(pollfd{watch->inotify_.get(), POLLIN, 0});
          owners.push_back(watch);
        }
      }
      if (::poll(waits.data(), waits.size(), -1) < 0) {
        if (errno == EINTR) continue;
        log().warn("watching files for changes failed: {}", std::strerror(errno));
        std::lock_guard guard(lock_);
        for (auto* watch : watches_) watch->lost_.store(true);
        ended_ = true;
        return;
      }
      if (waits[0].revents != 0) {
        std::uint64_t count = 0;
        (void)::read(wake_.get(), &count, sizeof count);
        continue;  // the set of watches changed: look again
      }
      for (std::size_t i = 1; i < waits.size(); ++i) {
        if (waits[i].revents == 0) continue;
        {
          std::lock_guard guard(lock_);
          // Gone since the poll began: its descriptor may already be closed.
          if (std::find(watches_.begin(), watches_.end(), owners[i]) == watches_.end()) continue;
          delivering_ = owners[i];
        }
        owners[i]->deliver();
        {
          std::lock_guard guard(lock_);
          delivering_ = nullptr;
        }
        delivered_.notify_all();
      }
    }
  }

  std::mutex lifecycle_;  // adds and removes, one at a time
  std::mutex lock_;
  std::condition_variable delivered_;
  std::vector<FileWatch*> watches_;
  FileWatch* delivering_ = nullptr;
  bool stopping_ = false;
  bool ended_ = false;  // the thread returned without being stopped
  FileDescriptor wake_;  // an eventfd: the watches changed, or stop
  std::thread thread_;
};

FileWatch::FileWatch(std::filesystem::path file, std::function<void()> onChange)
    : file_(std::move(file)), onChange_(std::move(onChange)), version_(fresh()), link_(isLink(file_)) {
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_.isOpen() || !addWatch() || !FileWatchThread::shared().add(*this)) {
    log().warn("cannot watch {} for changes by other programs: {}", file_.string(), std::strerror(errno));
    return;
  }
  watching_ = true;
}

FileWatch::~FileWatch() {
  if (watching_) FileWatchThread::shared().remove(*this);
}

bool FileWatch::addWatch() const {
  return ::inotify_add_watch(inotify_.get(), file_.parent_path().c_str(), watchedEvents) >= 0;
}

std::uint64_t FileWatch::version() const {
  if (!watching_) return fresh();
  if (lost_.load()) {
    std::lock_guard guard(rewatch_);
    // Changes made while nothing watched went by unseen.
    if (lost_.load() && addWatch()) lost_.store(false);
    return fresh();
  }
  // An event queued but not yet read, or read but not yet counted, is a change this version
  // must not hide: the thread marks itself taking before it reads the queue empty.
  pollfd pending{inotify_.get(), POLLIN, 0};
  if (::poll(&pending, 1, 0) != 0 || taking_.load()) return fresh();
  const auto current = version_.load();
  return link_.load() ? fresh() : current;
}

void FileWatch::deliver() {
  if (takeEvents() && onChange_) onChange_();
}

bool FileWatch::takeEvents() {
  const auto name = file_.filename().string();
  bool rewritten = false;
  bool changed = false;
  taking_.store(true);
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(inotify_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // A lost batch may have held the file.
      if (event->mask & IN_Q_OVERFLOW) {
        changed = rewritten = true;
      } else if (event->len == 0 && (event->mask & folderGoneEvents) != 0) {
        // The folder left its path: whatever is there now is looked at until it is watched again.
        changed = true;
        if ((event->mask & IN_IGNORED) == 0) ::inotify_rm_watch(inotify_.get(), event->wd);
        lost_.store(true);
      } else if (event->len > 0 && name == event->name) {
        changed = true;
        if (event->mask & rewrittenEvents) rewritten = true;
      }
    }
  }
  if (changed) {
    link_.store(isLink(file_));
    version_.store(fresh());
  }
  taking_.store(false);
  return rewritten;
}

}  // namespace velto
