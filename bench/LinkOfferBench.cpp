// The tray application while a device that is not paired offers one link of nearly 1 MiB, the
// largest an offer's body carries: the offer is asked about (the prompt panel and the
// notification show it), the user opens the popover, which shows it too, and accepts it (the
// link becomes a recent item, and its notification is posted); then the popover is opened once
// more. A thread of its own samples the GUI thread's CPU time (user + system, from
// /proc/self/task/<tid>/stat) every 10 ms throughout; the figure is the most of it that any one
// second holds, which is how long the window stopped answering in that second.
//
//   velto_link_offer_bench [link bytes]
//
// Prints "busiest_second_gui_s N" (seconds of GUI CPU in the busiest second), "gui_cpu_s N"
// (all of it from the offer to the end), "slowest_gui_ms N" (the longest the GUI thread took
// to answer a probe that asks it for a turn every 5 ms: on a busy machine its CPU in a second
// falls short of the second, its silence does not), "asked 0|1" and "delivered 0|1" (the
// sender saw the offer accepted). Needs curl and dbus-daemon; runs on Qt's offscreen platform in a home of its
// own.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchApplication.hpp"
#include "GuiProbe.hpp"
#include "ThreadCpuProbe.hpp"

#include <QApplication>

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int run(int argc, char** argv) {
  // An offer's body holds at most 1 MiB of JSON; the link takes nearly all of it.
  const std::size_t linkBytes = argc > 1 ? std::size_t(std::atol(argv[1])) : 1'048'000;
  bench::BenchHome home;
  QApplication application(argc, argv);
  bench::BenchApplication app(home);
  if (!app.launch()) {
    std::fprintf(stderr, "the receiver did not start\n");
    return 1;
  }
  auto& model = app.model();
  auto& windows = app.windows();
  const auto bodyFile = home.path() / "offer.json";
  const std::string prefix = "https://example.com/?q=";
  std::ofstream(bodyFile) << R"({"items":[{"id":"l","kind":"url","url":")" << prefix
                          << std::string(linkBytes > prefix.size() ? linkBytes - prefix.size() : 0, 'a') << R"("}]})";
  QTest::qWait(2000);

  bench::ThreadCpuProbe probe(::gettid());
  bench::GuiProbe gui(&application);
  const auto answer = home.path() / "answer";
  const std::string url = "https://127.0.0.1:" + std::to_string(app.port()) + "/v1/transfers";
  const pid_t offer = bench::spawn(
      {"curl", "-sk", "--max-time", "120", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H",
       "Content-Type: application/json", "-H", "X-Velto-Id: " + std::string(64, 'd'), "-H", "X-Velto-Name: Stranger",
       "-H", "X-Velto-Platform: windows", "--data-binary", "@" + bodyFile.string(), url},
      answer.string());
  const bool asked =
      offer > 0 && QTest::qWaitFor([&] { return !model.receiver().offerPrompts().get().empty(); }, 60000);
  // The prompt panel and the notification show the offer; then the popover, as the user opens it.
  QTest::qWait(1000);
  windows.openPopover();
  QTest::qWait(1000);
  if (const auto prompts = model.receiver().offerPrompts().get(); !prompts.empty())
    model.receiver().decide(*prompts.front(), OfferDecision::accept);
  int status = 0;
  const bool answered = offer > 0 && QTest::qWaitFor([&] { return ::waitpid(offer, &status, WNOHANG) != 0; }, 60000);
  // The link is a recent item now, with its notification; the popover shows it the next time too.
  QTest::qWait(1000);
  windows.closePopover();
  QTest::qWait(500);
  windows.openPopover();
  QTest::qWait(1000);
  probe.stop();
  gui.stop();

  const bool delivered = answered && bench::contentOf(answer) == "200";
  std::fprintf(stderr, "the offer was answered %s\n", bench::contentOf(answer).c_str());
  std::printf("busiest_second_gui_s %.3f\ngui_cpu_s %.3f\nslowest_gui_ms %.1f\nasked %d\ndelivered %d\n",
              probe.busiestSecond(), probe.total(), gui.slowestMilliseconds(), asked ? 1 : 0, delivered ? 1 : 0);
  return asked && delivered ? 0 : 1;
}

}  // namespace
}  // namespace velto

int main(int argc, char** argv) { return velto::run(argc, argv); }
