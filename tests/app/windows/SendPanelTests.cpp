/*
 * Drives the drop zone and the panel around it with made-up drag events and button clicks, and
 * checks what comes out through their callbacks. State flows one way: a test sets the staged items
 * and devices, and the widgets answer by changing their look or by calling back. What is staged
 * decides whether a click on a device tile sends or asks for files first.
 */
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "app/windows/SendDropZone.hpp"
#include "app/windows/SendPanelView.hpp"
#include "ui/devices/DeviceTile.hpp"
#include "ui/design/controls/VeText.hpp"
#include "ui/design/controls/VeTextButton.hpp"

namespace velto {
namespace {

// Sends the enter event before the drop, as a real drag does, and returns whether the drop was
// accepted. Both events are delivered synchronously, so the mime data on the stack outlives them.
bool drop(QWidget* target, const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
  return event.isAccepted();
}

// Makes f0.txt, f1.txt and so on. A count of 0 gives the empty list that stands for nothing
// staged.
std::vector<ItemsPreview::Item> files(int count) {
  std::vector<ItemsPreview::Item> items;
  for (int i = 0; i < count; ++i) items.push_back({OfferItemKind::file, QStringLiteral("f%1.txt").arg(i), 10});
  return items;
}

TEST(SendDropZone, StagesOnlyDroppedFilesAndRefusesLinksAlone) {
  SendDropZone zone;
  std::vector<QList<QUrl>> staged;
  zone.onStage = [&](const QList<QUrl>& urls) { staged.push_back(urls); };
  const QUrl link(QStringLiteral("https://example.com/"));
  const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"));
  EXPECT_FALSE(drop(&zone, {link}));
  EXPECT_TRUE(staged.empty());
  // The drag has entered the zone by now, so a refused link must leave no highlight behind.
  EXPECT_FALSE(zone.highlighted());
  EXPECT_TRUE(drop(&zone, {file, link}));
  // A mixed drop is accepted, but its single callback carries the file without the link.
  EXPECT_EQ(staged, (std::vector<QList<QUrl>>{{file}}));
}

TEST(SendDropZone, ShowsWhatIsStagedAndNamesItForAssistiveTechnology) {
  SendDropZone zone;
  int clears = 0;
  zone.onClear = [&] { ++clears; };
  struct Case {
    int staged;
    const char* label;
  };
  // The last case returns to 0 after 3, which shows that the zone goes back to its empty look.
  for (const Case& c : {Case{0, "Drop zone. Drop files to send."}, Case{1, "Ready to send 1 item"},
                        Case{3, "Ready to send 3 items"}, Case{0, "Drop zone. Drop files to send."}}) {
    zone.setStaged(files(c.staged));
    EXPECT_EQ(zone.accessibleName(), QString::fromUtf8(c.label));
    EXPECT_EQ(zone.dashed(), c.staged == 0);
    // The zone is never shown in this test, so visibility is asked relative to it; isVisible()
    // would be false for every child.
    EXPECT_EQ(zone.hintText()->isVisibleTo(&zone), c.staged == 0);
    EXPECT_EQ(zone.preview()->isVisibleTo(&zone), c.staged != 0);
  }
  EXPECT_EQ(zone.hintText()->text(), QStringLiteral("Drop files here, then pick a device"));
  zone.setStaged(files(2));
  zone.clearButton()->click();
  EXPECT_EQ(clears, 1);
}

TEST(SendPanelView, TheDeviceListGrowsWithItsContentUpTo340) {
  SendPanelView panel({});
  // The picker's height depends on its width, so the width is fixed to make the heights
  // comparable.
  panel.setFixedWidth(380);
  auto device = [](int n) {
    return DevicePicker::Device{"d" + std::to_string(n), QStringLiteral("Device %1").arg(n), DevicePlatform::android,
                                QStringLiteral("Ready"), SendIndicator::idle()};
  };
  panel.setState({{}, {device(0)}, {}});
  panel.show();
  // Layout runs from posted events, so the heights are not settled until these are processed.
  QApplication::processEvents();
  const int shortHeight = panel.deviceList()->height();
  EXPECT_LT(shortHeight, SendPanelView::maximumListHeight);
  // One pixel of difference is allowed.
  EXPECT_GE(shortHeight, panel.picker()->heightForWidth(panel.deviceList()->viewport()->width()) - 1)
      << "a short list leaves no empty space and needs no scrolling";

  std::vector<DevicePicker::Device> many;
  for (int n = 0; n < 24; ++n) many.push_back(device(n));
  panel.setState({{}, many, {}});
  QApplication::processEvents();
  EXPECT_EQ(panel.deviceList()->height(), SendPanelView::maximumListHeight);
  EXPECT_GT(panel.picker()->height(), SendPanelView::maximumListHeight) << "the rest scrolls";
}

TEST(SendPanelView, ButtonsAndTilesReachTheirActions) {
  std::vector<std::string> calls;
  SendPanelActions actions;
  actions.done = [&] { calls.push_back("done"); };
  actions.stageClipboard = [&] { calls.push_back("clipboard"); };
  actions.chooseFiles = [&] { calls.push_back("choose"); };
  actions.picker.send = [&](const std::string& id, const QString&) { calls.push_back("send " + id); };
  actions.picker.tapWithoutItems = [&](const std::string& id, const QString&) { calls.push_back("choose for " + id); };
  SendPanelView panel(actions);
  const DevicePicker::Device pixel{"p", QStringLiteral("Pixel"), DevicePlatform::android, QStringLiteral("Ready"),
                                   SendIndicator::idle()};
  panel.setState({{}, {pixel}, {}});
  panel.doneButton()->click();
  panel.clipboardButton()->click();
  panel.chooseButton()->click();
  panel.picker()->myTiles()[0]->click();
  panel.setState({files(1), {pixel}, {}});
  // The same tile now leads to a send, because one file is staged. The tile is fetched again, so
  // no pointer is kept across the change of state.
  panel.picker()->myTiles()[0]->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"done", "clipboard", "choose", "choose for p", "send p"}));
}

}  // namespace
}  // namespace velto
