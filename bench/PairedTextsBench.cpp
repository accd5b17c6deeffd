// The tray application while a paired device whose offers are taken without asking sends
// texts as fast as it can: 1,000 offers of one text of 1 MB each, back to back on two
// keep-alive connections (bench/hostile-peers.py, a process of its own). Each text becomes a
// recent item and goes on the clipboard, each with its notification. A thread of its own
// samples the GUI thread's CPU time every 10 ms; the figure is the most of it that any one
// second holds, as long as the window answered nothing else in that second.
//
//   velto_paired_texts_bench [texts] [bytes]
//
// Prints "busiest_second_gui_s N", "gui_cpu_s N" (all of it from the first text to the end),
// "slowest_gui_ms N" (the longest the GUI thread took to answer a probe that asks it for a turn
// every 5 ms), "sent_s N" (the sending's wall time), "accepted N" (offers the device saw
// accepted) and "recent_last 0|1" (the newest recent item is the last text), and what the sender
// saw to standard error. Needs python3 and dbus-daemon; runs on Qt's offscreen platform in a
// home of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchApplication.hpp"
#include "GuiProbe.hpp"
#include "ThreadCpuProbe.hpp"

#include <QApplication>

#ifndef VELTO_SOURCE_DIR
#error "VELTO_SOURCE_DIR names the source tree, for bench/hostile-peers.py"
#endif

namespace velto {
namespace {

using Clock = std::chrono::steady_clock;

int run(int argc, char** argv) {
  const int texts = argc > 1 ? std::atoi(argv[1]) : 1000;
  const long bytes = argc > 2 ? std::atol(argv[2]) : 1'000'000;
  bench::BenchHome home;
  QApplication application(argc, argv);
  // The user's phone, its offers taken without asking.
  const bench::PairedPhone phone;
  bench::BenchApplication app(home, [&](KnownDevicesStore& known) { phone.addTo(known, KnownPolicy::autoAccept); });
  if (!app.launch()) {
    std::fprintf(stderr, "the receiver did not start\n");
    return 1;
  }
  QTest::qWait(2000);

  bench::ThreadCpuProbe probe(::gettid());
  bench::GuiProbe gui(&application);
  const auto senderOut = (home.path() / "sender.txt").string();
  const auto started = Clock::now();
  const pid_t sender = bench::spawn({"python3", VELTO_SOURCE_DIR "/bench/hostile-peers.py", "texts",
                                     std::to_string(app.port()), std::to_string(texts), std::to_string(bytes), phone.id,
                                     phone.token},
                                    senderOut);
  int status = 0;
  const bool ended =
      sender > 0 && QTest::qWaitFor([&] { return ::waitpid(sender, &status, WNOHANG) != 0; }, 600000);
  const double sent = std::chrono::duration<double>(Clock::now() - started).count();
  // What the last texts left to do on the GUI thread.
  QTest::qWait(2000);
  probe.stop();
  gui.stop();

  const auto seen = bench::contentOf(senderOut);
  std::fprintf(stderr, "the device saw: %s", seen.c_str());
  char last[16];
  std::snprintf(last, sizeof last, "%08d", texts);
  const auto& recents = app.model().receiver().recents().get();
  const bool lastFirst = !recents.empty() && recents.front()->title.substr(0, 8) == last;
  const auto accepted = seen.find("answered 200: ");
  std::printf("busiest_second_gui_s %.3f\ngui_cpu_s %.3f\nslowest_gui_ms %.1f\nsent_s %.1f\naccepted %s\nrecent_last %d\n",
              probe.busiestSecond(), probe.total(), gui.slowestMilliseconds(), sent,
              accepted == std::string::npos ? "0" : seen.substr(accepted + 14, seen.find_first_of(";\n", accepted) - accepted - 14).c_str(),
              lastFirst ? 1 : 0);
  return ended ? 0 : 1;
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) { return velto::run(argc, argv); }
