// The tray application while an unpaired device on the network makes its receiver hold what it
// can (bench/hostile-senders.py, a process of its own): 400 connections each sending the
// pairing start route all but the last byte of the largest body it reads, and 12 offers each
// trickling one byte a second, every closed one opened again at once; or, with `heads`, that
// many connections from as many addresses, each sending a request head of 13,100 empty header
// lines that it never ends. Meanwhile a paired device (its policy: ask) offers a text three
// times; each offer must reach the user, who accepts it, and the device must hear so.
// Measures the process's resident memory above its idle level (sampled every 10 ms: the peak,
// and once more 5 s after the senders ended) and the time from each offer's start to its
// question.
//
//   velto_hostile_network_bench [pairings] [offers] [seconds] [heads]
//
// Prints "idle_kib N", "peak_above_idle_kib N", "after_above_idle_kib N", "slowest_asked_ms N"
// (-1 when an offer was never asked) and "delivered N" (offers the device saw accepted, of 3),
// and what the senders saw to standard error. Needs curl, python3 and dbus-daemon; runs on
// Qt's offscreen platform in a home of its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchApplication.hpp"

#include <QApplication>

#ifndef VELTO_SOURCE_DIR
#error "VELTO_SOURCE_DIR names the source tree, for bench/hostile-senders.py"
#endif

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Samples this process's resident memory until stopped; keeps the largest.
class MemoryProbe {
 public:
  MemoryProbe() : thread_([this] { run(); }) {}
  ~MemoryProbe() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long peakKiB() const { return peak_.load(); }

 private:
  void run() {
    while (!stopping_) {
      const long now = bench::statusKiB("VmRSS:");
      if (now > peak_) peak_ = now;
      std::this_thread::sleep_for(10ms);
    }
  }
  std::atomic<bool> stopping_ = false;
  std::atomic<long> peak_ = 0;
  std::thread thread_;
};

int run(int argc, char** argv) {
  const int pairings = argc > 1 ? std::atoi(argv[1]) : 400;
  const int offers = argc > 2 ? std::atoi(argv[2]) : 12;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 40;
  const int heads = argc > 4 ? std::atoi(argv[4]) : 0;
  bench::BenchHome home;
  QApplication application(argc, argv);
  // The user's phone, its offers asked about.
  const bench::PairedPhone phone;
  bench::BenchApplication app(home, [&](KnownDevicesStore& known) { phone.addTo(known, KnownPolicy::ask); });
  if (!app.launch()) {
    std::fprintf(stderr, "the receiver did not start\n");
    return 1;
  }
  auto& model = app.model();
  const auto port = std::to_string(app.port());
  QTest::qWait(2000);
  const long idle = bench::statusKiB("VmRSS:");
  MemoryProbe probe;

  const auto sendersOut = (home.path() / "senders.txt").string();
  const pid_t senders = bench::spawn({"python3", VELTO_SOURCE_DIR "/bench/hostile-senders.py", port, std::to_string(pairings),
                               std::to_string(offers), std::to_string(seconds), std::to_string(heads)},
                              sendersOut);
  if (senders < 0 || !QTest::qWaitFor([&] { return bench::contentOf(sendersOut).rfind("ready", 0) == 0; }, 120000)) {
    std::fprintf(stderr, "the hostile senders did not start\n");
    return 1;
  }

  // The phone offers a text at three moments of the attack; each question is answered at once.
  const std::string url = "https://127.0.0.1:" + port + "/v1/transfers";
  long slowest = 0;
  bool allAsked = true;
  int delivered = 0;
  for (int round = 0; round < 3; ++round) {
    QTest::qWait(round == 0 ? 1000 : seconds * 1000 / 4);
    const auto asked = Clock::now();
    const pid_t offer = bench::spawn({"curl", "-sk", "--max-time", "20", "-o", "/dev/null", "-w", "%{http_code}", "-X",
                               "POST", "-H", "X-Velto-Id: " + phone.id, "-H", "Authorization: Bearer " + phone.token, "-H",
                               "X-Velto-Name: Phone", "-H", "X-Velto-Platform: android", "--data-binary",
                               R"({"items":[{"id":"t","kind":"text","text":"from the phone"}]})", url},
                              (home.path() / ("phone-" + std::to_string(round))).string());
    const auto fromPhone = [&]() -> SharedOfferPrompt {
      for (const auto& prompt : model.receiver().offerPrompts().get())
        if (prompt->sender.id == phone.id) return prompt;
      return nullptr;
    };
    if (offer < 0 || !QTest::qWaitFor([&] { return fromPhone() != nullptr; }, 10000)) {
      allAsked = false;
    } else {
      slowest = std::max<long>(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
      model.receiver().decide(*fromPhone(), OfferDecision::accept);
    }
    if (offer > 0) {
      // The application's loop runs while curl waits for its answer.
      int ended = 0;
      static_cast<void>(QTest::qWaitFor([&] { return ::waitpid(offer, &ended, WNOHANG) != 0; }, 30000));
      if (bench::contentOf(home.path() / ("phone-" + std::to_string(round))) == "200") ++delivered;
    }
  }

  int status = 0;
  while (::waitpid(senders, &status, WNOHANG) == 0) QTest::qWait(200);
  probe.stop();
  // What stays once the attacker has closed everything (the connections wind down first).
  QTest::qWait(5000);
  const long after = bench::statusKiB("VmRSS:");
  std::fprintf(stderr, "senders: %s", bench::contentOf(sendersOut).c_str());
  std::printf("idle_kib %ld\npeak_above_idle_kib %ld\nafter_above_idle_kib %ld\nslowest_asked_ms %ld\ndelivered %d\n",
              idle, probe.peakKiB() - idle, after - idle, allAsked ? slowest : -1L, delivered);
  return allAsked ? 0 : 1;
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) { return velto::run(argc, argv); }
