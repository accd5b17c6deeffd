#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "app/shelf/DropShelfController.hpp"
#include "app/shelf/FloatingShelfPanel.hpp"
#include "app/shelf/ShelfContent.hpp"
#include "app/shelf/X11ShelfProbe.hpp"

namespace velto {

ShelfDesktop ShelfDesktop::system() {
  ShelfDesktop desktop;
  // Wayland tells no application of keys held or drags begun elsewhere.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return desktop;
  desktop.probe = X11ShelfProbe::make();
  desktop.makePanel = [](DropShelfController& shelf) {
    // Opaque until the first opening tells it whether a compositor runs.
    QWidget* content = makeShelfContent(shelf, false);
    return std::make_unique<FloatingShelfPanel>(content, [content = QPointer(content)](bool composited) {
      if (content) setShelfContentComposited(*content, composited);
    });
  };
  desktop.repeat = [](std::chrono::milliseconds interval, std::function<void()> function) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(interval);
    QObject::connect(timer.get(), &QTimer::timeout, std::move(function));
    timer->start();
    return std::unique_ptr<QObject>(std::move(timer));
  };
  return desktop;
}

}  // namespace velto
