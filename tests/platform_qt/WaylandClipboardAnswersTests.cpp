// What the Wayland clipboard says of our writes, over data-control against a compositor of the
// test's own (FakeCompositor): each write is answered by the compositor's word on it, a write
// replaced by our next one took, and once the compositor has ended our clipboard device every
// write waiting and every later one did not take.
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeCompositor.hpp"
#include "platform/qt/ClipboardPayload.hpp"
#include "platform/qt/WaylandClipboard.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using testing::FakeCompositor;

TEST(WaylandClipboardAnswers, EveryWriteHasTheCompositorsWordAndNoneAfterTheEndTook) {
  using Selections = FakeCompositor::ClientSelection;
  const struct {
    const char* what;
    Selections selections;
    std::chrono::milliseconds slowness;
    // Whether each of three writes took: the second and third made one right after the other.
    std::vector<bool> took;
    bool refused;
  } cases[] = {
      {"taken and told", Selections::taken, 0ms, {true, true, true}, false},
      {"each replaced by our next write, the last cancelled", Selections::cancelled, 1500ms, {true, true, false}, true},
      {"the device ended, and writes after that", Selections::endsDevice, 0ms, {false, false, false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCompositor compositor(FakeCompositor::EmptyClipboard::told, c.selections, c.slowness);
    auto clipboard = WaylandClipboard::connect({{}, compositor.socket()});
    ASSERT_NE(clipboard, nullptr);
    std::vector<std::string> refusals;
    clipboard->setRefusalHandler([&](const std::string& reason) { refusals.push_back(reason); });
    ASSERT_TRUE(compositor.waitForClipboardDevice(10s));

    std::vector<std::optional<bool>> took(c.took.size());
    const auto writeAndAsk = [&](std::size_t index) {
      const int written = clipboard->write(ClipboardPayload{.text = QString("write %1").arg(index)}.toMimeData());
      clipboard->whenWritten(written, [&took, index](bool answer) { took[index] = answer; });
    };
    writeAndAsk(0);
    // Once the device has ended, the second write comes after the end.
    if (c.selections == Selections::endsDevice) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return took[0].has_value(); }, 10000));
    }
    writeAndAsk(1);
    writeAndAsk(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return took[0] && took[1] && took[2]; }, 15000));
    for (std::size_t i = 0; i < took.size(); ++i) EXPECT_EQ(took[i], c.took[i]) << "write " << i;
    EXPECT_EQ(!refusals.empty(), c.refused);
    // A write that did not take is not held as ours: other programs paste what was there.
    EXPECT_EQ(clipboard->holdsOwnWrite(), c.took.back());
  }
}

}  // namespace
}  // namespace velto
