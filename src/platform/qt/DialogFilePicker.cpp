#include "platform/qt/DialogFilePicker.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>

namespace velto {

std::optional<std::vector<std::filesystem::path>> DialogFilePicker::chooseFiles(const Request& request) {
  QFileDialog dialog;
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowTitle(request.message);
  dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
  dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeDialog_);
  dialog.setDirectory(!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : QDir::homePath());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  if (!dialog.selectedFiles().isEmpty()) lastFolder_ = QFileInfo(dialog.selectedFiles().front()).absolutePath();
  std::vector<std::filesystem::path> files;
  for (const QString& file : dialog.selectedFiles()) files.emplace_back(QFile::encodeName(file).toStdString());
  return files;
}

}  // namespace velto
