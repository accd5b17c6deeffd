#pragma once

#include "platform/qt/FilePicker.hpp"

namespace velto {

// A QFileDialog for several existing files, run modally. `nativeDialog` false keeps Qt's own
// dialog (tests drive it; the platform's may be another process). It opens in the folder of
// the last files chosen while that folder exists, else in the home folder, never in the
// process's working folder. It is no larger than the screen's available area.
class DialogFilePicker final : public FilePicker {
 public:
  explicit DialogFilePicker(bool nativeDialog = true) : nativeDialog_(nativeDialog) {}
  std::optional<std::vector<std::filesystem::path>> chooseFiles(const Request& request) override;

 private:
  bool nativeDialog_;
  QString lastFolder_;
};

}  // namespace velto
