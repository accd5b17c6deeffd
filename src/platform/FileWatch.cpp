#include "platform/FileWatch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <spdlog/spdlog.h>

#include "platform/Logging.hpp"

namespace velto {
namespace {

// A file written in place, or another file renamed over it. (A removed file has nothing to read.)
constexpr std::uint32_t watchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;

spdlog::logger& log() { return Logging::category("store"); }

}  // namespace

FileWatch::FileWatch(std::filesystem::path file, std::function<void()> onChange)
    : file_(std::move(file)), onChange_(std::move(onChange)) {
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  stop_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!inotify_.isOpen() || !stop_.isOpen() ||
      ::inotify_add_watch(inotify_.get(), file_.parent_path().c_str(), watchedEvents) < 0) {
    log().warn("cannot watch {} for changes by other programs: {}", file_.string(), std::strerror(errno));
    return;
  }
  thread_ = std::thread([this] { watch(); });
}

FileWatch::~FileWatch() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  (void)::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

void FileWatch::watch() {
  for (;;) {
    pollfd waits[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log().warn("watching {} failed: {}", file_.string(), std::strerror(errno));
      return;
    }
    if (waits[1].revents != 0) return;
    if (fileChanged()) onChange_();
  }
}

bool FileWatch::fileChanged() {
  const auto name = file_.filename().string();
  bool changed = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(inotify_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return changed;
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A lost batch may have held the file.
      if (event->mask & IN_Q_OVERFLOW) changed = true;
      if (event->len > 0 && name == event->name) changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace velto
