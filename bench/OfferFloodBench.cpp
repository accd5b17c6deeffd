// The tray application under a flood of offers from one device that is not paired: 100 offers of
// 10,000 text items each, sent at once by curl processes and left unanswered. Measures the peak
// resident memory of this process (the application model, its windows and the receiver; the
// senders are other processes) and the slowest answer of the GUI thread meanwhile: a probe
// thread asks the GUI thread for a turn every 5 ms and times each answer. At the end the popover
// opens, as the user would, and its drawing is measured too.
//
//   velto_offer_flood_bench [offers] [items]
//
// Prints two lines, "peak_kib N" and "slowest_gui_ms N", and what the offers got to standard
// error. Needs curl and dbus-daemon; runs on Qt's offscreen platform in a home of its own.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Before Qt's headers, whose emit keyword would rewrite the runtime's signals.
#include "app/MacModel.hpp"
#include "app/MacShellWindows.hpp"
#include "core/ReceiverModel.hpp"
#include "discovery/InProcessDiscovery.hpp"
#include "platform/SecretStore.hpp"
#include "runtime/BlockingPool.hpp"
#include "runtime/SystemClock.hpp"
#include "ui/QtMainExecutor.hpp"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include "FakeNotificationServer.hpp"
#include "PlatformFakes.hpp"
#include "PrivateBus.hpp"
#include "TempFolder.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Asks the GUI thread for a turn every 5 ms and keeps the longest wait for one.
class GuiProbe {
 public:
  explicit GuiProbe(QObject* gui) : gui_(gui), thread_([this] { run(); }) {}
  ~GuiProbe() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double slowestMilliseconds() const { return slowest_.load() / 1000.0; }

 private:
  void run() {
    while (!stopping_) {
      auto answered = std::make_shared<std::atomic<bool>>(false);
      const auto asked = Clock::now();
      QMetaObject::invokeMethod(gui_, [answered] { *answered = true; }, Qt::QueuedConnection);
      while (!*answered && !stopping_) std::this_thread::sleep_for(100us);
      const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
      if (*answered && waited > slowest_) slowest_ = waited;
      std::this_thread::sleep_for(5ms);
    }
  }

  QObject* gui_;
  std::atomic<bool> stopping_ = false;
  std::atomic<long> slowest_ = 0;
  std::thread thread_;
};

std::string offerBody(int items) {
  std::string body = "{\"items\":[";
  for (int i = 0; i < items; ++i) {
    if (i > 0) body += ',';
    body += "{\"id\":\"t" + std::to_string(i) + "\",\"kind\":\"text\",\"text\":\"flooded text number " +
            std::to_string(i) + "\"}";
  }
  return body + "]}";
}

int run(int argc, char** argv) {
  const int offers = argc > 1 ? std::atoi(argv[1]) : 100;
  const int items = argc > 2 ? std::atoi(argv[2]) : 10'000;
  testing::TempFolder home;
  for (const auto& [name, sub] : std::map<const char*, const char*>{
           {"HOME", ""}, {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"}})
    ::setenv(name, (home.path() / sub).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);

  testing::PrivateBus bus;
  testing::FakeNotificationServer notifications(bus.connect());
  Notifier notifier(bus.connect());
  QtMainExecutor main;
  SystemClock clock;
  BlockingPool pool;
  Runtime runtime(main.executor(), clock, pool);
  InProcessDiscovery network(runtime);
  auto secrets = std::make_shared<MemorySecretStore>();
  VeltoCore core(runtime, network,
                 VeltoCore::Stores{secrets, std::make_shared<KnownDevicesStore>(home.path() / "known.json", secrets),
                                   std::make_shared<SettingsStore>(
                                       std::make_shared<UserDefaults>(home.path() / "shared.json"), "Bench")});
  testing::FakeClipboard clipboard;
  testing::FakeSessionState session;
  testing::FakeIdleSource idle;
  testing::FakeSecureInputProbe secureInput;
  testing::FakePasteAccess pasteAccess;
  testing::FakeWorkspace workspace;
  testing::FakeFilePicker filePicker;
  testing::FakeLoginItem loginItem;
  MacModel model(core, DesktopServices{clipboard, session, idle, secureInput, pasteAccess, notifier, workspace,
                                       filePicker, loginItem, std::make_shared<UserDefaults>(home.path() / "std.json"),
                                       {}});
  MacShellWindows windows(model, true, [] {});
  model.setWindows(&windows);
  model.launch();
  windows.launched();
  if (!QTest::qWaitFor([&] { return model.receiver().port().get().has_value(); }, 20000)) {
    std::fprintf(stderr, "the receiver did not start\n");
    return 1;
  }
  const auto port = *model.receiver().port().get();
  const auto bodyFile = home.path() / "offer.json";
  std::ofstream(bodyFile) << offerBody(items);
  const long before = peakKiB();

  GuiProbe probe(&application);
  std::vector<std::unique_ptr<QProcess>> senders;
  const QString url = QStringLiteral("https://127.0.0.1:%1/v1/transfers").arg(port);
  const QString sender = QString::fromStdString(std::string(64, 'f'));
  for (int i = 0; i < offers; ++i) {
    auto curl = std::make_unique<QProcess>();
    curl->start(QStringLiteral("curl"),
                {"-sk", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H",
                 "Content-Type: application/json", "-H", "X-Velto-Id: " + sender, "-H", "X-Velto-Name: Flood", "-H",
                 "X-Velto-Platform: windows", "--data-binary", "@" + QString::fromStdString(bodyFile.string()), url});
    senders.push_back(std::move(curl));
  }
  // Every offer is either answered or waits for the user.
  const auto settled = [&] {
    std::size_t answered = 0;
    for (const auto& curl : senders) answered += curl->state() == QProcess::NotRunning;
    return answered + model.receiver().offerPrompts().get().size() >= std::size_t(offers);
  };
  const bool allSettled = QTest::qWaitFor(settled, 120000);
  QTest::qWait(500);
  windows.openPopover();
  QTest::qWait(500);
  probe.stop();

  std::map<QString, int> answers;
  for (const auto& curl : senders) {
    if (curl->state() == QProcess::NotRunning) ++answers[QString::fromUtf8(curl->readAllStandardOutput())];
    curl->kill();
    curl->waitForFinished(5000);
  }
  std::fprintf(stderr, "offers settled: %s; waiting for the user: %zu; answers:", allSettled ? "yes" : "no",
               model.receiver().offerPrompts().get().size());
  for (const auto& [status, count] : answers) std::fprintf(stderr, " %s x%d", qPrintable(status), count);
  std::fprintf(stderr, "; peak before the flood: %ld KiB\n", before);
  std::printf("peak_kib %ld\nslowest_gui_ms %.1f\n", peakKiB(), probe.slowestMilliseconds());
  model.setWindows(nullptr);
  return allSettled ? 0 : 1;
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) { return velto::run(argc, argv); }
