// The drop shelf's idle cost: the CPU time of this process over a stretch of idle time with
// the shelf switched off, then on (polling the X server twenty times a second), as a share of
// one core. Runs on an X display (bench/shelf-idle starts Xvfb). Prints Markdown table rows.
//
//   velto_shelf_idle_bench [seconds per phase, 60]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/shelf/DropShelfController.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/SystemClock.hpp"
#include "ui/QtMainExecutor.hpp"

namespace velto {
namespace {

class IdlePorts final : public ShelfPorts {
 public:
  std::vector<DeviceEntry> devices() const override { return {}; }
  bool listed(const std::string&) const override { return false; }
  void holdBrowser() override {}
  void releaseBrowser(std::chrono::milliseconds) override {}
  SendState state(const std::string&) const override { return SendState::idle(); }
  void send(std::vector<OutgoingItem>, const std::string&, std::string, SendController::OnFinish) override {}
  void cancel(const std::string&) override {}
  void notify(const std::string&, const std::string&) override {}
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The share of one core this process used while the event loop idled for `seconds`.
double idleShare(int seconds) {
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
  const double before = cpuSeconds();
  loop.exec();
  return (cpuSeconds() - before) / seconds * 100.0;
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) {
  using namespace velto;
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr, "bench: the shelf needs an X display\n");
    return 1;
  }
  QtMainExecutor main;
  SystemClock clock;
  BlockingPool pool;
  const Runtime runtime(main.executor(), clock, pool);
  const auto folder = std::filesystem::temp_directory_path() / ("velto-shelf-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  auto defaults = std::make_shared<UserDefaults>(folder / "standard.json");
  IdlePorts ports;
  {
    DropShelfController shelf(runtime, defaults, ShelfDesktop::system());
    shelf.setPorts(ports);
    shelf.refresh();
    std::fprintf(stderr, "bench: shelf off for %d s\n", seconds);
    const double off = idleShare(seconds);
    shelf.setEnabled(true);
    std::fprintf(stderr, "bench: shelf on for %d s\n", seconds);
    const double on = idleShare(seconds);
    std::printf("| Drop shelf switched off, %d s idle: CPU of one core | %.3f %% | nothing polls |\n", seconds, off);
    std::printf("| Drop shelf switched on, %d s idle (0.05 s poll of the X server): CPU of one core | %.3f %% |"
                " goal under 0.5 %% |\n",
                seconds, on);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
