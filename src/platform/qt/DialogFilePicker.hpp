#pragma once

#include "platform/qt/FilePicker.hpp"

namespace velto {

// A QFileDialog for several existing files, run modally. `nativeDialog` false keeps Qt's own
// dialog (tests drive it; the platform's may be another process).
class DialogFilePicker final : public FilePicker {
 public:
  explicit DialogFilePicker(bool nativeDialog = true) : nativeDialog_(nativeDialog) {}
  std::optional<std::vector<std::filesystem::path>> chooseFiles(const Request& request) override;

 private:
  bool nativeDialog_;
};

}  // namespace velto
