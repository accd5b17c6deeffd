#include "XvfbDisplay.hpp"

#include <stdexcept>
#include <string>

namespace velto::testing {

XvfbDisplay::XvfbDisplay(int width, int height) {
  // -displayfd: Xvfb picks a free display number and writes it once it accepts clients.
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                               "-noreset"},
      /*quiet=*/true);
  auto number = server_->readLine(std::chrono::seconds(30));
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + *number;
}

}  // namespace velto::testing
