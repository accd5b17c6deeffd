/*
 * Sends synthetic drag and drop events to two unrelated widgets, a device's row on the shelf and
 * the send zone, and checks how each one answers the source. One table drives both through the
 * same steps: a drag enter, a drop, then a drop that allows no copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "ShelfFakes.hpp"
#include "app/windows/SendDropZone.hpp"
#include "app/shelf/ShelfContent.hpp"

namespace velto {
namespace {

// A source that proposes "move" (Shift held) must still be told "copy", or it deletes what was
// dragged; a source that can only move is refused.
TEST(CopyDrop, DropTargetsTakeACopyWhateverTheSourceProposes) {
  testing::ShelfFixture f;
  f.ports.entries = {DeviceEntry{"a", "Phone", DevicePlatform::ios, true, true, std::nullopt}};
  f.probe->input = ShelfInput{ShelfShortcut::control | ShelfShortcut::option, true, 1};
  f.at(60);
  std::unique_ptr<QWidget> card(makeShelfContent(*f.shelf, false));
  SendDropZone zone;

  struct Target {
    const char* name;
    QWidget* widget;
  };
  const Target targets[] = {{"shelf row", card->findChild<QWidget*>(QStringLiteral("row:a"))}, {"send zone", &zone}};
  // The events hold just a pointer to the data, so it is declared outside the loops and outlives
  // them.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(f.file("a.txt").string()))});
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    ASSERT_NE(target.widget, nullptr);
    for (const QEvent::Type type : {QEvent::DragEnter, QEvent::Drop}) {
      std::unique_ptr<QDropEvent> event;
      if (type == QEvent::DragEnter)
        event = std::make_unique<QDragEnterEvent>(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime,
                                                  Qt::LeftButton, Qt::ShiftModifier);
      else
        event = std::make_unique<QDropEvent>(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                                             Qt::ShiftModifier);
      // Move is set before the event is sent, so the copy action read afterwards was put there by
      // the target and isn't left over from the event's construction.
      event->setDropAction(Qt::MoveAction);
      QApplication::sendEvent(target.widget, event.get());
      EXPECT_TRUE(event->isAccepted());
      EXPECT_EQ(event->dropAction(), Qt::CopyAction);
    }
    // Move is the sole action allowed here, so the target has no copy to switch to.
    QDropEvent moveOnly(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.widget, &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());
  }
}

}  // namespace
}  // namespace velto
