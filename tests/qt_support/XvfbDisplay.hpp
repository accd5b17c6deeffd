#pragma once

#include <memory>
#include <string>

#include "ChildProcess.hpp"

namespace velto::testing {

// An X server of the test's own (Xvfb, 1280x800 unless told, 24 bits, no TCP), on the first
// free display number. Programs reach it through DISPLAY = name().
class XvfbDisplay {
 public:
  explicit XvfbDisplay(int width = 1280, int height = 800);
  const std::string& name() const { return name_; }
  // Ends the server as a session's end does: its clients lose their connection.
  void stop() { server_->stop(); }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace velto::testing
