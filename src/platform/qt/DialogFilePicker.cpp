#include "platform/qt/DialogFilePicker.hpp"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace velto {
namespace {

// A title bar and borders: the dialog's frame, which is not known before it shows.
const QSize usualFrame(8, 40);

// Qt centres a dialog on its parent (else on the screen) and keeps its title bar on the
// screen, but not its size: on a small screen the dialog would reach past the bottom, its
// buttons with it.
void fitToScreen(QFileDialog& dialog, const QWidget* above) {
  const QScreen* screen = above ? above->screen() : QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QSize room = screen->availableGeometry().size() - usualFrame;
  dialog.resize(dialog.sizeHint().boundedTo(room));
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> DialogFilePicker::chooseFiles(const Request& request) {
  // On the heap: a parent that goes while the dialog runs (the application quitting) takes
  // the dialog with it.
  QPointer<QFileDialog> dialog = new QFileDialog(request.above);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setWindowTitle(request.message);
  dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
  dialog->setOption(QFileDialog::DontUseNativeDialog, !nativeDialog_);
  dialog->setDirectory(!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : QDir::homePath());
  fitToScreen(*dialog, request.above);
  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (!dialog) return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  delete dialog.data();
  if (!accepted) return std::nullopt;
  if (!chosen.isEmpty()) lastFolder_ = QFileInfo(chosen.front()).absolutePath();
  std::vector<std::filesystem::path> files;
  for (const QString& file : chosen) files.emplace_back(QFile::encodeName(file).toStdString());
  return files;
}

}  // namespace velto
