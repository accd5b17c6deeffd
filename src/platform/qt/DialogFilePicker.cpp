#include "platform/qt/DialogFilePicker.hpp"

#include <QFile>
#include <QFileDialog>

namespace velto {

std::optional<std::vector<std::filesystem::path>> DialogFilePicker::chooseFiles(const Request& request) {
  QFileDialog dialog;
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowTitle(request.message);
  dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
  dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeDialog_);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::filesystem::path> files;
  for (const QString& file : dialog.selectedFiles()) files.emplace_back(QFile::encodeName(file).toStdString());
  return files;
}

}  // namespace velto
