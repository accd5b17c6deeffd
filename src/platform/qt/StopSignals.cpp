#include "platform/qt/StopSignals.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace velto {
namespace {

// SIGHUP too: an X11 session that ends (a logout) hangs up on the programs it started.
constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

std::function<void()> StopSignals::defaultStop() {
  return [] { QCoreApplication::quit(); };
}

StopSignals::StopSignals(std::function<void()> stop) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) != 0) return;
  writeEnd_ = sockets_[0];
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [read = sockets_[1], stop = std::move(stop)] {
    // Emptied, so that a later signal wakes the loop again rather than a byte already read.
    char bytes[16];
    [[maybe_unused]] const auto drained = ::recv(read, bytes, sizeof bytes, MSG_DONTWAIT);
    if (stop) stop();
  });
  struct sigaction action {};
  action.sa_handler = [](int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(writeEnd_, &byte, 1);
  };
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : stopSignals) ::sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
  for (const int signal : stopSignals) std::signal(signal, SIG_DFL);
  notifier_.reset();
  if (writeEnd_ == sockets_[0]) writeEnd_ = -1;
  if (sockets_[0] >= 0) {
    ::close(sockets_[0]);
    ::close(sockets_[1]);
  }
}

}  // namespace velto
