#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <QString>

class QWidget;

namespace velto {

// A modal dialog in which the user picks files to send.
class FilePicker {
 public:
  struct Request {
    QString message;      // the dialog's title ("Choose files to send to Pixel")
    QString acceptLabel;  // the default button ("Send", "Choose")
    // A window that stays above others (the prompt panel) and would cover the dialog: the
    // dialog opens over it, as its child, centred on it. None: in the middle of the screen.
    QWidget* above = nullptr;
  };
  virtual ~FilePicker() = default;
  // The chosen files in order; none when the user cancelled.
  virtual std::optional<std::vector<std::filesystem::path>> chooseFiles(const Request& request) = 0;
};

}  // namespace velto
