#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/ShareItemLoader.hpp"

namespace velto {

class ShareViewController;

// The "Send to" helper as a program: the main executor on Qt's event loop, its own hub over
// the identity, known devices and settings that `velto` uses (the same files and keyring,
// changed under the same lock), Avahi for the browser, and one sheet. Needs a QApplication.
class ShareProgram {
 public:
  // Throws std::exception when no identity can be made.
  ShareProgram();
  ~ShareProgram();
  ShareProgram(const ShareProgram&) = delete;
  ShareProgram& operator=(const ShareProgram&) = delete;

  // Shows the sheet with these items; once it has ended and the hub's writes are on disk,
  // `finished` is called with the exit status.
  void open(std::vector<SharedItem> items, std::function<void(int status)> finished);
  ShareViewController* window() const;

  // `velto-share ARG…`: runs the program; returns the exit status.
  static int main(int argc, char** argv);

 private:
  struct Members;
  std::unique_ptr<Members> members_;
};

}  // namespace velto
