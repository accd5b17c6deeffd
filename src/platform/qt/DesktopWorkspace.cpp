/*
 * Opens URLs and shows files through the desktop, without waiting for a file manager. A reveal
 * sends one D-Bus call and returns; its reply handler, run later, falls back to opening the
 * folder. Both routes build their URLs from paths with the same helper.
 */
#include "platform/qt/DesktopWorkspace.hpp"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QStringList>

#include "platform/Folders.hpp"
#include "platform/qt/DBusCall.hpp"

namespace velto {
namespace {

// A file manager may take a while to start when the bus activates it.
constexpr int revealTimeoutMs = 10000;

QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.string()))); }

}  // namespace

DesktopWorkspace::DesktopWorkspace(QObject* parent) : DesktopWorkspace(QDBusConnection::sessionBus(), parent) {}

DesktopWorkspace::DesktopWorkspace(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), bus_(std::move(sessionBus)) {}

bool DesktopWorkspace::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

void DesktopWorkspace::reveal(const std::filesystem::path& file) {
  auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", "ShowItems");
  // The encoded form makes a valid URI of names with spaces or other reserved characters: "a
  // b.txt" is sent as "a%20b.txt".
  call << QStringList{QString::fromUtf8(fileURL(file).toEncoded())} << QString();
  // Worked out now and captured by value, because the reply arrives after this method has returned
  // and `file` may be gone.
  const QUrl folder = fileURL(file.parent_path());
  callAsync(bus_, this, call, revealTimeoutMs, [folder](const QDBusMessage& reply) {
    if (!succeeded(reply)) QDesktopServices::openUrl(folder);
  });
}

std::filesystem::path DesktopWorkspace::downloads() const { return Folders::downloads(); }

}  // namespace velto
