/*
 * Puts an object at the FileManager1 path and then takes the service name, so a client that sees
 * the name finds the object already there. ShowItems appends each URI list to the record the test
 * reads.
 */
#include "FakeFileManager.hpp"

#include <stdexcept>

namespace velto::testing {
namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

}  // namespace

FakeFileManager::FakeFileManager(QDBusConnection bus) : bus_(std::move(bus)) {
  if (!bus_.registerObject(fileManagerPath, this, QDBusConnection::ExportAllSlots) || !bus_.registerService(fileManagerService))
    throw std::runtime_error("cannot register the fake file manager");
}

FakeFileManager::~FakeFileManager() {
  bus_.unregisterService(fileManagerService);
  bus_.unregisterObject(fileManagerPath);
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) { shownItems_.append(uris); }
// Exported so that the call gets a normal empty reply; nothing is recorded.
void FakeFileManager::ShowFolders(const QStringList&, const QString&) {}
void FakeFileManager::ShowItemProperties(const QStringList&, const QString&) {}

}  // namespace velto::testing
