#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>

namespace velto::testing {

// A file manager's org.freedesktop.FileManager1 on a test's session bus; records ShowItems.
class FakeFileManager final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  explicit FakeFileManager(QDBusConnection bus);
  ~FakeFileManager() override;

  // The URI lists of every ShowItems call, in order.
  const QList<QStringList>& shownItems() const { return shownItems_; }

 public slots:
  void ShowItems(const QStringList& uris, const QString& startup_id);
  void ShowFolders(const QStringList& uris, const QString& startup_id);
  void ShowItemProperties(const QStringList& uris, const QString& startup_id);

 private:
  QDBusConnection bus_;
  QList<QStringList> shownItems_;
};

}  // namespace velto::testing
