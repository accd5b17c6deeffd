#include <QGuiApplication>

#include "app/DropShelfController.hpp"
#include "app/FloatingShelfPanel.hpp"
#include "app/ShelfContent.hpp"
#include "app/X11ShelfProbe.hpp"

namespace velto {

ShelfDesktop ShelfDesktop::system() {
  ShelfDesktop desktop;
  // Wayland tells no application of keys held or drags begun elsewhere.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return desktop;
  desktop.probe = X11ShelfProbe::make();
  desktop.makePanel = [](DropShelfController& shelf) {
    return std::make_unique<FloatingShelfPanel>(makeShelfContent(shelf));
  };
  return desktop;
}

}  // namespace velto
