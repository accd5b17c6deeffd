// Where the application's framed windows go on a screen, by their wanted size, the window
// manager's frame, the screen's available area and the window they belong to.
#include <gtest/gtest.h>

#include "platform/qt/WindowCentring.hpp"

namespace velto {
namespace {

TEST(FramedPlacement, CentredWholeAndShrunkToTheRoomTheFrameLeaves) {
  struct Case {
    const char* what;
    QSize wanted;
    QMargins frame;
    QRect available;
    FramedPlacement placed;
    QRect over;
  };
  const QMargins titleBar(1, 31, 1, 1);
  for (const Case& c : std::vector<Case>{
           {"fits: centred, frame and all", {520, 520}, titleBar, {0, 0, 1366, 768}, {{422, 108}, {520, 520}}, {}},
           // The welcome on a netbook: as tall as the room, its title bar at the top.
           {"too tall", {560, 680}, titleBar, {0, 0, 1024, 600}, {{231, 0}, {560, 568}}, {}},
           {"below a top bar", {560, 680}, titleBar, {0, 27, 1024, 573}, {{231, 27}, {560, 541}}, {}},
           {"too wide and too tall", {2000, 2000}, {4, 36, 4, 4}, {0, 0, 1024, 600}, {{0, 0}, {1016, 560}}, {}},
           {"a second screen", {560, 680}, titleBar, {1366, 0, 1024, 600}, {{1366 + 231, 0}, {560, 568}}, {}},
           {"no frame", {560, 680}, {}, {0, 0, 1024, 600}, {{232, 0}, {560, 600}}, {}},
           {"exactly the room", {1022, 568}, titleBar, {0, 0, 1024, 600}, {{0, 0}, {1022, 568}}, {}},
           // A dialog over the window it belongs to, kept inside where that is near an edge.
           {"over a window", {300, 200}, titleBar, {0, 0, 1366, 768}, {{349, 284}, {300, 200}}, {400, 300, 200, 200}},
           {"over a window at the top", {624, 412}, titleBar, {0, 24, 1024, 576}, {{199, 24}, {624, 412}},
            {321, 99, 382, 100}},
           {"over a window at the right", {624, 412}, titleBar, {0, 0, 1024, 600}, {{398, 78}, {624, 412}},
            {800, 100, 300, 400}},
       }) {
    EXPECT_EQ(framedPlacement(c.wanted, c.frame, c.available, c.over), c.placed) << c.what;
    const FramedPlacement placed = framedPlacement(c.wanted, c.frame, c.available, c.over);
    const QRect outer(placed.frameTopLeft, placed.size.grownBy(c.frame));
    EXPECT_TRUE(c.available.contains(outer)) << c.what;
  }
}

}  // namespace
}  // namespace velto
