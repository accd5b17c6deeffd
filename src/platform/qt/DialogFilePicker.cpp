#include "platform/qt/DialogFilePicker.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QPointer>

#include "platform/qt/WindowCentring.hpp"

namespace velto {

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
  // Qt would centre it on its parent too, but neither keeps its frame below the top of the
  // usable screen nor its size within the screen.
  placeOnScreen(*dialog, dialog->sizeHint(), /*fixedSize=*/false, request.above);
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
