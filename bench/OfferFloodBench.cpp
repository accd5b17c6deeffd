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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "BenchApplication.hpp"
#include "GuiProbe.hpp"

#include <QApplication>

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
  bench::BenchHome home;
  QApplication application(argc, argv);
  bench::BenchApplication app(home);
  if (!app.launch()) {
    std::fprintf(stderr, "the receiver did not start\n");
    return 1;
  }
  auto& model = app.model();
  auto& windows = app.windows();
  const auto port = app.port();
  const auto bodyFile = home.path() / "offer.json";
  std::ofstream(bodyFile) << offerBody(items);
  const long before = bench::statusKiB("VmHWM:");

  bench::GuiProbe probe(&application);
  // The senders start from a thread of their own: starting 100 processes takes a while, and
  // that time is not the application's.
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1/transfers";
  const std::string sender = "X-Velto-Id: " + std::string(64, 'f');
  const std::string data = "@" + bodyFile.string();
  std::vector<pid_t> senders(std::size_t(offers), -1);
  std::atomic<int> ended = 0;
  std::atomic<bool> spawned = false;
  std::thread flood([&] {
    for (int i = 0; i < offers; ++i) {
      const std::string out = (home.path() / ("answer-" + std::to_string(i))).string();
      senders[std::size_t(i)] =
          bench::spawn({"curl", "-sk", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H",
                        "Content-Type: application/json", "-H", sender, "-H", "X-Velto-Name: Flood", "-H",
                        "X-Velto-Platform: windows", "--data-binary", data, url},
                       out);
      if (senders[std::size_t(i)] < 0) ++ended;
    }
    spawned = true;
    // Only the senders are waited for: the private bus's daemon is a child too.
    std::vector<bool> reaped(senders.size(), false);
    for (int left = offers - ended; left > 0;) {
      for (std::size_t i = 0; i < senders.size(); ++i) {
        int status = 0;
        if (senders[i] > 0 && !reaped[i] && ::waitpid(senders[i], &status, WNOHANG) == senders[i]) {
          reaped[i] = true;
          ++ended;
          --left;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  // Every offer is either answered or waits for the user.
  const auto settled = [&] {
    return std::size_t(ended.load()) + model.receiver().offerPrompts().get().size() >= std::size_t(offers);
  };
  const bool allSettled = QTest::qWaitFor(settled, 120000);
  QTest::qWait(500);
  windows.openPopover();
  QTest::qWait(500);
  probe.stop();
  const long peak = bench::statusKiB("VmHWM:");

  while (!spawned) std::this_thread::sleep_for(10ms);
  for (const pid_t pid : senders)
    if (pid > 0) ::kill(pid, SIGTERM);
  flood.join();
  std::map<std::string, int> answers;
  for (int i = 0; i < offers; ++i) {
    std::ifstream in(home.path() / ("answer-" + std::to_string(i)));
    std::string status;
    in >> status;
    ++answers[status.empty() ? "none" : status];
  }
  std::fprintf(stderr, "offers settled: %s; waiting for the user: %zu; answers:", allSettled ? "yes" : "no",
               model.receiver().offerPrompts().get().size());
  for (const auto& [status, count] : answers) std::fprintf(stderr, " %s x%d", status.c_str(), count);
  std::fprintf(stderr, "; peak before the flood: %ld KiB\n", before);
  std::printf("peak_kib %ld\nslowest_gui_ms %.1f\n", peak, probe.slowestMilliseconds());
  return allSettled ? 0 : 1;
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) { return velto::run(argc, argv); }
