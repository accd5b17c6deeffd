#pragma once

#include <QDBusConnection>
#include <QObject>

#include "platform/qt/Workspace.hpp"

namespace velto {

// Opens through QDesktopServices (xdg-open). Reveals through the file manager's
// org.freedesktop.FileManager1.ShowItems on the session bus, and opens the parent folder
// when no file manager answers. Downloads: the XDG user folder (Folders::downloads).
class DesktopWorkspace final : public QObject, public Workspace {
  Q_OBJECT
 public:
  explicit DesktopWorkspace(QObject* parent = nullptr);
  explicit DesktopWorkspace(QDBusConnection sessionBus, QObject* parent = nullptr);

  bool open(const QUrl& url) override;
  void reveal(const std::filesystem::path& file) override;
  std::filesystem::path downloads() const override;

 private:
  QDBusConnection bus_;
};

}  // namespace velto
